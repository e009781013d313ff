/*
 * Turns object paths into actions on live interface elements and reports why a refused action
 * failed. Actions that take a path resolve it with Find, hand the object to the current
 * EventSystem or to the control's own setter, and fill the error text when they return false. No
 * state is kept here between calls: the focus lives in the EventSystem and is looked up anew each
 * time. Queries such as ReadText and TextShown read the elements directly, and RunUntil advances
 * the world between checks of a condition.
 */
#include "engine/ui/UiDriver.h"

#include <cstdlib>
#include <sstream>

#include "engine/core/GameObject.h"
#include "engine/core/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/Text.h"

namespace {

// Empty parts are dropped, so "/Menu//Play/" gives "Menu" and "Play", and an empty path gives no
// parts.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(path);
    while (std::getline(in, part, '/'))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

EventSystem* Events() { return EventSystem::Current(); }

// Runs after an action was refused, so it repeats the likely checks from the broadest to the
// narrowest and the first that fails names the reason. A hidden button behind a message box is
// therefore reported as not shown. The last line covers a refusal that none of these checks
// explains.
std::string Why(const std::string& path, const GameObject* go) {
    if (!go) return "no element \"" + path + "\"";
    if (!go->ActiveInHierarchy()) return "\"" + path + "\" is not shown";
    if (!UiModal::AllowsInput(go)) return "\"" + path + "\" is behind a message box";
    if (!CanvasGroup::BlocksRaycastsOf(go) || !CanvasGroup::InteractableOf(go)) return "\"" + path + "\" does not take input now";
    const Selectable* s = go->GetComponentInParent<Selectable>();
    if (!s) return "\"" + path + "\" is not a button or other control";
    if (!s->IsInteractable()) return "\"" + path + "\" cannot be used now (not interactable)";
    return "\"" + path + "\" cannot be used now";
}

}  // namespace

// The first part is matched by name against the whole world and the remainder is resolved below
// each match: "MainMenu/Buttons/Play" looks for objects named "MainMenu" and then "Buttons/Play"
// under them. Several objects may share the first name, so a match without the remainder is
// skipped and the search goes on.
GameObject* UiDriver::Find(const std::string& path) {
    const auto parts = Split(path);
    if (parts.empty()) return nullptr;
    std::string rest;
    for (size_t i = 1; i < parts.size(); ++i) rest += (i > 1 ? "/" : "") + parts[i];
    GameObject* inactiveMatch = nullptr;
    for (GameObject* go : World::Current().AllObjects()) {
        if (go->IsDestroyed() || go->Name() != parts[0]) continue;
        GameObject* target = go;
        if (!rest.empty()) {
            Transform* t = go->GetTransform().Find(rest);
            target = t ? t->GetGameObject() : nullptr;
        }
        if (!target) continue;
        if (target->ActiveInHierarchy()) return target;
        // Only the first inactive match is remembered, and it is returned only after the loop has
        // found no active one.
        if (!inactiveMatch) inactiveMatch = target;
    }
    return inactiveMatch;
}

bool UiDriver::IsOpen(const std::string& path) {
    GameObject* go = Find(path);
    return go && go->ActiveInHierarchy();
}

bool UiDriver::Click(const std::string& path, std::string& error) {
    GameObject* go = Find(path);
    EventSystem* es = Events();
    if (!es) {
        error = "no event system in the scene";
        return false;
    }
    // Find also returns inactive objects, so a hidden element reaches Tap or Why and gets a reason
    // instead of being reported as missing.
    if (!go || !es->Tap(go)) {
        error = Why(path, go);
        return false;
    }
    return true;
}

bool UiDriver::Select(const std::string& path, std::string& error) {
    GameObject* go = Find(path);
    EventSystem* es = Events();
    // The nearest control at or above the object takes the focus, so a path to a button's caption
    // selects the button.
    Selectable* s = go ? go->GetComponentInParent<Selectable>() : nullptr;
    if (!es || !s || !EventSystem::CanFocus(s)) {
        error = es ? Why(path, go) : "no event system in the scene";
        return false;
    }
    es->SetSelected(s);
    return true;
}

bool UiDriver::Submit(const std::string& path, std::string& error) {
    if (!Select(path, error)) return false;
    // Events() needs no null check here, because Select has just failed if there was no event
    // system.
    Events()->Submit();
    return true;
}

void UiDriver::Navigate(MoveDirection dir) {
    if (EventSystem* es = Events()) es->Navigate(dir);
}

void UiDriver::SubmitFocused() {
    if (EventSystem* es = Events()) es->Submit();
}

void UiDriver::Back() {
    if (EventSystem* es = Events()) es->RequestBack();
}

std::optional<std::string> UiDriver::ReadText(const std::string& path) {
    GameObject* go = Find(path);
    if (!go) return std::nullopt;
    // The input field is asked first because its child texts include the placeholder, which the
    // search below could return instead of the typed text.
    if (InputField* f = go->GetComponent<InputField>()) return f->GetText();
    if (Text* t = go->GetComponent<Text>()) return t->GetText();
    if (Text* t = go->GetComponentInChildren<Text>(true)) return t->GetText();
    return std::nullopt;
}

bool UiDriver::TextShown(const std::string& text, bool partial) {
    for (Canvas* c : Canvas::AllInDrawOrder())
        for (Text* t : c->GetComponentsInChildren<Text>()) {
            // Text that is disabled or faded to an alpha of 0.01 or less by its canvas groups does
            // not count as shown.
            if (!t->Enabled() || CanvasGroup::AlphaOf(t->GetGameObject()) <= 0.01f) continue;
            const std::string& s = t->GetText();
            if (partial ? s.find(text) != std::string::npos : s == text) return true;
        }
    return false;
}

std::string UiDriver::PathOf(const GameObject* object) {
    std::string path;
    // Walks from the object up to its root and puts each name in front, so "Play" becomes
    // "Buttons/Play" and then "MainMenu/Buttons/Play". A null object gives an empty path.
    for (const Transform* t = object ? &object->GetTransform() : nullptr; t; t = t->Parent())
        path = t->GetGameObject()->Name() + (path.empty() ? "" : "/" + path);
    return path;
}

std::string UiDriver::FocusedPath() {
    EventSystem* es = Events();
    return es && es->CurrentSelectedGameObject() ? PathOf(es->CurrentSelectedGameObject()) : "";
}

std::vector<std::string> UiDriver::UsableElements() {
    std::vector<std::string> out;
    for (Selectable* s : Selectable::All())
        if (s->IsInteractable() && EventSystem::InInputScope(s->GetGameObject())) out.push_back(PathOf(s->GetGameObject()));
    return out;
}

bool UiDriver::Type(const std::string& path, const std::string& text, std::string& error) {
    InputField* field = nullptr;
    if (!path.empty()) {
        GameObject* go = Find(path);
        field = go ? go->GetComponent<InputField>() : nullptr;
        if (!field) {
            error = go ? "\"" + path + "\" is not a text field" : "no element \"" + path + "\"";
            return false;
        }
    } else if (EventSystem* es = Events()) {
        // With nothing focused the cast yields null, which is reported the same way as a focused
        // control of another kind.
        field = dynamic_cast<InputField*>(es->CurrentSelected());
        if (!field) {
            error = "the focused element is not a text field";
            return false;
        }
    }
    // A null field here can only mean that the path was empty and there is no event system, since
    // the other failures have already returned.
    if (!field || !EventSystem::CanFocus(field)) {
        error = field ? Why(path.empty() ? PathOf(field->GetGameObject()) : path, field->GetGameObject())
                      : "no event system in the scene";
        return false;
    }
    field->BeginEdit();
    field->Insert(text);
    field->EndEdit(true);
    return true;
}

bool UiDriver::SetValue(const std::string& path, const std::string& value, std::string& error) {
    GameObject* go = Find(path);
    // The path must name the control itself. Unlike Select, this does not look upwards from a
    // child such as a label.
    Selectable* s = go ? go->GetComponent<Selectable>() : nullptr;
    if (!s || !EventSystem::CanFocus(s)) {
        error = Why(path, go);
        return false;
    }
    if (auto* t = dynamic_cast<Toggle*>(s)) {
        if (value != "on" && value != "off" && value != "true" && value != "false") {
            error = "a switch is set to on or off, not \"" + value + "\"";
            return false;
        }
        t->SetIsOn(value == "on" || value == "true");
        return true;
    }
    if (auto* sl = dynamic_cast<Slider*>(s)) {
        char* end = nullptr;
        const float v = std::strtof(value.c_str(), &end);
        // The whole string must be a number: "0.5" passes, while "0.5x" stops at the "x" and is
        // refused.
        if (value.empty() || *end != '\0') {
            error = "a slider is set to a number, not \"" + value + "\"";
            return false;
        }
        sl->SetValue(v);
        return true;
    }
    if (auto* d = dynamic_cast<Dropdown*>(s)) {
        const auto& options = d->Options();
        // Option texts are tried before indices. With the options "10" and "20", the value "10"
        // picks the first by its text, while "1" matches no text and picks the second by its
        // index.
        for (size_t i = 0; i < options.size(); ++i)
            if (options[i] == value) {
                d->SetValue(static_cast<int>(i));
                return true;
            }
        char* end = nullptr;
        const long i = std::strtol(value.c_str(), &end, 10);
        if (!value.empty() && *end == '\0' && i >= 0 && i < static_cast<long>(options.size())) {
            d->SetValue(static_cast<int>(i));
            return true;
        }
        error = "\"" + path + "\" has no option \"" + value + "\"";
        return false;
    }
    error = "\"" + path + "\" is not a switch, slider or drop-down";
    return false;
}

// Half a second gives 30 frames and up to 31 checks: one before each frame and one after the last,
// so a condition met by the final frame still counts. With zero seconds the condition is checked
// once and no frame runs.
bool UiDriver::RunUntil(World& world, const std::function<bool()>& done, float seconds) {
    const int frames = static_cast<int>(seconds * 60.0f + 0.5f);
    for (int i = 0; i <= frames; ++i) {
        if (done()) return true;
        if (i < frames) world.Frame(1.0f / 60.0f);
    }
    return false;
}
