/*
 * Stores shader parameters by name and answers lookups without ever inserting. A missing name
 * gives zero from a Material but the caller's fallback from a property block, so passing the
 * material's value as the fallback layers one over the other.
 */
#include "engine/render/Material.h"

// Seeds the known names, since an unset "_Color" would read as transparent black.
Material::Material(std::string name) : Name(std::move(name)) {
    m_Colors["_Color"] = Color::White();
    m_Colors["_EmissionColor"] = Color(0, 0, 0, 0);
    m_Floats["_Smoothness"] = 0.5f;
}

// Emission keeps the constructor's zero.
std::shared_ptr<Material> Material::Create(const std::string& name, const Color& color, float smoothness,
                                           ShadingModel model) {
    auto m = std::make_shared<Material>(name);
    m->SetColor("_Color", color);
    m->SetFloat("_Smoothness", smoothness);
    m->Shading = model;
    return m;
}

Color Material::GetColor(const std::string& name) const {
    auto it = m_Colors.find(name);
    return it != m_Colors.end() ? it->second : Color(0, 0, 0, 0);
}

float Material::GetFloat(const std::string& name) const {
    auto it = m_Floats.find(name);
    return it != m_Floats.end() ? it->second : 0.0f;
}

Color MaterialPropertyBlock::GetColor(const std::string& name, const Color& fallback) const {
    auto it = m_Colors.find(name);
    return it != m_Colors.end() ? it->second : fallback;
}

float MaterialPropertyBlock::GetFloat(const std::string& name, float fallback) const {
    auto it = m_Floats.find(name);
    return it != m_Floats.end() ? it->second : fallback;
}
