/*
 * Start finds the car once among the parents. Update then overwrites the rotation each frame,
 * building it from the car's forward vector with its height removed and world up as the up axis.
 */
#include "game/vehicle/ProjectorStabilizationTransform.h"

#include "engine/core/Log.h"
#include "game/vehicle/CarController.h"

void ProjectorStabilizationTransform::Start() {
    Car = GetComponentInParent<CarController>();
    if (!Car) {
        Log::Error("CarController not found in parent");
        Destroy(GetGameObject());
    }
}

void ProjectorStabilizationTransform::Update() {
    CarController* car = Car.Get();
    if (!car) return;
    Vector3 f = car->GetTransform().Forward();
    Vector3 flat{f.x, 0.0f, f.z};
    if (flat.SqrMagnitude() < 1e-8f) return;  // nose straight up or down: keep the last heading
    GetTransform().SetRotation(Quaternion::LookRotation(flat, Vector3::Up()));
}
