#include "game/content/CarDriveTest.h"

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/core/World.h"
#include "engine/physics/Rigidbody.h"
#include "game/content/CarTestGround.h"
#include "game/vehicle/CarController.h"

void ScriptedCarDriver::FixedUpdate() {
    if (!Drive) return;
    if (auto* car = GetComponent<CarController>()) Drive(*car);
}

CarTestDrive::CarTestDrive(World& world, const std::string& carTemplate, const Vector3& position,
                           const Quaternion& rotation)
    : m_World(world) {
    // The test ground has no race controller, yet its cars drive.
    if (!CarHooks::InGameScene) CarHooks::InGameScene = [] { return true; };
    if (!SceneManager::GetSceneByName(CarTestGround::SceneName)) {
        CarTestGround::Register();
        SceneManager::LoadScene(CarTestGround::SceneName);
        m_World.StepFixed(1);
    }
    GameObject* go = Instantiate(carTemplate, position, rotation);
    if (!go) return;
    m_Car = go->GetComponent<CarController>();
    m_Driver = go->AddComponent<ScriptedCarDriver>();
    m_Driver->Drive = [this](CarController& car) { car.UpdateControls(m_H, m_V, m_Brake); };
}

CarTestDrive::~CarTestDrive() {
    if (m_Car) {
        Destroy(m_Car->GetGameObject());
        m_World.StepFixed(1);
    }
}

void CarTestDrive::SetControls(float horizontal, float vertical, bool handBrake) {
    m_H = horizontal;
    m_V = vertical;
    m_Brake = handBrake;
}

int CarTestDrive::Run(int steps, const std::function<bool()>& each) {
    int i = 0;
    while (i < steps) {
        m_World.StepFixed(1);
        ++i;
        ++m_Steps;
        if (each && !each()) break;
    }
    return i;
}

void CarTestDrive::Settle() {
    SetControls(0, 0, false);
    Run(50);
}

CarFigures MeasureCar(World& world, const std::string& carTemplate) {
    CarFigures f;
    {
        // 0-100 km/h and top speed on the long straight along +z.
        CarTestDrive d(world, carTemplate, {0, 0, -450});
        if (!d.Valid()) return f;
        d.Settle();
        d.SetControls(0, 1, false);
        float start = d.Time();
        d.Run(1500, [&] {
            if (f.ZeroTo100 < 0 && d.Car().SpeedInHour() >= 100.0f) f.ZeroTo100 = d.Time() - start;
            return f.ZeroTo100 < 0;
        });
        // Top speed: until it grows by less than 0.5 km/h in 3 s (at most 90 s of driving).
        float last = d.Car().SpeedInHour();
        for (int block = 0; block < 30; ++block) {
            d.Run(150);
            float now = d.Car().SpeedInHour();
            f.TopSpeed = std::max(f.TopSpeed, now);
            if (now - last < 0.5f) break;
            last = now;
        }
    }
    {
        // 100-0: accelerate past 100, then brake; distance from the 100 km/h crossing down.
        CarTestDrive d(world, carTemplate, {0, 0, -450});
        d.Settle();
        d.SetControls(0, 1, false);
        d.Run(2000, [&] { return d.Car().SpeedInHour() < 103.0f; });
        d.SetControls(0, -1, false);
        Vector3 from;
        bool counting = false;
        d.Run(1000, [&] {
            Vector3 p = d.Car().GetTransform().Position();
            if (!counting && d.Car().SpeedInHour() <= 100.0f) {
                counting = true;
                from = p;
            }
            if (counting && d.Car().CurrentSpeed() < 0.1f) {
                f.Braking100 = Vector3::Distance(from, p);
                return false;
            }
            return true;
        });
    }
    // Steady circles to the right at half, 0.7 and full lock: the speed is held at rising
    // targets (30, 40, ... km/h, lifting but never braking) and the best lateral acceleration
    // (speed × yaw rate) over the last second at each target counts. A target the car cannot
    // hold any more ends that circle: the tyres are saturated.
    for (float steer : {0.5f, 0.7f, 1.0f}) {
        CarTestDrive d(world, carTemplate, {0, 0, 2000});
        d.Settle();
        for (float target = 30.0f; target <= 150.0f; target += 10.0f) {
            float sum = 0.0f;
            int n = 0, step = 0;
            d.Run(250, [&] {
                CarController& car = d.Car();
                float v = car.SpeedInHour();
                float throttle = Mathf::Clamp((target - v) * 0.2f, 0.0f, 1.0f);
                d.SetControls(steer, throttle, false);
                if (++step > 200) {
                    sum += car.CurrentSpeed() * Mathf::Abs(car.RB()->AngularVelocity().y) / 9.81f;
                    ++n;
                }
                return true;
            });
            if (d.Car().SpeedInHour() < target - 8.0f) break;
            if (n > 0) f.LateralG = std::max(f.LateralG, sum / static_cast<float>(n));
        }
    }
    return f;
}
