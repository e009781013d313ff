#pragma once
// An on/off switch: a click, a tap or submit flips it and raises OnValueChanged(isOn).
// Checkmark (a graphic, usually a child) is drawn only while on; OffGraphic only while off.
#include "engine/ui/Selectable.h"

class Graphic;

class Toggle : public Selectable {
public:
    Ref<Graphic> Checkmark;
    Ref<Graphic> OffGraphic;
    /// Raised with the new value whenever it changes through SetIsOn, a click or submit.
    Action<bool> OnValueChanged;

    void Awake() override;
    bool IsOn() const { return m_IsOn; }
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on);

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit() override;

private:
    void Show();
    bool m_IsOn = false;
};
