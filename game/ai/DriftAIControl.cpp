/*
 * Drives a car by switching between two modes on each fixed step. ForwardStep computes steering
 * and throttle from the route and watches for a stuck car; when it finds one it negates both
 * inputs, and BackOffStep repeats them unchanged until its time is up. Both modes share
 * m_ReverseTimer, so it is zeroed at every switch.
 */
#include "game/ai/DriftAIControl.h"

#include <cmath>

#include "engine/core/Time.h"
#include "engine/math/Mathf.h"
#include "game/vehicle/CarController.h"

CarController* DriftAIControl::Car() {
    if (!m_Car) m_Car = GetComponent<CarController>();
    return m_Car.Get();
}

void DriftAIControl::OnEnable() {
    CarController* car = Car();
    // Settings are taken once, so enabling the driver again keeps values set through SetAiConfig
    // in between. Without a car the next enable tries again.
    if (!m_ConfigTaken && car) {
        m_AiConfig = car->RegimeSettings().GetAiConfig();
        m_ConfigTaken = true;
    }
}

void DriftAIControl::FixedUpdate() {
    if (AiHooks::RaceIsStarted && !AiHooks::RaceIsStarted()) return;
    CarController* car = Car();
    if (!car) return;
    const float dt = Time::FixedDeltaTime();
    if (m_Reverse)
        BackOffStep(dt);
    else
        ForwardStep(dt, car->CurrentSpeed());
}

void DriftAIControl::ForwardStep(float dt, float v) {
    CarController* car = Car();
    WaypointCircuit* circuit = AiHooks::Circuit ? AiHooks::Circuit() : nullptr;
    if (!car || !circuit || !AiHooks::ProgressDistance) return;
    const AiConfig& k = m_AiConfig;
    const float s = v * 3.6f;
    const float p = AiHooks::ProgressDistance(*car);

    m_TargetPoint1 = circuit->GetRoutePoint(p + k.OffsetToFirstTargetPoint + k.SpeedFactorToFirstTargetPoint * v);
    m_TargetPoint2 = circuit->GetRoutePoint(p + k.OffsetToSecondTargetPoint + k.SpeedFactorToSecondTargetPoint * v);
    m_TargetPoint = (m_TargetPoint1.position + m_TargetPoint2.position) * 0.5f;

    const Vector3 local = car->GetTransform().InverseTransformPoint(m_TargetPoint);
    const float alpha = Vector3::Angle(Vector3::Forward(), local);
    const float beta = std::min(std::fabs(alpha), k.LookAngleSppedFactor);

    float targetSpeed;
    if (HasLimit()) {
        targetSpeed = m_SpeedLimit;
    } else {
        const float f = k.LookAngleSppedFactor > 0.0f ? 1.0f - beta / k.LookAngleSppedFactor : 1.0f;
        // With a look angle of 90, speeds of 50 to 140 and a point 30 degrees off, f is 0.67 and
        // the target 110.
        targetSpeed = Mathf::Clamp(k.MinSpeed + f * (k.MaxSpeed - k.MinSpeed), k.MinSpeed, k.MaxSpeed);
    }
    const float sensitivity = targetSpeed >= s ? k.AccelSensitivity : k.BrakeSensitivity;
    // Unless the zone asks for braking, the lower bound is 0 and a car that is too fast just
    // coasts.
    m_Vertical = Mathf::Clamp(sensitivity * (targetSpeed - s), m_NeedBrake ? -1.0f : 0.0f, 1.0f);

    // The fallback of 1 avoids dividing by zero below.
    const float maxSteer = car->MaxSteerAngle() > 0.0f ? car->MaxSteerAngle() : 1.0f;
    const float wanted = Mathf::Clamp(std::atan2(local.x, local.z) * Mathf::Rad2Deg / maxSteer, -1.0f, 1.0f);
    m_Horizontal = Mathf::MoveTowards(m_Horizontal, wanted, k.SetSteerAngleSensitivity * dt);

    car->UpdateControls(m_Horizontal, m_Vertical, false);

    // Stuck watch: throttle open and the car (nearly) standing.
    if (m_Vertical <= 0.1f || s >= 1.0f) {
        m_ReverseTimer = 0.0f;
    } else if (m_ReverseTimer < k.ReverceWaitTime) {
        m_ReverseTimer += dt;
    } else if (static_cast<float>(Time::GameTime()) - m_LastReverceTime > k.BetweenReverceTimeForReset) {
        // Opposite lock and reversed throttle, held for the whole back-off.
        m_Horizontal = -m_Horizontal;
        m_Vertical = -m_Vertical;
        m_Reverse = true;
        m_ReverseTimer = 0.0f;
    } else {
        m_Horizontal = 0.0f;
        m_Vertical = 0.0f;
        // Stuck again too soon after the last back-off, so the car is put back instead.
        car->ResetPosition();
        m_ReverseTimer = 0.0f;
    }
}

void DriftAIControl::BackOffStep(float dt) {
    CarController* car = Car();
    if (m_ReverseTimer < m_AiConfig.ReverceTime) {
        m_ReverseTimer += dt;
        car->UpdateControls(m_Horizontal, m_Vertical, false);
        return;
    }
    // Records the end of the back-off, from which the reset interval is measured.
    m_LastReverceTime = static_cast<float>(Time::GameTime());
    m_ReverseTimer = 0.0f;
    m_Reverse = false;
}
