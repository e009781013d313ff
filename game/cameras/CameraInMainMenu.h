#pragma once
// The camera rig of the main menu scene. In the menu it rests where the scene put it, blurred
// on desktop; while the car selection is open it glides to the showcase mount in front of the
// displayed car, the blur fades out, and a drag (mouse or one finger) spins the view about the
// rig's vertical axis with some momentum after release.
//
// Glide: the position moves toward the goal by at most ChangePositionSpeed m/s; the Euler
// angles blend toward the goal at ChangeRotationLerpSpeed per second (each component the short
// way round); the glide ends when the position arrives, wherever the angles are by then.
// Blur: strength 0..1 moves at ChangeBlurSpeed per second; iterations = default x strength
// (rounded), spread = default x strength; at strength 0 the effect is switched off.
// Spin: goal speed = drag delta x (pixels this frame) x 5 deg/s; the speed moves toward it by
// at most dt x RotateSensitivityInMenu x (5 while dragging, 1 after release).
#include <functional>

#include "engine/core/GameObject.h"
#include "engine/math/Vector.h"
#include "engine/render/Camera.h"
#include "game/config/Singleton.h"

class CameraInMainMenu : public Singleton<CameraInMainMenu> {
public:
    Ref<BlurEffect> CameraBlur;
    /// Showcase pose used while the car selection is open.
    Ref<GameObject> PositionInSelectCarMenu;
    float ChangePositionSpeed = 10.0f;     ///< m/s
    float ChangeRotationLerpSpeed = 5.0f;  ///< blend fraction per second
    float ChangeBlurSpeed = 0.5f;          ///< strength per second
    float RotateSensitivityInMenu = 5.0f;  ///< deg/s per second
    /// True when a pointer at this screen position is over an interface element: a press
    /// there is a click, not the start of a drag. Unset: never.
    std::function<bool(Vector2 screenPosition)> PointerOverInterface;

    /// Called with true when the car selection opens and false when it closes.
    void SetCarSelectMenu(bool value);

    bool InCarSelectMenu() const { return m_InCarSelectMenu; }
    bool IsGliding() const { return m_ChangePositionRoutine != 0; }
    float CurrentSpeedRotate() const { return m_CurrentSpeedRotate; }
    /// Blur strength now, 0..1.
    float BlurStrength() const { return m_BlurStrength; }
    const Vector3& DefaultPosition() const { return m_DefaultPosition; }

    void Update() override;
    void OnDisable() override;

protected:
    void AwakeSingleton() override;

private:
    Routine Glide(Vector3 position, Vector3 euler);
    Routine FadeBlur(bool on);
    void ApplyBlur();

    RoutineId m_ChangePositionRoutine = 0;
    RoutineId m_BlurRoutine = 0;
    Vector3 m_DefaultPosition;
    Vector3 m_DefaultRotation;
    bool m_InCarSelectMenu = false;
    float m_CurrentSpeedRotate = 0.0f;
    int m_DefaultBlurIterations = 0;
    float m_DefaultBlurSpread = 0.0f;
    float m_BlurStrength = 1.0f;
    bool m_ClickInEmptyPlace = false;
    Vector2 m_PrevMousePos;
};
