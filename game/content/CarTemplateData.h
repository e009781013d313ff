#pragma once
// The "car" object of a car file (content/cars/<Asset>.json, see docs/cars.md), read into
// plain data. Lengths in metres in the car root's local space (origin on the ground under the
// middle of the car, +z forward), masses in kg.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/math/Vector.h"
#include "game/vehicle/CarConfig.h"

class GameObject;

struct CarWheelLayout {
    float FrontZ = 1.3f, RearZ = -1.3f;  ///< axle positions
    float HalfTrack = 0.8f;              ///< wheel centre distance from the middle (x)
    float MountY = 0.53f;                ///< top of the suspension travel above the ground
    float Radius = 0.33f;
    float Mass = 20.0f;
    float SuspensionDistance = 0.2f;
    float Spring = 35000.0f;             ///< N/m
    float Damper = 4500.0f;              ///< N·s/m
    float TargetPosition = 0.5f;         ///< 0 extended .. 1 compressed
    float ForceAppPointDistance = 0.1f;
    float DampingRate = 0.25f;
    float SlipForGenerateParticle = 0.4f;
};

struct CarTemplateData {
    ::CarConfig Config;
    float Mass = 1200.0f;
    /// Linear drag of the body (air and rolling resistance): v *= 1 / (1 + Drag × dt).
    float Drag = 0.0f;
    Vector3 BodyCenter{0.0f, 0.8f, 0.0f};
    Vector3 BodySize{1.8f, 0.8f, 4.2f};
    Vector3 CenterOfMass{0.0f, 0.45f, 0.0f};
    CarWheelLayout Wheels;
    std::vector<Vector3> Exhausts;
};

/// Reads `car` (the raw "car" object of `file`); faults are appended as
/// "<file>: car.<field>: <reason>". True when there was none.
bool ReadCarTemplateData(const std::string& file, const nlohmann::json& car, CarTemplateData& out,
                         std::vector<std::string>& errors);

/// Builds a drivable car under `root` (Rigidbody, body collider, COM marker, four wheels with
/// WheelCollider + ZR_WheelCollider and visible wheel objects, exhaust points, CarController).
void BuildCar(GameObject& root, const CarTemplateData& data);
