#pragma once
// Internal: the Dear ImGui context the toolkit draws with and its font atlas. The atlas holds
// DejaVu Sans and DejaVu Sans Bold baked at a few pixel sizes; a text is drawn with the
// nearest baked size at or above what it needs, scaled down (never more than one step).
#include <string>

#include "engine/ui/UiPainter.h"

struct ImFont;

namespace UiImGui {
/// Creates the context and bakes the atlas on the CPU on first use (no GL needed).
void EnsureContext();
/// Destroys the context (fonts and all); the next use creates it again.
void DestroyContext();
/// The baked font to draw `pixelSize` text with.
ImFont* FontFor(FontStyle style, float pixelSize);
/// The largest baked font of a style (for measuring).
ImFont* Reference(FontStyle style);
/// Font files for the next atlas build (UiTheme::Load calls this; rebuilt on the next use).
void SetFontFiles(const std::string& regular, const std::string& bold);
/// Bumps when the atlas is rebuilt (the GL back end uploads it again).
int AtlasGeneration();
}  // namespace UiImGui
