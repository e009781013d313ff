/*
 * Keeps one on/off flag and enables the graphic for its state, so flips go through SetIsOn, which
 * notifies listeners after the flag and graphics are updated and stays silent when nothing
 * changes.
 */
#include "engine/ui/Toggle.h"

#include "engine/ui/Graphic.h"

void Toggle::Awake() {
    Selectable::Awake();
    Show();
}

void Toggle::Show() {
    if (Graphic* g = Checkmark.Get()) g->SetEnabled(m_IsOn);
    if (Graphic* g = OffGraphic.Get()) g->SetEnabled(!m_IsOn);
}

void Toggle::SetIsOnWithoutNotify(bool on) {
    m_IsOn = on;
    Show();
}

void Toggle::SetIsOn(bool on) {
    if (on == m_IsOn) return;
    SetIsOnWithoutNotify(on);
    OnValueChanged.Invoke(on);
}

void Toggle::OnPointerClick(PointerEventData&) {
    if (IsInteractable()) SetIsOn(!m_IsOn);
}

void Toggle::OnSubmit() {
    if (IsInteractable()) SetIsOn(!m_IsOn);
}
