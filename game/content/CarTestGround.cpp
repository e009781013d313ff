#include "game/content/CarTestGround.h"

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
        Block("Ground", {0.0f, -1.0f, 3000.0f}, {1000.0f, 2.0f, 7000.0f}, RoadLayer);
        // Raised by 5 mm so the wheel rays meet the patch, not the road below it.
        Block("BrakingGround", {BrakingPatchX, -0.495f, 300.0f}, {20.0f, 1.0f, 600.0f}, BrakingLayer());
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
