/*
 * Turns device state into named actions, smoothed axes and the static Input queries. Each frame
 * BeginFrame has the backend fill m_State and then moves the two keyboard axes towards the keys
 * held; queries read the result. The backend may be SDL, a script or a recorder wrapped around
 * another backend, and the code above it does not change. The static functions look up the current
 * world's InputSystem on every call and give a neutral value when there is none.
 */
#include "engine/input/Input.h"

#include <cmath>

#include "engine/core/PlayerPrefs.h"
#include "engine/core/Time.h"
#include "engine/input/InputRecorder.h"
#include "engine/input/ScriptedInput.h"
#include "engine/input/SdlInput.h"
#include "engine/math/Mathf.h"

namespace {

constexpr float kStickDeadZone = 0.19f;

// Rescales a stick value so that it starts from 0 at the edge of the dead zone.
float ApplyDeadZone(float v) {
    float a = std::fabs(v);
    if (a <= kStickDeadZone) return 0.0f;
    // Subtracting the edge avoids a jump from 0 to 0.19 as the stick leaves the zone: 0.595 gives
    // 0.405 / 0.81 = 0.5, and full deflection still gives 1. The sign is put back at the end.
    return std::copysign((a - kStickDeadZone) / (1.0f - kStickDeadZone), v);
}

// A tie returns the first argument, so where keys are passed first they win over an equal
// controller value.
float LargerMagnitude(float a, float b) { return std::fabs(b) > std::fabs(a) ? b : a; }

}  // namespace

InputSystem::InputSystem(std::unique_ptr<IInputBackend> backend) : m_Backend(std::move(backend)) {
    m_Bindings.Load();
}

InputSystem::~InputSystem() = default;

// Exists() is asked first because World::Current() dereferences its pointer unchecked.
InputSystem* InputSystem::Current() { return World::Exists() ? World::Current().GetSystem<InputSystem>() : nullptr; }

void InputSystem::SetBackend(std::unique_ptr<IInputBackend> backend) {
    // Releases what the old device held down; the new backend knows nothing of those keys and
    // might not report their release.
    m_State.ReleaseAll();
    m_Backend = std::move(backend);
}

void InputSystem::Shutdown() { m_Backend.reset(); }

// Opposite keys held together cancel out to 0.
float InputSystem::KeyDirection(std::string_view negative, std::string_view positive) const {
    float d = 0.0f;
    if (Action(negative, &PressState::held)) d -= 1.0f;
    if (Action(positive, &PressState::held)) d += 1.0f;
    return d;
}

// The strongest controller wins, with its sign kept. Vertical is the right trigger minus the left,
// so 1.0 against 0.25 gives 0.75; the dead zone applies only to the stick.
float InputSystem::ControllerValue(bool horizontal) const {
    float best = 0.0f;
    for (int i = 0; i < m_State.ControllerCount(); ++i) {
        const auto& axes = m_State.Controller(i)->axes;
        float v = horizontal ? ApplyDeadZone(axes[static_cast<size_t>(ControllerAxis::LeftX)])
                             : axes[static_cast<size_t>(ControllerAxis::RightTrigger)] -
                                   axes[static_cast<size_t>(ControllerAxis::LeftTrigger)];
        best = LargerMagnitude(best, v);
    }
    return best;
}

// Ramps a key axis so that a digital key feels gradual. Without a target the value falls back at
// the gravity rate, otherwise it climbs at the sensitivity rate.
float InputSystem::Step(float value, float target, float dt) const {
    if (target == 0.0f) return Mathf::MoveTowards(value, 0.0f, m_Ramp.gravity * dt);
    // Snap drops the old value when the direction reverses: from 0.6 towards -1 with sensitivity 3
    // and dt 0.1, the result is -0.3 instead of 0.3.
    if (m_Ramp.snap && value != 0.0f && (value > 0.0f) != (target > 0.0f)) value = 0.0f;
    return Mathf::MoveTowards(value, target, m_Ramp.sensitivity * dt);
}

void InputSystem::BeginFrame() {
    m_State.BeginFrame();
    if (m_Backend) m_Backend->Poll(m_State, Time::RealTime());
    // Unscaled time: the menus of a paused race are driven by the same axes.
    float dt = Time::UnscaledDeltaTime();
    // Stepped after the poll, so the axes respond to keys pressed in this very frame.
    m_Horizontal = Step(m_Horizontal, KeyDirection("SteerLeft", "SteerRight"), dt);
    m_Vertical = Step(m_Vertical, KeyDirection("Reverse", "Throttle"), dt);
}

// Keys arrive ramped and controllers directly, and the larger deflection wins: 0.4 from keys and
// -0.7 from the stick gives -0.7. Any other name is treated as an action and yields 0 or 1.
float InputSystem::Axis(std::string_view name) const {
    if (name == "Horizontal") return Mathf::Clamp(LargerMagnitude(m_Horizontal, ControllerValue(true)), -1.0f, 1.0f);
    if (name == "Vertical") return Mathf::Clamp(LargerMagnitude(m_Vertical, ControllerValue(false)), -1.0f, 1.0f);
    return Action(name, &PressState::held) ? 1.0f : 0.0f;
}

// Skips the ramp and keeps only the sign, so a stick at 0.3 reads as 1. Having no dead zone, a
// trigger counts from its slightest pull.
float InputSystem::AxisRaw(std::string_view name) const {
    auto raw = [](float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); };
    if (name == "Horizontal")
        return raw(LargerMagnitude(KeyDirection("SteerLeft", "SteerRight"), ControllerValue(true)));
    if (name == "Vertical") return raw(LargerMagnitude(KeyDirection("Reverse", "Throttle"), ControllerValue(false)));
    return Action(name, &PressState::held) ? 1.0f : 0.0f;
}

// The member pointer selects held, down or up, so one lookup serves all three queries. One
// matching key, or one button on any controller, is enough; an unknown action gives false.
bool InputSystem::Action(std::string_view action, bool PressState::*field) const {
    const InputBinding* b = m_Bindings.Find(action);
    if (!b) return false;
    for (KeyCode k : b->keys)
        if (m_State.Key(k).*field) return true;
    for (int i = 0; i < m_State.ControllerCount(); ++i)
        for (ControllerButton btn : b->buttons)
            if (m_State.Controller(i)->buttons[static_cast<size_t>(btn)].*field) return true;
    return false;
}

// ---- Input ----------------------------------------------------------------------------------

InputSystem& Input::Install(World& world, std::unique_ptr<IInputBackend> backend) {
    // An existing system is reused and only its backend replaced, so its bindings and any
    // references to it survive.
    if (auto* s = world.GetSystem<InputSystem>()) {
        s->SetBackend(std::move(backend));
        return *s;
    }
    auto system = std::make_unique<InputSystem>(std::move(backend));
    // Taken before the move; it stays valid because moving the unique_ptr does not move the system
    // itself.
    InputSystem& ref = *system;
    world.AddSystem(std::move(system), InputSystem::kSystemOrder);
    return ref;
}

bool Input::InstallForApp(World& world, bool headless, const std::string& scriptFile, std::string& error) {
    // A script takes precedence over headless mode. If it fails to load, the function returns
    // before installing anything.
    if (!scriptFile.empty()) {
        auto script = std::make_unique<ScriptedInput>();
        if (!script->LoadReplay(scriptFile, error)) return false;
        Install(world, std::move(script));
        return true;
    }
    if (headless) {
        // A scripted backend with no replay loaded, so no real device is opened.
        Install(world, std::make_unique<ScriptedInput>());
        return true;
    }
    Install(world, std::make_unique<SdlInput>());
    return true;
}

bool Input::UseScript(const std::string& path, std::string& error) {
    if (!World::Exists()) {
        error = "no world to play the input script in";
        return false;
    }
    auto script = std::make_unique<ScriptedInput>();
    // Loaded before the install, so a bad script leaves the current backend in place.
    if (!script->LoadReplay(path, error)) return false;
    Install(World::Current(), std::move(script));
    return true;
}

bool Input::RecordTo(const std::string& path, std::string& error) {
    InputSystem* s = InputSystem::Current();
    if (!s) {
        error = "no input system to record";
        return false;
    }
    // Created without an inner backend because opening the file can fail; the system gives up its
    // devices only after that has succeeded.
    auto recorder = std::make_unique<InputRecorder>(nullptr);
    if (!recorder->Open(path, error)) return false;  // the devices stay as they were
    // The recorder takes ownership of the old backend and then becomes the system's backend
    // itself, so later polls go through it.
    recorder->SetInner(s->TakeBackend());
    s->AdoptBackend(std::move(recorder));
    return true;
}

namespace {
template <class F, class R>
R WithState(F&& f, R neutral) {
    // The neutral value also fixes the return type, so it must be written in the type the caller
    // returns, such as 0.0f for a float.
    InputSystem* s = InputSystem::Current();
    return s ? f(*s) : neutral;
}
}  // namespace

float Input::GetAxis(std::string_view name) {
    return WithState([&](InputSystem& s) { return s.Axis(name); }, 0.0f);
}
float Input::GetAxisRaw(std::string_view name) {
    return WithState([&](InputSystem& s) { return s.AxisRaw(name); }, 0.0f);
}
bool Input::GetButton(std::string_view a) {
    return WithState([&](InputSystem& s) { return s.Action(a, &PressState::held); }, false);
}
bool Input::GetButtonDown(std::string_view a) {
    return WithState([&](InputSystem& s) { return s.Action(a, &PressState::down); }, false);
}
bool Input::GetButtonUp(std::string_view a) {
    return WithState([&](InputSystem& s) { return s.Action(a, &PressState::up); }, false);
}
// Key queries read the device state directly and ignore the action bindings.
bool Input::GetKey(KeyCode k) {
    return WithState([&](InputSystem& s) { return s.State().Key(k).held; }, false);
}
bool Input::GetKeyDown(KeyCode k) {
    return WithState([&](InputSystem& s) { return s.State().Key(k).down; }, false);
}
bool Input::GetKeyUp(KeyCode k) {
    return WithState([&](InputSystem& s) { return s.State().Key(k).up; }, false);
}
bool Input::AnyKey() {
    return WithState([&](InputSystem& s) { return s.State().AnyKeyHeld(); }, false);
}
bool Input::AnyKeyDown() {
    return WithState([&](InputSystem& s) { return s.State().AnyKeyDown(); }, false);
}
int Input::ControllerCount() {
    return WithState([&](InputSystem& s) { return s.State().ControllerCount(); }, 0);
}

namespace {
template <class F>
auto WithController(int slot, F&& f, decltype(f(std::declval<const ControllerState&>())) neutral) {
    InputSystem* s = InputSystem::Current();
    // Both a missing system and an empty slot end in a null pointer, so the caller's neutral value
    // covers the two cases.
    const ControllerState* c = s ? s->State().Controller(slot) : nullptr;
    return c ? f(*c) : neutral;
}
size_t Idx(ControllerButton b) {
    int i = static_cast<int>(b);
    // Falls back to index 0 to stay inside the array. Callers must test ValidButton first, or an
    // invalid button would report the state of button 0.
    return i >= 0 && i < static_cast<int>(ControllerButton::Count) ? static_cast<size_t>(i) : 0;
}
bool ValidButton(ControllerButton b) {
    return static_cast<int>(b) >= 0 && static_cast<int>(b) < static_cast<int>(ControllerButton::Count);
}
}  // namespace

bool Input::GetControllerButton(ControllerButton b, int slot) {
    return ValidButton(b) && WithController(slot, [&](const ControllerState& c) { return c.buttons[Idx(b)].held; }, false);
}
bool Input::GetControllerButtonDown(ControllerButton b, int slot) {
    return ValidButton(b) && WithController(slot, [&](const ControllerState& c) { return c.buttons[Idx(b)].down; }, false);
}
bool Input::GetControllerButtonUp(ControllerButton b, int slot) {
    return ValidButton(b) && WithController(slot, [&](const ControllerState& c) { return c.buttons[Idx(b)].up; }, false);
}
float Input::GetControllerAxis(ControllerAxis axis, int slot) {
    int i = static_cast<int>(axis);
    // The range check protects the array index. The value is returned as stored, without the dead
    // zone that GetAxis applies to the stick.
    if (i < 0 || i >= static_cast<int>(ControllerAxis::Count)) return 0.0f;
    return WithController(slot, [&](const ControllerState& c) { return c.axes[static_cast<size_t>(i)]; }, 0.0f);
}

Vector2 Input::MousePosition() {
    return WithState([&](InputSystem& s) { return s.State().MousePosition(); }, Vector2());
}
Vector2 Input::MouseScrollDelta() {
    return WithState([&](InputSystem& s) { return s.State().MouseScrollDelta(); }, Vector2());
}
std::string Input::InputString() {
    return WithState([&](InputSystem& s) { return s.State().TextInput(); }, std::string());
}
bool Input::GetMouseButton(int b) {
    return WithState([&](InputSystem& s) { return s.State().MouseButton(b).held; }, false);
}
bool Input::GetMouseButtonDown(int b) {
    return WithState([&](InputSystem& s) { return s.State().MouseButton(b).down; }, false);
}
bool Input::GetMouseButtonUp(int b) {
    return WithState([&](InputSystem& s) { return s.State().MouseButton(b).up; }, false);
}
int Input::TouchCount() {
    return WithState([&](InputSystem& s) { return static_cast<int>(s.State().Touches().size()); }, 0);
}
Touch Input::GetTouch(int index) {
    return WithState(
        [&](InputSystem& s) {
            const auto& t = s.State().Touches();
            // An index outside 0 to TouchCount() - 1 gives a default Touch. The result is a copy,
            // so it does not change when the next frame is polled.
            return index >= 0 && index < static_cast<int>(t.size()) ? t[static_cast<size_t>(index)] : Touch{};
        },
        Touch{});
}
Vector3 Input::Acceleration() {
    return WithState([&](InputSystem& s) { return s.State().Acceleration(); }, Vector3());
}
bool Input::HasAccelerometer() {
    return WithState([&](InputSystem& s) { return s.State().HasAccelerometer(); }, false);
}

bool Input::Rebind(std::string_view action, InputBinding binding) {
    InputSystem* s = InputSystem::Current();
    // The binding is stored only once Set has accepted it, so a refused one leaves the saved
    // settings alone.
    if (!s || !s->Bindings().Set(action, std::move(binding))) return false;
    s->Bindings().Store(action);
    return true;
}

bool Input::ResetBinding(std::string_view action) {
    InputSystem* s = InputSystem::Current();
    // The default takes effect at once in memory; the saved entry is removed only if that worked.
    // With the entry gone, the player's old choice is no longer there to be loaded.
    if (!s || !s->Bindings().Set(action, InputBindings::Default(action))) return false;
    PlayerPrefs::DeleteKey(std::string(InputBindings::kPrefPrefix) + std::string(action));
    PlayerPrefs::Save();
    return true;
}
