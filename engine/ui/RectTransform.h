#pragma once
// The rectangle of an interface element, relative to its parent's rectangle.
//
// Anchors are fractions of the parent rect (0,0 its bottom-left, 1,1 its top-right). With both
// anchors at one point the element has a fixed size (SizeDelta) and sits AnchoredPosition away
// from that point; with AnchorMin != AnchorMax the anchors stretch it and SizeDelta is added to
// the stretched size (a SizeDelta of (-20, -20) leaves a 10 unit margin on every side).
// AnchoredPosition is measured from the anchor point (or the pivot's place between the
// anchors) to the element's pivot. Pivot (0..1 of its own rect) is the point it is placed,
// scaled and rotated about. All in canvas units (UiTypes.h), y up.
//
// The object's Transform carries the rest: its local scale (x, y) scales the element and its
// children about the pivot, its local z rotation (degrees, counter-clockwise) turns them, and
// the Transform's parent chain is the element tree. The Transform's local position is not used;
// AnchoredPosition3D's z is the depth (kept for callers, it does not change drawing order:
// siblings draw in sibling order, later ones on top).
#include "engine/core/Component.h"
#include "engine/ui/UiTypes.h"

class Canvas;
class CanvasGroup;
class Graphic;
class Selectable;

class RectTransform : public Component {
public:
    Vector2 AnchorMin{0.5f, 0.5f};
    Vector2 AnchorMax{0.5f, 0.5f};
    Vector2 Pivot{0.5f, 0.5f};
    Vector2 SizeDelta{100.0f, 100.0f};

    Vector2 AnchoredPosition() const { return m_AnchoredPosition; }
    void SetAnchoredPosition(Vector2 p) { m_AnchoredPosition = p; }
    Vector3 AnchoredPosition3D() const { return {m_AnchoredPosition.x, m_AnchoredPosition.y, m_Depth}; }
    void SetAnchoredPosition3D(Vector3 p) {
        m_AnchoredPosition = {p.x, p.y};
        m_Depth = p.z;
    }

    /// Anchors and pivot in one call.
    void SetAnchors(Vector2 anchorMin, Vector2 anchorMax, Vector2 pivot);
    /// Fills the parent with `margin` units left free on every side.
    void Stretch(float margin = 0.0f);
    /// Fixed size at an anchor point: anchors = pivot = `anchor`, at `position` from it.
    void Place(Vector2 anchor, Vector2 position, Vector2 size);

    /// The element's own rect relative to its pivot, in its local units (x, y negative for a
    /// pivot inside it), after the last layout of its canvas. Computed from the parent chain.
    UiRect Rect() const;
    /// The rect's size in local units.
    Vector2 Size() const { return Rect().Size(); }

    /// Local units of this element to screen pixels (canvas scale, parents, scale, rotation).
    UiAffine LocalToScreen() const;
    /// The screen-pixel bounds of the element's four corners.
    UiRect ScreenRect() const;
    /// The element's pivot in screen pixels.
    Vector2 ScreenPivot() const;
    /// True when the screen point lies inside the (possibly turned) rect.
    bool ContainsScreenPoint(Vector2 screenPoint) const;
    /// A screen point in this element's local units (relative to its pivot).
    Vector2 ScreenToLocal(Vector2 screenPoint) const;

    /// The canvas this element is drawn on (the nearest Canvas up the chain), or nullptr.
    Canvas* GetCanvas() const;
    /// The parent element's RectTransform, or nullptr at a canvas root.
    RectTransform* ParentRect() const;

    // The element's other interface components, looked up once and again only when the
    // object's components change (used by layout, drawing and hit tests every frame).
    Canvas* CachedCanvas() const { return Refresh().canvas.Get(); }
    CanvasGroup* CachedGroup() const { return Refresh().group.Get(); }
    Graphic* CachedGraphic() const { return Refresh().graphic.Get(); }
    Selectable* CachedSelectable() const { return Refresh().selectable.Get(); }
    bool HasMask() const { return Refresh().mask; }
    struct Cache {
        size_t count = static_cast<size_t>(-1);
        Ref<Canvas> canvas;
        Ref<CanvasGroup> group;
        Ref<Graphic> graphic;
        Ref<Selectable> selectable;
        bool mask = false;
        bool had[4] = {false, false, false, false};
    };
    /// All of the above in one look-up.
    const Cache& Refresh() const;

private:
    mutable Cache m_Cache;
    Vector2 m_AnchoredPosition;
    float m_Depth = 0.0f;
};
