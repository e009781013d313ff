/*
 * Turns pointer positions and navigation presses into a value and shows it by moving the anchors
 * of the fill and the handle. Every change of the value goes through Clamp, then UpdateVisuals;
 * SetValue adds the notification on top. Pointer input is first made a fraction of the track,
 * while key steps work on the value itself. For reversed directions the fraction is flipped both
 * when drawing and when reading the pointer, and the two must stay matched.
 */
#include "engine/ui/Slider.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/RectTransform.h"

void Slider::Awake() {
    Selectable::Awake();
    m_Value = Clamp(m_Value);
    UpdateVisuals();
}

float Slider::Clamp(float v) const {
    // Sorting the ends lets MinValue be above MaxValue, where std::clamp would otherwise be
    // undefined. NaN and infinities become the lower end.
    const float lo = std::min(MinValue, MaxValue), hi = std::max(MinValue, MaxValue);
    v = std::clamp(std::isfinite(v) ? v : lo, lo, hi);
    return WholeNumbers ? std::round(v) : v;
}

float Slider::NormalizedValue() const {
    // An empty range would divide by zero. A range that runs downwards works: from 10 to 0, the
    // value 7.5 gives -2.5 / -10 = 0.25.
    if (MaxValue == MinValue) return 0.0f;
    return std::clamp((m_Value - MinValue) / (MaxValue - MinValue), 0.0f, 1.0f);
}

void Slider::SetNormalizedValue(float n) { SetValue(MinValue + (MaxValue - MinValue) * std::clamp(n, 0.0f, 1.0f)); }

void Slider::SetValueWithoutNotify(float v) {
    m_Value = Clamp(v);
    UpdateVisuals();
}

void Slider::SetValue(float v) {
    const float old = m_Value;
    SetValueWithoutNotify(v);
    // Compared after clamping and rounding, so with whole numbers a drag from 3.1 to 3.2 stays at
    // 3 and raises nothing.
    if (m_Value != old) OnValueChanged.Invoke(m_Value);
}

void Slider::UpdateVisuals() {
    float n = NormalizedValue();
    if (Reversed()) n = 1.0f - n;
    const int axis = Horizontal() ? 0 : 1;
    if (RectTransform* fill = FillRect.Get()) {
        Vector2 lo{0, 0}, hi{1, 1};
        // The fill grows from the far end when reversed: a value of 0.25 gives n = 0.75, and the
        // fill spans 0.75 to 1.
        if (Reversed()) (axis == 0 ? lo.x : lo.y) = n;
        else (axis == 0 ? hi.x : hi.y) = n;
        fill->AnchorMin = lo;
        fill->AnchorMax = hi;
    }
    if (RectTransform* handle = HandleRect.Get()) {
        Vector2 a = axis == 0 ? Vector2{n, 0.5f} : Vector2{0.5f, n};
        handle->AnchorMin = handle->AnchorMax = a;
        handle->SetAnchoredPosition({});
    }
}

void Slider::FromPointer(Vector2 screen) {
    // Along the handle's travel when there is a handle, so the handle's centre sits under the
    // pointer; else along the fill's area, else the whole slider.
    const RectTransform* rt = Rect();
    if (const RectTransform* h = HandleRect.Get(); h && h->ParentRect()) rt = h->ParentRect();
    else if (const RectTransform* f = FillRect.Get(); f && f->ParentRect()) rt = f->ParentRect();
    if (!rt) return;
    const UiRect r = rt->Rect();
    const Vector2 p = rt->ScreenToLocal(screen);
    // The rect is relative to its pivot, so its near edge is subtracted first: 200 wide with a
    // centred pivot, a pointer at 50 gives (50 + 100) / 200 = 0.75. A track without size gives 0.
    float n = Horizontal() ? (r.width > 0 ? (p.x - r.x) / r.width : 0.0f) : (r.height > 0 ? (p.y - r.y) / r.height : 0.0f);
    if (Reversed()) n = 1.0f - n;
    SetNormalizedValue(n);
}

void Slider::OnPointerDown(PointerEventData& e) {
    Selectable::OnPointerDown(e);
    // An automation press leaves the value where it is; mouse and touch make it jump.
    if (IsInteractable() && e.Kind != PointerKind::Automation) FromPointer(e.Position);
}

bool Slider::OnDrag(PointerEventData& e) {
    if (IsInteractable()) FromPointer(e.Position);
    // Taken even when not interactable, so a scroll view around a disabled slider does not scroll
    // from it.
    return true;
}

bool Slider::OnMove(MoveDirection dir) {
    const bool along = Horizontal() ? (dir == MoveDirection::Left || dir == MoveDirection::Right)
                                    : (dir == MoveDirection::Up || dir == MoveDirection::Down);
    if (!along || !IsInteractable()) return false;
    const float step = KeyStep > 0 ? KeyStep : WholeNumbers ? 1.0f : (MaxValue - MinValue) * 0.1f;
    float sign = (dir == MoveDirection::Right || dir == MoveDirection::Up) ? 1.0f : -1.0f;
    if (Reversed()) sign = -sign;
    SetValue(m_Value + sign * step);
    // Also true at the end of the range, where the value no longer changes, so the focus does not
    // slip away.
    return true;
}
