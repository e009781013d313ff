#pragma once
// Driving a car on the test ground by script, and the four figures of racer --drive-test.
// Every measurement loads "DriveTestGround" into the current World, creates the car from its
// template, drives it with fixed-step control and destroys it again.
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/math/Quaternion.h"

class CarController;
class World;

/// Calls Drive once per fixed step before the car's own step (a control source for tests).
class ScriptedCarDriver final : public Component {
public:
    std::function<void(CarController&)> Drive;
    int ExecutionOrder() const override { return -200; }
    void FixedUpdate() override;
};

/// A car on the test ground, driven by a script in fixed steps of 0.02 s.
class CarTestDrive {
public:
    /// Loads the test ground (once per world) and instantiates `carTemplate` at the pose.
    CarTestDrive(World& world, const std::string& carTemplate, const Vector3& position = {0, 0, 0},
                 const Quaternion& rotation = Quaternion::Identity());
    ~CarTestDrive();
    CarTestDrive(const CarTestDrive&) = delete;
    CarTestDrive& operator=(const CarTestDrive&) = delete;

    bool Valid() const { return m_Car != nullptr; }
    CarController& Car() { return *m_Car; }
    /// The controls given to the car each step until changed.
    void SetControls(float horizontal, float vertical, bool handBrake);
    /// Runs `steps` fixed steps; `each` (optional) runs after every step and may stop early by
    /// returning false. Returns the steps run.
    int Run(int steps, const std::function<bool()>& each = nullptr);
    /// Seconds of fixed steps run so far.
    float Time() const { return static_cast<float>(m_Steps) * 0.02f; }
    /// Lets the car settle on its wheels (1 s, no input).
    void Settle();

private:
    World& m_World;
    CarController* m_Car = nullptr;
    ScriptedCarDriver* m_Driver = nullptr;
    float m_H = 0, m_V = 0;
    bool m_Brake = false;
    long m_Steps = 0;
};

struct CarFigures {
    float ZeroTo100 = -1.0f;     ///< s; -1 when 100 km/h was not reached within 30 s
    float TopSpeed = 0.0f;       ///< km/h
    float Braking100 = -1.0f;    ///< m from 100 km/h to a stop
    float LateralG = 0.0f;       ///< steady-circle lateral acceleration (g)
};

/// Drives the car template through the four tests on the test ground of `world`.
CarFigures MeasureCar(World& world, const std::string& carTemplate);
