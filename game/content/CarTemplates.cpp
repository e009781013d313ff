/*
 * Turns the car presets into templates that can be instantiated by name. RegisterCarTemplates
 * reads each preset's raw data once and registers two builders that keep their own copy of it, one
 * for the drivable car and one for the showroom model. Both run BuildCar, which assembles the
 * objects and components under the given root. Registration therefore has to happen before a car
 * is created by its template name.
 */
#include "game/content/CarTemplates.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Templates.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/WheelCollider.h"
#include "game/config/B.h"
#include "game/config/ContentReader.h"
#include "game/config/Resources.h"
#include "game/content/CarTemplateData.h"
#include "game/vehicle/CarController.h"
#include "game/vehicle/ZR_WheelCollider.h"

using nlohmann::json;

void BuildCar(GameObject& root, const CarTemplateData& data) {
    Transform* rt = &root.GetTransform();
    auto* rb = root.AddComponent<Rigidbody>();
    rb->SetMass(data.Mass);
    rb->SetDrag(data.Drag);

    // The body's collider sits on the root (centre offset); "Body" is the object the render
    // side hangs the body mesh on and the visibility test looks at.
    auto* box = root.AddComponent<BoxCollider>();
    // The same centre is used for the "Body" child below, so the mesh and the collision box stay
    // aligned.
    box->SetCenter(data.BodyCenter);
    box->SetSize(data.BodySize);
    box->SetFriction(0.3f);
    GameObject* body = GameObject::Create("Body", rt);
    body->GetTransform().SetLocalPosition(data.BodyCenter);

    GameObject* com = GameObject::Create("COM", rt);
    com->GetTransform().SetLocalPosition(data.CenterOfMass);

    auto* car = root.AddComponent<CarController>();
    car->CarConfig = data.Config;
    car->COM = com;
    car->BaseView = body;

    static const char* kNames[4] = {"FL", "FR", "RL", "RR"};
    // Same order as kNames, and the position formulas below rely on it: even indices are left, the
    // first two are front. Index 2 is thus RL, by default at x = -0.8, z = -1.3. The pointers lead
    // into the controller, so writing through them fills its wheel fields.
    Wheel* wheels[4] = {&car->FrontLeftWheel, &car->FrontRightWheel, &car->RearLeftWheel, &car->RearRightWheel};
    const CarWheelLayout& l = data.Wheels;
    for (int i = 0; i < 4; ++i) {
        float x = (i % 2 == 0) ? -l.HalfTrack : l.HalfTrack;
        float z = i < 2 ? l.FrontZ : l.RearZ;
        GameObject* w = GameObject::Create(std::string("Wheel_") + kNames[i], rt);
        w->GetTransform().SetLocalPosition({x, l.MountY, z});
        auto* wc = w->AddComponent<WheelCollider>();
        wc->SetRadius(l.Radius);
        wc->SetMass(l.Mass);
        wc->SetSuspensionDistance(l.SuspensionDistance);
        wc->SetSuspensionSpring(JointSpring{l.Spring, l.Damper, l.TargetPosition});
        wc->SetForceAppPointDistance(l.ForceAppPointDistance);
        wc->SetWheelDampingRate(l.DampingRate);
        w->AddComponent<ZR_Physics::ZR_WheelCollider>()->CheckFirstEnable();

        GameObject* view = GameObject::Create(std::string("WheelView_") + kNames[i], rt);
        // Places the visible wheel at its rest height, below the mount by the unused part of the
        // travel: 0.53 - 0.2 × (1 - 0.5) = 0.43 m by default. A target of 1 puts it at the mount
        // itself.
        view->GetTransform().SetLocalPosition({x, l.MountY - l.SuspensionDistance * (1.0f - l.TargetPosition), z});
        wheels[i]->PhysicsWheel = wc;
        wheels[i]->WheelView = view;
        wheels[i]->SlipForGenerateParticle = l.SlipForGenerateParticle;
    }
    for (size_t i = 0; i < data.Exhausts.size(); ++i) {
        GameObject* e = GameObject::Create("Exhaust_" + std::to_string(i), rt);
        e->GetTransform().SetLocalPosition(data.Exhausts[i]);
        car->ExhaustPoints.push_back(e);
    }
}

// A faulty car is skipped while the others are still registered, so a false result does not mean
// that no templates exist.
bool RegisterCarTemplates(std::string& error) {
    std::vector<std::string> errors;
    for (GameBalance::CarPreset* preset : GameBalance::Resources::FindAll<GameBalance::CarPreset>()) {
        CarTemplateData data;
        if (!ReadCarTemplateData(preset->SourceFile(), preset->TemplateData(), data, errors)) continue;
        preset->SetTemplateFigures(data.Config.MaxMotorTorque, data.Config.MaxSteerAngle, data.Mass);
        // Captured by value, because data ends with this loop pass while the builder runs later.
        Templates::Register(preset->CarPrefab(), [data](GameObject& root) { BuildCar(root, data); });
        // The showroom model: the same car, held still; its controller stays off.
        Templates::Register(preset->CarPrefabForSelectMenu(), [data](GameObject& root) {
            // Must come first: the next two lines use the Rigidbody and CarController that it
            // adds.
            BuildCar(root, data);
            root.GetComponent<Rigidbody>()->SetIsKinematic(true);
            root.GetComponent<CarController>()->SetEnabled(false);
        });
    }
    // Old text is dropped, so error is empty on success; otherwise it holds the faults separated
    // by newlines, with none at the end.
    error.clear();
    for (size_t i = 0; i < errors.size(); ++i) error += (i ? "\n" : "") + errors[i];
    return errors.empty();
}
