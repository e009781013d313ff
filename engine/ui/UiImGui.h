#pragma once
// Internal: the Dear ImGui context the toolkit draws with and its font atlas. The atlas holds
// DejaVu Sans and DejaVu Sans Bold baked at 16, 24, 36 and 54 px, plus one larger size while
// the screen and the text-size setting need it; a text is drawn with the nearest baked size at
// or above what it needs, scaled. Text is measured with the 54 px font only, so layout does
// not depend on the window.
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
/// The 54 px font of a style (for measuring).
ImFont* Reference(FontStyle style);
/// The biggest text of the last frame, pixels: above the largest fixed size one more size is
/// baked (rebuilt on the next use when it changes enough).
void SetLargestPixelSize(float px);
/// Font files for the next atlas build (UiTheme::Load calls this; rebuilt on the next use).
void SetFontFiles(const std::string& regular, const std::string& bold);
/// Bumps when the atlas is rebuilt (the GL back end uploads it again).
int AtlasGeneration();
}  // namespace UiImGui
