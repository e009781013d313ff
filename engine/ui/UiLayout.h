#pragma once
// Internal: the layout maths shared by RectTransform, the event system and the draw pass.
#include "engine/math/Quaternion.h"
#include "engine/ui/UiTypes.h"

class RectTransform;
class Canvas;

namespace UiLayout {
/// The z rotation of a local rotation, degrees counter-clockwise.
float ZRotationDegrees(const Quaternion& q);
/// An element's rect (relative to its pivot) and its map to screen pixels, from its parent's.
void ChildLayout(const RectTransform& rt, const UiRect& parentRect, const UiAffine& parentToScreen, UiRect& rect,
                 UiAffine& toScreen);
void CanvasLayout(const Canvas& canvas, UiRect& rect, UiAffine& toScreen);
/// Computed up the parent chain (for one-off reads).
void Compute(const RectTransform& rt, UiRect& rect, UiAffine& toScreen);
/// Screen bounds of a local rect.
UiRect Bounds(const UiRect& r, const UiAffine& m);
int ScreenWidth();
/// CPU time of the calling thread, milliseconds (for the toolkit's own frame statistics).
double ThreadMs();
int ScreenHeight();
}  // namespace UiLayout
