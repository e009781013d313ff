#pragma once
// A plain chase view behind the player's car for race scenes that bring no camera of their own
// (a race must never show a black window). It stands down, with its camera switched off, as long
// as any other enabled camera exists.
#include "engine/core/Component.h"
#include "engine/math/Vector.h"

class Camera;

class FallbackCamera : public Component {
public:
    float Distance = 8.0f;  ///< m behind the car
    float Height = 3.0f;    ///< m above the car's origin
    float Lag = 10.0f;      ///< follow rate, 1/s

    void Awake() override;
    void LateUpdate() override;

private:
    Camera* m_Camera = nullptr;
    bool m_Placed = false;
};
