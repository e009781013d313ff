/*
 * Switches the menu camera between its resting pose and a showcase pose, and lets a drag spin it
 * in the latter. SetCarSelectMenu is the entry point: it cancels running routines and starts a
 * glide and, where blur exists, a fade, both continuing from the current state. The routine ids
 * double as state, since a nonzero glide id keeps Update from reading input. AwakeSingleton must
 * run first because it records the defaults that both routines return to.
 */
#include "game/cameras/CameraInMainMenu.h"

#include <cmath>

#include "engine/core/Application.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/math/Mathf.h"

namespace {

// The engine's approximate vector comparison: closer than 1e-5 m.
bool SamePosition(const Vector3& a, const Vector3& b) { return (a - b).SqrMagnitude() < 1e-10f; }

// Each component goes the short way round: from 350 to 10 degrees the difference is +20, so t =
// 0.5 gives 360, not 180.
Vector3 BlendAngles(const Vector3& from, const Vector3& to, float t) {
    t = Mathf::Clamp01(t);
    return {from.x + Mathf::DeltaAngle(from.x, to.x) * t, from.y + Mathf::DeltaAngle(from.y, to.y) * t,
            from.z + Mathf::DeltaAngle(from.z, to.z) * t};
}

}  // namespace

void CameraInMainMenu::AwakeSingleton() {
    m_DefaultPosition = GetTransform().Position();
    m_DefaultRotation = GetTransform().EulerAngles();
    BlurEffect* blur = CameraBlur.Get();
    if (!blur) return;
    if (Application::IsMobilePlatform()) {
        blur->SetEnabled(false);
        CameraBlur.Reset();  // for good: phones never blur
        return;
    }
    m_DefaultBlurIterations = blur->Iterations;
    m_DefaultBlurSpread = blur->Spread;
    // Strength starts at what is on screen, so the first fade begins from the right end.
    m_BlurStrength = blur->Enabled() ? 1.0f : 0.0f;
}

void CameraInMainMenu::SetCarSelectMenu(bool value) {
    m_InCarSelectMenu = value;
    StopAllRoutines();
    // A stopped routine never reaches the line that clears its own id, so the ids are cleared
    // here.
    m_ChangePositionRoutine = m_BlurRoutine = 0;
    Vector3 position = m_DefaultPosition, euler = m_DefaultRotation;
    if (value && PositionInSelectCarMenu) {
        position = PositionInSelectCarMenu->GetTransform().Position();
        euler = PositionInSelectCarMenu->GetTransform().EulerAngles();
    }
    m_ChangePositionRoutine = StartRoutine(Glide(position, euler));
    if (CameraBlur) m_BlurRoutine = StartRoutine(FadeBlur(!value));
}

Routine CameraInMainMenu::Glide(Vector3 position, Vector3 euler) {
    Transform& t = GetTransform();
    while (!SamePosition(t.Position(), position)) {
        const float dt = Time::DeltaTime();
        t.SetPosition(Vector3::MoveTowards(t.Position(), position, dt * ChangePositionSpeed));
        t.SetEulerAngles(BlendAngles(t.EulerAngles(), euler, dt * ChangeRotationLerpSpeed));
        co_await WaitForNextFrame();
    }
    m_ChangePositionRoutine = 0;
}

void CameraInMainMenu::ApplyBlur() {
    BlurEffect* blur = CameraBlur.Get();
    if (!blur) return;
    // Iterations are whole numbers and change in steps, while the spread shrinks smoothly. A
    // default of 3 at strength 0.5 gives 1.5, rounded to 2.
    blur->Iterations = static_cast<int>(std::nearbyint(static_cast<float>(m_DefaultBlurIterations) * m_BlurStrength));
    blur->Spread = m_DefaultBlurSpread * m_BlurStrength;
}

// The effect is enabled before fading in and disabled only after fading out, so the whole ramp is
// visible. At the default speed of 0.5 a full fade takes 2 s.
Routine CameraInMainMenu::FadeBlur(bool on) {
    const float goal = on ? 1.0f : 0.0f;
    if (on) {
        if (BlurEffect* blur = CameraBlur.Get()) blur->SetEnabled(true);
    }
    while (!Mathf::Approximately(m_BlurStrength, goal)) {
        m_BlurStrength = Mathf::MoveTowards(m_BlurStrength, goal, Time::DeltaTime() * ChangeBlurSpeed);
        ApplyBlur();
        co_await WaitForNextFrame();
    }
    m_BlurStrength = goal;
    ApplyBlur();
    if (!on)
        if (BlurEffect* blur = CameraBlur.Get()) blur->SetEnabled(false);
    m_BlurRoutine = 0;
}

void CameraInMainMenu::Update() {
    if (!m_InCarSelectMenu || m_ChangePositionRoutine != 0) return;
    Vector2 pointer = Input::MousePosition();
    const int touches = Input::TouchCount();
    if (touches > 0) pointer = Input::GetTouch(0).position;
    const bool mouseDown = Input::GetMouseButtonDown(0);
    const bool touchDown = touches > 0 && Input::GetTouch(0).phase == TouchPhase::Began;
    const bool oneFinger = !Application::IsMobilePlatform() || touches <= 1;
    // Only the press itself is tested against the interface; a drag that began on empty space goes
    // on even if the pointer later crosses a button.
    if ((mouseDown || touchDown) && oneFinger && !(PointerOverInterface && PointerOverInterface(pointer))) {
        m_ClickInEmptyPlace = true;
        // Makes this frame's delta zero. Otherwise a finger landing far from the previous pointer
        // position would count as a huge drag.
        m_PrevMousePos = pointer;
    }
    if (touches == 0 && !Input::GetMouseButton(0)) m_ClickInEmptyPlace = false;

    const Vector2 delta = pointer - m_PrevMousePos;
    m_PrevMousePos = pointer;
    const float dt = Time::DeltaTime();
    const float goal = m_ClickInEmptyPlace ? delta.x * 5.0f : 0.0f;
    // A 10 pixel drag sets a goal of 50 deg/s, approached at 25 deg/s per second with the default
    // sensitivity. After release the rate is 5, so a spin of 10 deg/s takes 2 s to stop.
    m_CurrentSpeedRotate = Mathf::MoveTowards(m_CurrentSpeedRotate, goal,
                                              dt * RotateSensitivityInMenu * (m_ClickInEmptyPlace ? 5.0f : 1.0f));
    Transform& t = GetTransform();
    t.SetRotation(t.Rotation() * Quaternion::AngleAxis(m_CurrentSpeedRotate * dt, Vector3::Up()));
}

void CameraInMainMenu::OnDisable() {
    StopAllRoutines();
    // A leftover glide id would make Update ignore drags after the object is enabled again.
    m_ChangePositionRoutine = m_BlurRoutine = 0;
}
