#pragma once
// The few shared materials of the game's models. Colours come from vertex colours (multiplied
// by "_Color", white here), so one material serves many parts and cars keep sharing it.
#include <memory>

#include "engine/render/Material.h"

namespace Palette {
/// Car paint: white, painted per car through "_Color"/"_Smoothness" overrides.
const std::shared_ptr<Material>& CarPaint();
const std::shared_ptr<Material>& Glass();
const std::shared_ptr<Material>& Trim();    ///< rubber, plastic, chrome by vertex colour
const std::shared_ptr<Material>& Lamps();   ///< unlit: lights that glow
const std::shared_ptr<Material>& Shadow();  ///< transparent dark blob
const std::shared_ptr<Material>& Ground();  ///< matte: asphalt, grass, sand, foliage
const std::shared_ptr<Material>& Paint();   ///< painted lines, kerbs, barriers (a little sheen)
}  // namespace Palette

/// A display colour from 0..255 channels.
inline Color Rgb(int r, int g, int b, float a = 1.0f) { return Color(r / 255.0f, g / 255.0f, b / 255.0f, a); }
