/*
 * Scrolls by rewriting the anchored position of Content, and lines up children by rewriting their
 * anchors and positions. Each frame LateUpdate turns wheel steps and pointer movement into
 * ScrollBy, brings a newly focused element into view through ScrollTo, and finishes with Clamp.
 * The limits come from the current sizes, so a position is corrected when content or view changes
 * size. The drag state lives between frames in m_DragPointer, where -1000 means no pointer is
 * followed. LayoutGroup::Apply shares no state with the scrolling; it meets it only through the
 * sizes it writes.
 */
#include "engine/ui/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"

// Falls back to this object's own rect when no Viewport is set; callers still test for null
// because that may be missing too.
RectTransform* ScrollRect::View() const {
    if (RectTransform* v = Viewport.Get()) return v;
    return GetComponent<RectTransform>();
}

// Content is positioned by its anchored position; its top-left corner starts at the view's
// top-left (anchor and pivot (0, 1) are expected, as UiFactory::CreateScrollList sets them).
Vector2 ScrollRect::Range() const {
    // Content smaller than the view gives 0 rather than a negative range, which also keeps the
    // bounds in Clamp in order (std::clamp needs low <= high). Content 500 high in a view 200 high
    // can move 300.
    const RectTransform* c = Content.Get();
    const RectTransform* v = View();
    if (!c || !v) return {};
    const Vector2 cs = c->Size(), vs = v->Size();
    return {std::max(0.0f, cs.x - vs.x), std::max(0.0f, cs.y - vs.y)};
}

// With y up, content moves up (positive y) to show what is lower and left (negative x) to show
// what is further right. Hence y stays in 0..range and x in -range..0. An axis that is switched
// off is pinned to 0, whatever was written to it before.
void ScrollRect::Clamp() {
    RectTransform* c = Content.Get();
    if (!c) return;
    const Vector2 r = Range();
    Vector2 p = c->AnchoredPosition();
    p.x = Horizontal ? std::clamp(p.x, -r.x, 0.0f) : 0.0f;
    p.y = Vertical ? std::clamp(p.y, 0.0f, r.y) : 0.0f;
    c->SetAnchoredPosition(p);
}

void ScrollRect::ScrollBy(Vector2 delta) {
    RectTransform* c = Content.Get();
    if (!c) return;
    Vector2 p = c->AnchoredPosition();
    // The signs differ because a positive delta means right and down: content has to go left (x
    // falls) and up (y grows).
    p.x -= delta.x;
    p.y += delta.y;
    c->SetAnchoredPosition(p);
    Clamp();
}

// Position 0 is the top, so the fraction is inverted: with a range of 300 and y at 75 the result
// is 0.75. Content that has no room to move reports 1, the top, which also avoids dividing by
// zero.
float ScrollRect::VerticalNormalizedPosition() const {
    const RectTransform* c = Content.Get();
    const float r = Range().y;
    return c && r > 0 ? 1.0f - c->AnchoredPosition().y / r : 1.0f;
}

// Writes the position without looking at Vertical; on a switched-off axis the Clamp in the next
// LateUpdate puts it back to 0.
void ScrollRect::SetVerticalNormalizedPosition(float v) {
    if (RectTransform* c = Content.Get()) {
        Vector2 p = c->AnchoredPosition();
        p.y = (1.0f - std::clamp(v, 0.0f, 1.0f)) * Range().y;
        c->SetAnchoredPosition(p);
    }
}

// Runs from 0 at the left end to 1 at the right end, since x goes from 0 down to -range. Without
// room to move it is 0.
float ScrollRect::HorizontalNormalizedPosition() const {
    const RectTransform* c = Content.Get();
    const float r = Range().x;
    return c && r > 0 ? -c->AnchoredPosition().x / r : 0.0f;
}

void ScrollRect::SetHorizontalNormalizedPosition(float v) {
    if (RectTransform* c = Content.Get()) {
        Vector2 p = c->AnchoredPosition();
        p.x = -std::clamp(v, 0.0f, 1.0f) * Range().x;
        c->SetAnchoredPosition(p);
    }
}

// Works on positions as they are now, so an element already inside the view with its margin causes
// no movement.
void ScrollRect::ScrollTo(const RectTransform& element) {
    const RectTransform* v = View();
    if (!v || !Content) return;
    // Compare in screen pixels, then convert the needed shift to canvas units.
    const UiRect view = v->ScreenRect(), e = element.ScreenRect();
    const Canvas* canvas = v->GetCanvas();
    const float scale = canvas ? canvas->ScaleFactor() : 1.0f;
    // FocusMargin is in canvas units while the rects are in pixels, so it is scaled before they
    // are compared.
    const float m = FocusMargin * scale;
    Vector2 shift;  // screen pixels the content must move
    // The top edge is tested first, so an element taller than the view is aligned by its top when
    // both edges stick out. With scale 2 and margin 12, an element top at 640 against a view top
    // at 600 gives 600 - (640 + 24) = -64 pixels, so content moves down 32 units.
    if (Vertical) {
        if (e.yMax() + m > view.yMax()) shift.y = view.yMax() - (e.yMax() + m);
        else if (e.y - m < view.y) shift.y = view.y - (e.y - m);
    }
    // Here the left edge has priority, for the same reason.
    if (Horizontal) {
        if (e.x - m < view.x) shift.x = view.x - (e.x - m);
        else if (e.xMax() + m > view.xMax()) shift.x = view.xMax() - (e.xMax() + m);
    }
    if (shift.x == 0 && shift.y == 0) return;
    RectTransform* c = Content.Get();
    c->SetAnchoredPosition(c->AnchoredPosition() + shift / scale);
    Clamp();
}

void ScrollRect::LateUpdate() {
    RectTransform* v = View();
    RectTransform* c = Content.Get();
    if (!v || !c) return;
    const Canvas* canvas = v->GetCanvas();
    const float scale = canvas ? canvas->ScaleFactor() : 1.0f;
    EventSystem* es = EventSystem::Current();

    // Wheel over the view (desktop).
    const Vector2 wheel = Input::MouseScrollDelta();
    // A wheel step up (positive y) becomes a negative delta, which moves content down and shows
    // what is higher.
    if ((wheel.x != 0 || wheel.y != 0) && v->ContainsScreenPoint(Input::MousePosition()) &&
        EventSystem::InInputScope(GetGameObject()))
        ScrollBy({wheel.x * ScrollSensitivity, -wheel.y * ScrollSensitivity});

    // Drags: a pointer held since it went down inside the view.
    if (es) {
        bool seen = false;
        for (const PointerEventData& p : es->Pointers()) {
            // A touch counts as held for as long as it is listed; the mouse needs its button
            // checked.
            const bool held = p.Kind == PointerKind::Mouse ? Input::GetMouseButton(0) : true;
            if (m_DragPointer == p.PointerId) {
                // Leaving with seen still false makes the reset after the loop end the drag.
                if (!held) break;
                seen = true;
                // Until the threshold is passed the press still belongs to the element under it,
                // so a slightly shaky tap stays a click.
                if (!m_Dragging && Vector2::Distance(p.Position, m_DragStart) > DragThreshold) {
                    Selectable* pressed = p.PointerPress ? p.PointerPress->GetComponent<Selectable>() : nullptr;
                    // A slider under the finger keeps the drag for itself.
                    if (pressed && pressed->OnDrag(const_cast<PointerEventData&>(p))) {
                        m_DragPointer = -1000;
                        break;
                    }
                    m_Dragging = true;
                    // From here on the pointer belongs to the scrolling, so the pressed element
                    // gets no click from it.
                    es->ClaimPointer(p.PointerId);
                }
                // Delta is in pixels and is divided by the canvas scale: a finger moving up 30
                // pixels at scale 2 moves content up 15 units.
                if (m_Dragging) ScrollBy({-p.Delta.x / scale, p.Delta.y / scale});  // content follows the finger
            } else if (m_DragPointer == -1000 && held && Vector2::Distance(p.Position, p.PressPosition) <= DragThreshold &&
                       v->ContainsScreenPoint(p.PressPosition) && EventSystem::InInputScope(GetGameObject()) &&
                       (!p.PointerPress || p.PointerPress->GetTransform().IsChildOf(&GetTransform()))) {
                // Following a pointer starts without scrolling. The press must have begun inside
                // the view, on nothing or on an element within this object, and still be near its
                // starting point.
                m_DragPointer = p.PointerId;
                m_DragStart = p.Position;
                m_Dragging = false;
                seen = true;
            }
        }
        // The followed pointer was released or is no longer listed, so another one can be picked
        // up next frame.
        if (!seen) {
            m_DragPointer = -1000;
            m_Dragging = false;
        }
        // Keys and controller: a newly focused element inside is scrolled into view (only when
        // the focus moves, so a finger's scrolling is not undone).
        Selectable* s = es->CurrentSelected();
        if (s != m_LastFocus.Get() && s && !m_Dragging && s->Rect() && s->GetTransform().IsChildOf(&c->GetTransform()))
            ScrollTo(*s->Rect());
        // Stored even when no scroll was made, so a focus change during a drag is not acted on
        // after the finger lifts.
        m_LastFocus = s;
    }
    Clamp();
}

// Walks the children with a cursor that starts at Padding and grows by each child's size. In a
// column with Padding 10, Spacing 12 and heights 40 and 60, the children sit at y -10 and -62 and
// the total is 132.
void LayoutGroup::Apply() {
    RectTransform* self = GetComponent<RectTransform>();
    if (!self) return;
    const bool vertical = Direction == Axis::Vertical;
    float cursor = Padding;
    int count = 0;
    for (Transform* t : GetTransform().Children()) {
        GameObject* go = t->GetGameObject();
        // Skipped children take neither room nor spacing, so hiding one closes the gap.
        if (!go->ActiveSelf() || go->IsDestroyed()) continue;
        RectTransform* rt = go->GetComponent<RectTransform>();
        if (!rt) continue;
        if (count++ > 0) cursor += Spacing;
        if (vertical) {
            // SizeDelta.y is the real height here because both anchors get the same y below; the
            // child's size along the axis is never changed.
            const float h = rt->SizeDelta.y;
            if (ExpandAcross) {
                rt->AnchorMin = {0, 1};
                rt->AnchorMax = {1, 1};
                // Added to the stretched width, this leaves Padding on both sides: a 300 wide
                // parent with Padding 10 gives a child 280 wide.
                rt->SizeDelta.x = -2 * Padding;
            } else {
                rt->AnchorMin = rt->AnchorMax = {0.5f, 1};
            }
            rt->Pivot = {0.5f, 1};
            rt->SetAnchoredPosition({0, -cursor});
            cursor += h;
        } else {
            const float w = rt->SizeDelta.x;
            if (ExpandAcross) {
                rt->AnchorMin = {0, 0};
                rt->AnchorMax = {0, 1};
                rt->SizeDelta.y = -2 * Padding;
            } else {
                rt->AnchorMin = rt->AnchorMax = {0, 0.5f};
            }
            rt->Pivot = {0, 0.5f};
            rt->SetAnchoredPosition({cursor, 0});
            cursor += w;
        }
    }
    cursor += Padding;
    // Only done where the anchors meet on that axis; between separated anchors SizeDelta is an
    // addition to the stretched size, not the size itself.
    if (FitContent) {
        if (vertical && self->AnchorMin.y == self->AnchorMax.y) self->SizeDelta.y = cursor;
        if (!vertical && self->AnchorMin.x == self->AnchorMax.x) self->SizeDelta.x = cursor;
    }
}
