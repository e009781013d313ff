#pragma once
// A button: OnClick is raised by a click or tap on it, by submit while it has the focus, and
// by the automation driver. Pointer down and up reach the virtual handlers of Selectable, so
// a press-aware button (touch pedals) overrides OnPointerDown / OnPointerUp and reads
// IsPressed().
#include "engine/ui/Selectable.h"

class Button : public Selectable {
public:
    /// Raised on every click; Clear() it to remove every listener, including the scene's.
    Action<> OnClick;

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit() override;
    /// Raises OnClick when interactable (what a click, a tap and submit all end in).
    virtual void Press();
};
