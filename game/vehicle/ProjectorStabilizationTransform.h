#pragma once
// Keeps a ground projector (the car's shadow blob) level: it follows the car's heading but
// never pitches or rolls. Outside a car it logs "CarController not found in parent" and
// destroys its object.
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

class CarController;

class ProjectorStabilizationTransform : public Component {
public:
    Ref<CarController> Car;  ///< found among the parents when first active
    void Start() override;
    void Update() override;
};
