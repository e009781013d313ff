/*
 * Routes clicks and submit through Press, which raises OnClick only when interactable.
 */
#include "engine/ui/Button.h"

#include "engine/ui/EventSystem.h"

void Button::OnPointerClick(PointerEventData&) { Press(); }

void Button::OnSubmit() { Press(); }

void Button::Press() {
    if (!IsInteractable()) return;
    OnClick.Invoke();
}
