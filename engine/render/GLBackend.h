#pragma once
// The OpenGL 3.3 core backend: forward shading with one sun and ambient, a sky gradient, a
// shadow map from the sun on quality levels with shadows, a transparent pass for particles,
// trails and lines, and the camera blur. Needs a current GL context (RenderWindow).
#include <memory>
#include <string>

#include "engine/render/RenderSystem.h"

/// Null (with a reason) when the context is missing or too old.
std::unique_ptr<RenderBackend> CreateGLBackend(std::string& error);
