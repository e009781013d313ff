#pragma once
// Setters on interface elements: one coordinate of a rect's anchored position and the alpha of
// a graphic's colour. Written against the shape of the interface types rather than the ui
// module, so that game/config does not depend on it:
//   rect:    AnchoredPosition() / SetAnchoredPosition(Vector2), and for depth
//            AnchoredPosition3D() / SetAnchoredPosition3D(Vector3)
//   graphic: GetColor() / SetColor(Color), or a public `color` field
#include <type_traits>

#include "engine/math/Color.h"
#include "engine/math/Vector.h"

namespace TransformExtensions {

template <class Rect>
void SetAnchoredX(Rect& rect, float v) {
    auto p = rect.AnchoredPosition();
    p.x = v;
    rect.SetAnchoredPosition(p);
}

template <class Rect>
void SetAnchoredY(Rect& rect, float v) {
    auto p = rect.AnchoredPosition();
    p.y = v;
    rect.SetAnchoredPosition(p);
}

/// Depth of the three-dimensional anchored position.
template <class Rect>
void SetAnchoredZ(Rect& rect, float v) {
    auto p = rect.AnchoredPosition3D();
    p.z = v;
    rect.SetAnchoredPosition3D(p);
}

}  // namespace TransformExtensions

namespace UIExtentions {

/// Replaces the alpha of the graphic's colour, keeping red, green and blue.
template <class Graphic>
void SetAlpha(Graphic& graphic, float alpha) {
    if constexpr (requires { graphic.SetColor(graphic.GetColor()); }) {
        auto c = graphic.GetColor();
        c.a = alpha;
        graphic.SetColor(c);
    } else {
        static_assert(requires { graphic.color.a; }, "SetAlpha needs GetColor/SetColor or a color field");
        graphic.color.a = alpha;
    }
}

}  // namespace UIExtentions
