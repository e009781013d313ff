#pragma once
// A scroll view: Content (a child taller or wider than the view) moves inside Viewport (this
// element unless set; it should carry a RectMask so the rest is clipped). It scrolls by the
// mouse wheel over it, by dragging a finger or the mouse across it (a drag past DragThreshold
// pixels takes the pointer from the button it went down on, so scrolling never clicks), and by
// itself so that an element inside it that gets the focus comes into view (keys and controller).
#include "engine/core/Component.h"
#include "engine/ui/UiTypes.h"

class RectTransform;
class Selectable;

class ScrollRect : public Component {
public:
    Ref<RectTransform> Content;
    Ref<RectTransform> Viewport;
    bool Horizontal = false;
    bool Vertical = true;
    float ScrollSensitivity = 60.0f;  ///< canvas units per wheel step
    float DragThreshold = 12.0f;      ///< screen pixels
    /// Space kept between a focused element and the view's edge when scrolling to it, units.
    float FocusMargin = 12.0f;

    void LateUpdate() override;
    /// 1 at the top (or left), 0 at the bottom (right).
    float VerticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float v);
    float HorizontalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float v);
    /// Scrolls by `delta` canvas units (positive y shows what is further down).
    void ScrollBy(Vector2 delta);
    /// Scrolls the least needed to show `element` (a descendant of Content).
    void ScrollTo(const RectTransform& element);

private:
    RectTransform* View() const;
    Vector2 Range() const;  // how far Content can move on each axis, units
    void Clamp();
    int m_DragPointer = -1000;
    Vector2 m_DragStart;
    bool m_Dragging = false;
    Ref<Selectable> m_LastFocus;
};

/// Arranges the active children in a column or a row (top to bottom, left to right) with
/// Spacing and Padding, each child keeping its own size across the axis unless
/// ExpandAcross; with FitContent the element's own size along the axis follows its children.
class LayoutGroup : public Component {
public:
    enum class Axis { Vertical, Horizontal };
    Axis Direction = Axis::Vertical;
    float Spacing = 12.0f;
    float Padding = 0.0f;
    bool ExpandAcross = true;  ///< children stretch across the axis
    bool FitContent = false;

    int ExecutionOrder() const override { return 900; }
    void Awake() override { Apply(); }
    void LateUpdate() override { Apply(); }
    /// Lays the children out now (also done every frame).
    void Apply();
};
