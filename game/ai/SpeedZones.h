#pragma once
// Trigger volumes on a track that steer the computer drivers.
//
// LimitSpeedTriggerZone: while a car is inside, its computer driver aims at LimitSpeed (km/h)
// instead of the curvature-based target, and may brake when NeedBrake is set.
// AdjustSpeedTrigger: the first thing to enter it switches from one set of objects (typically a
// group of speed-limit zones) to another, once: speedTriggerEnable is activated and
// speedTriggerDisable deactivated while the latter is active.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

class LimitSpeedTriggerZone : public Component {
public:
    float LimitSpeed() const { return m_LimitSpeed; }
    bool NeedBrake() const { return m_NeedBrake; }

    float m_LimitSpeed = 50.0f;  ///< km/h
    bool m_NeedBrake = false;
};

class AdjustSpeedTrigger : public Component {
public:
    Ref<GameObject> speedTriggerEnable;
    Ref<GameObject> speedTriggerDisable;

    void OnTriggerEnter(Collider& other) override;
};
