/*
 * Derives an element's rect and its mapping to the screen from anchors, pivot, size and transform.
 * Compute climbs to the nearest canvas, or to the screen when there is none, and applies
 * ChildLayout once per level on the way back down. The result is a pair: a rect measured from the
 * element's own pivot, and an affine that takes it to pixels. The public queries run this anew on
 * each call, so they follow changes at once but cost more the deeper the element sits. What
 * Refresh caches is component lookups, not layout.
 */
#include "engine/ui/RectTransform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiLayout.h"

const char* MoveDirectionName(MoveDirection d) {
    switch (d) {
        case MoveDirection::Left: return "left";
        case MoveDirection::Right: return "right";
        case MoveDirection::Up: return "up";
        case MoveDirection::Down: return "down";
        default: return "none";
    }
}

void RectTransform::SetAnchors(Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot) {
    AnchorMin = anchorMin;
    AnchorMax = anchorMax;
    Pivot = pivot;
}

void RectTransform::Stretch(float margin) {
    AnchorMin = {0, 0};
    AnchorMax = {1, 1};
    Pivot = {0.5f, 0.5f};
    // With anchors at the parent's corners the size delta adds to the parent's size: margin 10 in
    // a parent 200 wide gives 200 - 20 = 180, centred.
    SizeDelta = {-2 * margin, -2 * margin};
    m_AnchoredPosition = {};
}

void RectTransform::Place(Vector2 anchor, Vector2 position, Vector2 size) {
    // Sharing one value for anchor and pivot makes the position an inset from that same point:
    // anchor (1, 1) with position (-10, -10) puts the top right corner 10 inside the parent's.
    AnchorMin = AnchorMax = Pivot = anchor;
    m_AnchoredPosition = position;
    SizeDelta = size;
}

const RectTransform::Cache& RectTransform::Refresh() const {
    Cache& c = m_Cache;
    const size_t count = GetGameObject()->Components().size();
    // The component count is a cheap sign that the lookups below may be stale.
    if (count == c.count) {
        // A component destroyed and another added in between leave the count alone: the
        // handles tell.
        const bool lost = (c.had[0] && c.canvas.WasDestroyed()) || (c.had[1] && c.group.WasDestroyed()) ||
                          (c.had[2] && c.graphic.WasDestroyed()) || (c.had[3] && c.selectable.WasDestroyed());
        if (!lost) return c;
    }
    const GameObject* go = GetGameObject();
    c.count = count;
    c.canvas = go->GetComponent<Canvas>();
    c.group = go->GetComponent<CanvasGroup>();
    c.graphic = go->GetComponent<Graphic>();
    c.selectable = go->GetComponent<Selectable>();
    c.mask = go->GetComponent<RectMask>() != nullptr;
    // Records what was found, so that a component which was absent from the start is not mistaken
    // for a destroyed one.
    c.had[0] = static_cast<bool>(c.canvas);
    c.had[1] = static_cast<bool>(c.group);
    c.had[2] = static_cast<bool>(c.graphic);
    c.had[3] = static_cast<bool>(c.selectable);
    return c;
}

RectTransform* RectTransform::ParentRect() const {
    // A canvas is a layout root, even when it is nested below other rects.
    if (GetComponent<Canvas>()) return nullptr;
    // Ancestors without a RectTransform are passed over, so their position, rotation and scale do
    // not affect the layout.
    for (Transform* t = GetTransform().Parent(); t; t = t->Parent())
        if (auto* r = t->GetGameObject()->GetComponent<RectTransform>()) return r;
    return nullptr;
}

Canvas* RectTransform::GetCanvas() const { return GetGameObject()->GetComponentInParent<Canvas>(); }

namespace UiLayout {

float ZRotationDegrees(const Quaternion& q) {
    // Returning exactly 0 lets ChildLayout leave the rotation out.
    if (q.x == 0.0f && q.y == 0.0f && q.z == 0.0f) return 0.0f;
    // For a turn about z alone the half angle can be read directly: z = w = 0.7071 gives 2 * 45 =
    // 90 degrees.
    if (q.x == 0.0f && q.y == 0.0f) return 2.0f * std::atan2(q.z, q.w) * 57.2957795f;
    return q.EulerAngles().z;
}

void ChildLayout(const RectTransform& rt, const UiRect& parentRect, const UiAffine& parentToScreen, UiRect& rect,
                 UiAffine& toScreen) {
    const Vector2 aMin{parentRect.x + parentRect.width * rt.AnchorMin.x, parentRect.y + parentRect.height * rt.AnchorMin.y};
    const Vector2 aMax{parentRect.x + parentRect.width * rt.AnchorMax.x, parentRect.y + parentRect.height * rt.AnchorMax.y};
    // Size is the anchor span plus the delta. In a parent 0 to 200 wide, anchors 0 and 1, delta
    // -20 and pivot 0.5 give size 180, a pivot at 100 and a local rect from -90 to 90.
    Vector2 size{aMax.x - aMin.x + rt.SizeDelta.x, aMax.y - aMin.y + rt.SizeDelta.y};
    const Vector2 pivotPos{aMin.x + (aMax.x - aMin.x) * rt.Pivot.x + rt.AnchoredPosition().x,
                           aMin.y + (aMax.y - aMin.y) * rt.Pivot.y + rt.AnchoredPosition().y};
    rect = {-size.x * rt.Pivot.x, -size.y * rt.Pivot.y, size.x, size.y};
    const Transform& t = rt.GetTransform();
    // Points are scaled, then rotated, then moved. Since the rect is measured from the pivot,
    // scaling and turning happen around it; another order would swing the element away from its
    // place.
    UiAffine local = UiAffine::Translate(pivotPos);
    const float z = ZRotationDegrees(t.LocalRotation());
    if (z != 0.0f) local = local * UiAffine::Rotate(z);
    const Vector3 s = t.LocalScale();
    if (s.x != 1.0f || s.y != 1.0f) local = local * UiAffine::Scale({s.x, s.y});
    toScreen = parentToScreen * local;
}

void CanvasLayout(const Canvas& canvas, UiRect& rect, UiAffine& toScreen) {
    const Vector2 size = canvas.Size();
    rect = {0, 0, size.x, size.y};
    const float f = canvas.ScaleFactor();
    toScreen = UiAffine::Scale({f, f});
}

void Compute(const RectTransform& rt, UiRect& rect, UiAffine& toScreen) {
    // A canvas takes its rect from its own size and scale factor; its anchors play no part.
    if (const Canvas* c = rt.GetComponent<Canvas>()) {
        CanvasLayout(*c, rect, toScreen);
        return;
    }
    const RectTransform* parent = rt.ParentRect();
    UiRect parentRect;
    UiAffine parentToScreen;
    if (parent) {
        Compute(*parent, parentRect, parentToScreen);
    } else {
        // An element with no canvas above it: laid out against the screen in pixels.
        parentRect = {0, 0, static_cast<float>(ScreenWidth()), static_cast<float>(ScreenHeight())};
    }
    ChildLayout(rt, parentRect, parentToScreen, rect, toScreen);
}

UiRect Bounds(const UiRect& r, const UiAffine& m) {
    if (m.IsAxisAligned()) {
        // A mirroring scale can swap the two corners, hence the minimum and the absolute size.
        Vector2 a = m.Apply(r.Min()), b = m.Apply(r.Max());
        return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
    }
    // A rotated rect needs all four corners, and the box around them is larger than the shape: 100
    // x 100 turned by 45 degrees gives about 141 x 141.
    Vector2 p[4] = {m.Apply({r.x, r.y}), m.Apply({r.xMax(), r.y}), m.Apply({r.xMax(), r.yMax()}), m.Apply({r.x, r.yMax()})};
    float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (auto& q : p) {
        x0 = std::min(x0, q.x);
        x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y);
        y1 = std::max(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

}  // namespace UiLayout

UiRect RectTransform::Rect() const {
    UiRect r;
    UiAffine m;
    UiLayout::Compute(*this, r, m);
    return r;
}

UiAffine RectTransform::LocalToScreen() const {
    UiRect r;
    UiAffine m;
    UiLayout::Compute(*this, r, m);
    return m;
}

UiRect RectTransform::ScreenRect() const {
    UiRect r;
    UiAffine m;
    UiLayout::Compute(*this, r, m);
    return UiLayout::Bounds(r, m);
}

// The pivot is the origin of local units, so mapping (0, 0) is enough.
Vector2 RectTransform::ScreenPivot() const { return LocalToScreen().Apply({0, 0}); }

bool RectTransform::ContainsScreenPoint(Vector2 p) const {
    UiRect r;
    UiAffine m;
    UiLayout::Compute(*this, r, m);
    UiAffine inv;
    // A scale of zero has no inverse; such an element covers no area and contains no point.
    if (!m.Inverse(inv)) return false;
    // Testing in local units follows a rotated element's true edges, where ScreenRect would also
    // accept the empty corners of its box.
    return r.Contains(inv.Apply(p));
}

// The result is relative to the pivot, in the same units as Rect().
Vector2 RectTransform::ScreenToLocal(Vector2 p) const {
    UiAffine inv;
    LocalToScreen().Inverse(inv);
    return inv.Apply(p);
}
