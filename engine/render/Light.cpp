/*
 * Keeps a list of enabled lights, filled and emptied by the enable and disable callbacks, from
 * which the sun is picked. The order is that of enabling, so a light switched off and on again
 * moves behind the others.
 */
#include "engine/render/Light.h"

#include <algorithm>
#include <vector>

#include "engine/core/GameObject.h"

namespace {
std::vector<Light*>& Registry() {
    static std::vector<Light*> all;
    return all;
}
void Unregister(Light* l) {
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), l), all.end());
}
}  // namespace

// Also unregisters here, so the list cannot keep a dangling pointer; removing an absent light does
// nothing.
Light::~Light() { Unregister(this); }
void Light::OnEnable() {
    if (std::find(Registry().begin(), Registry().end(), this) == Registry().end()) Registry().push_back(this);
}
void Light::OnDisable() { Unregister(this); }

Vector3 Light::Direction() const { return GetGameObject()->GetTransform().Forward(); }

Light* Light::Sun() {
    for (Light* l : Registry())
        if (l->IsActiveAndEnabled()) return l;
    return nullptr;
}

// Repeats the initial values in the header; change both together.
void RenderSettings::Reset() {
    AmbientLight = {0.42f, 0.45f, 0.52f, 1.0f};
    SkyTopColor = {0.20f, 0.42f, 0.78f, 1.0f};
    SkyHorizonColor = {0.72f, 0.82f, 0.92f, 1.0f};
    GroundColor = {0.36f, 0.42f, 0.30f, 1.0f};
    Fog = true;
    FogColor = {0.72f, 0.80f, 0.88f, 1.0f};
    FogDensity = 0.0025f;
}
