#include "game/content/CarTestGround.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/physics/Collider.h"
#include "game/config/B.h"

namespace CarTestGround {
namespace {

GameObject* Block(const char* name, const Vector3& center, const Vector3& size, int layer,
                  const Quaternion& rotation = Quaternion::Identity()) {
    GameObject* g = GameObject::Create(name);
    g->GetTransform().SetPositionAndRotation(center, rotation);
    g->SetLayer(layer);
    g->AddComponent<BoxCollider>()->SetSize(size);
    return g;
}

// Large flat areas are laid as 100 m tiles: a wheel's ray against one huge box loses
// precision (the contact height wanders by centimetres on a box a few hundred metres long).
void Tiled(const char* name, float minX, float maxX, float minZ, float maxZ, float top, float thickness, int layer) {
    const float tile = 100.0f;
    for (float x = minX; x < maxX - 1e-3f; x += tile)
        for (float z = minZ; z < maxZ - 1e-3f; z += tile) {
            float sx = std::min(tile, maxX - x), sz = std::min(tile, maxZ - z);
            Block(name, {x + 0.5f * sx, top - 0.5f * thickness, z + 0.5f * sz}, {sx, thickness, sz}, layer);
        }
}

}  // namespace

int BrakingLayer() {
    const GameBalance::LayerSettings* layers = B::LayerSettings();
    int mask = layers ? layers->BrakingGroundMask() : 0;
    for (int i = 0; i < 32; ++i)
        if (mask & (1 << i)) return i;
    return 9;
}

Vector3 SlopePoint(float along) {
    float a = SlopeDegrees * Mathf::Deg2Rad;
    return {SlopeX, along * std::sin(a), along * std::cos(a)};
}

void Register() {
    SceneManager::RegisterBuilder(SceneName, [](Scene&) -> SceneBuild {
        Tiled("Ground", -500.0f, 500.0f, -500.0f, 6500.0f, 0.0f, 2.0f, RoadLayer);
        // Raised by 5 mm so the wheel rays meet the patch, not the road below it.
        Tiled("BrakingGround", BrakingPatchX - 10.0f, BrakingPatchX + 10.0f, 0.0f, 600.0f, 0.005f, 1.0f, BrakingLayer());
        Block("Kerb", {30.0f, 0.06f, 300.0f}, {20.0f, 0.12f, 0.6f}, RoadLayer);
        Block("Wall", {0.5f * (WallMinX + WallMaxX), 1.5f, WallFaceZ + 1.0f}, {WallMaxX - WallMinX, 3.0f, 2.0f}, 0);
        // The slope plate's top face passes through SlopePoint(along).
        Quaternion tilt = Quaternion::Euler(-SlopeDegrees, 0.0f, 0.0f);
        Vector3 mid = SlopePoint(30.0f) + tilt * Vector3(0.0f, -0.5f, 0.0f);
        Block("Slope", mid, {30.0f, 1.0f, 60.0f}, RoadLayer, tilt);
        co_return;
    });
}

}  // namespace CarTestGround
