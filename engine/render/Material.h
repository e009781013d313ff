#pragma once
// Materials shared by many renderers, and per-renderer overrides of their parameters.
// Known parameters: "_Color" (colour, multiplied with vertex colours; its alpha is the
// opacity of transparent materials), "_Smoothness" (0 matte .. 1 glossy highlight),
// "_EmissionColor" (added light, unaffected by the sun). Other names are stored and ignored.
#include <map>
#include <memory>
#include <string>

#include "engine/math/Color.h"

enum class ShadingModel {
    Lit,    ///< sun + ambient + specular by smoothness, receives shadows
    Unlit,  ///< colour only (sky props, markings that should glow, shadow blobs)
};

class Material {
public:
    explicit Material(std::string name = "Material");
    /// A lit or unlit material with its "_Color" and "_Smoothness" set.
    static std::shared_ptr<Material> Create(const std::string& name, const Color& color, float smoothness = 0.2f,
                                            ShadingModel model = ShadingModel::Lit);

    std::string Name;
    ShadingModel Shading = ShadingModel::Lit;
    bool Transparent = false;  ///< drawn after opaque geometry, alpha-blended, no depth write
    bool DoubleSided = false;  ///< no back-face culling
    bool CastShadows = true;
    /// Within a pass, lower queues draw first (transparent decals over the road: raise it).
    int RenderQueue = 0;

    Color GetColor(const std::string& name) const;
    void SetColor(const std::string& name, const Color& c) { m_Colors[name] = c; }
    float GetFloat(const std::string& name) const;
    void SetFloat(const std::string& name, float v) { m_Floats[name] = v; }
    bool HasColor(const std::string& name) const { return m_Colors.count(name) != 0; }
    bool HasFloat(const std::string& name) const { return m_Floats.count(name) != 0; }

    Color MainColor() const { return GetColor("_Color"); }
    void SetMainColor(const Color& c) { SetColor("_Color", c); }

private:
    std::map<std::string, Color> m_Colors;
    std::map<std::string, float> m_Floats;
};

/// Values that replace the shared material's parameters on one renderer only.
class MaterialPropertyBlock {
public:
    void SetColor(const std::string& name, const Color& c) { m_Colors[name] = c; }
    void SetFloat(const std::string& name, float v) { m_Floats[name] = v; }
    /// The override, or `fallback` when this block does not set it.
    Color GetColor(const std::string& name, const Color& fallback = Color::White()) const;
    float GetFloat(const std::string& name, float fallback = 0.0f) const;
    bool HasColor(const std::string& name) const { return m_Colors.count(name) != 0; }
    bool HasFloat(const std::string& name) const { return m_Floats.count(name) != 0; }
    bool IsEmpty() const { return m_Colors.empty() && m_Floats.empty(); }
    void Clear() {
        m_Colors.clear();
        m_Floats.clear();
    }

private:
    std::map<std::string, Color> m_Colors;
    std::map<std::string, float> m_Floats;
};
