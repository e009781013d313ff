#pragma once
// The sun (one directional light; the first enabled one is used) and the scene-wide ambient,
// sky and fog settings.
#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "engine/math/Vector.h"

class Light : public Component {
public:
    ~Light() override;
    Color LightColor{1.0f, 0.96f, 0.88f, 1.0f};
    float Intensity = 1.0f;
    bool Shadows = true;  ///< cast shadows when QualitySettings::ShadowsEnabled()

    /// Direction the light travels in world space (the object's +z).
    Vector3 Direction() const;
    /// The first enabled light on an active object, or nullptr.
    static Light* Sun();

    void OnEnable() override;
    void OnDisable() override;
};

/// Scene-wide look, set by the scene builders. Plain values with sensible outdoor defaults.
struct RenderSettings {
    static inline Color AmbientLight{0.42f, 0.45f, 0.52f, 1.0f};
    static inline Color SkyTopColor{0.20f, 0.42f, 0.78f, 1.0f};
    static inline Color SkyHorizonColor{0.72f, 0.82f, 0.92f, 1.0f};
    static inline Color GroundColor{0.36f, 0.42f, 0.30f, 1.0f};
    static inline bool Fog = true;
    static inline Color FogColor{0.72f, 0.80f, 0.88f, 1.0f};
    static inline float FogDensity = 0.0025f;  ///< exponential-squared, per metre
    /// Restores the defaults above (scene builders call it before setting their own).
    static void Reset();
};
