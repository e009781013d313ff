#pragma once
// What the player sees of the game: low-poly car models, the dressed track (road with markings,
// kerbs, grass or sand, barriers, scenery), the sun and sky. Everything is built in code with
// engine/render's MeshBuilder and works with the null renderer too (headless runs still get
// renderers, so "is this car on screen" has an answer).
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "engine/core/GameObject.h"
#include "engine/math/Color.h"

struct TrackLayout;
struct TrackGeometry;

/// Body shapes of the car models.
enum class CarBodyStyle { Sedan, Sport, Hatch, Muscle, Pickup };

/// How a car model looks beyond its collider geometry: from the car file's optional
/// "car.look" object (docs/rendering.md).
struct CarLook {
    CarBodyStyle Style = CarBodyStyle::Sedan;
    bool Spoiler = false;
    Color Paint{0.75f, 0.1f, 0.1f, 1.0f};  ///< until the car is painted through SetColor
    float TyreWidth = 0.24f;                ///< m
};

/// The parts DressCar made, for the effects (body roll, paint, level ground shadow).
struct CarVisualParts {
    GameObject* Body = nullptr;       ///< "Body": the painted renderer, rolled by the body tilt
    GameObject* Projector = nullptr;  ///< "ShadowBlob": the dark disc under the car
};

/// Reads the optional "look" object of a car file's "car" object: "style" (sedan | sport |
/// hatch | muscle | pickup) and "spoiler" (bool). A missing or unknown style is picked from
/// `name` so the cars of a grid differ; looks never fail a car file.
CarLook CarLookFromJson(const nlohmann::json& car, const std::string& name);

/// Adds the model to a car built by the car template (a "Body" child with a BoxCollider and
/// "WheelView_FL/FR/RL/RR" children that follow the wheel colliders): painted body mesh on
/// "Body", glass, lights and trim under it, a tyre-and-rim model on each wheel view, and the
/// shadow blob. Geometry follows the collider sizes and the wheel radius.
CarVisualParts DressCar(GameObject& carRoot, const CarLook& look);

/// Visual style of a track.
struct TrackLook {
    bool Sand = false;  ///< sand run-off and desert scenery instead of grass and trees
    unsigned Seed = 1;  ///< scenery placement
};

/// Dresses a built track root ("Track" with "Road", "Kerbs", "BrakingGround", "Barriers"):
/// renderers in chunks along the route (so culling works), markings, start line, ground
/// plane, scenery, and the sun.
void DressTrack(GameObject& trackRoot, const TrackLayout& layout, const TrackGeometry& geometry,
                const TrackLook& look);

/// The sun (a Light) and sky / fog settings of an outdoor scene, under `parent` (or a root).
GameObject* CreateSun(Transform* parent = nullptr);

/// A showroom for the menus: a round turntable (its top at y = 0 of `parent`, 5 m across) on a
/// wide floor, a curved back wall standing on the +z side, and the sun.
/// Put the car to show at the origin of `parent`; returns the root "Showroom".
GameObject* CreateShowroom(Transform* parent = nullptr);

/// Installs the visuals: a track scene dresser, a wrapper around every car template
/// ("Car/<Asset>" and the showroom ones) that adds the model, and the car's render hooks
/// (visibility of its body, main camera rotation). Call once after the content is booted and
/// before the first scene is built. Safe to call again (does nothing the second time).
void RegisterGameVisuals();
