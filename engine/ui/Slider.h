#pragma once
// A value between MinValue and MaxValue: dragged by a pointer (it jumps to where the pointer
// goes down), stepped by left / right (or up / down for a vertical slider) while focused,
// which therefore do not move the focus off it. FillRect (anchors set to the value) and
// HandleRect (anchored at the value) show it; both are optional children.
#include "engine/ui/Selectable.h"

class Slider : public Selectable {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    float MinValue = 0.0f;
    float MaxValue = 1.0f;
    bool WholeNumbers = false;
    Direction Dir = Direction::LeftToRight;
    /// Change per key press; 0 means a tenth of the range (1 for whole numbers).
    float KeyStep = 0.0f;
    Ref<RectTransform> FillRect;
    Ref<RectTransform> HandleRect;
    /// Raised with the new value whenever it changes.
    Action<float> OnValueChanged;

    void Awake() override;
    float Value() const { return m_Value; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    /// 0..1 along the slider.
    float NormalizedValue() const;
    void SetNormalizedValue(float n);

    void OnPointerDown(PointerEventData& e) override;
    bool OnDrag(PointerEventData& e) override;
    bool OnMove(MoveDirection dir) override;

private:
    float Clamp(float v) const;
    void FromPointer(Vector2 screen);
    void UpdateVisuals();
    bool Horizontal() const { return Dir == Direction::LeftToRight || Dir == Direction::RightToLeft; }
    bool Reversed() const { return Dir == Direction::RightToLeft || Dir == Direction::TopToBottom; }
    float m_Value = 0.0f;
};
