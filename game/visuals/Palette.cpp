/*
 * Builds each shared material on the first call of its accessor, in a function-local static, and
 * hands every later caller the same instance, so changing one alters all models that use it.
 */
#include "game/visuals/Palette.h"

namespace Palette {

const std::shared_ptr<Material>& CarPaint() {
    static auto m = Material::Create("CarPaint", Color::White(), 0.6f);
    return m;
}
const std::shared_ptr<Material>& Glass() {
    static auto m = Material::Create("CarGlass", Color::White(), 0.8f);
    return m;
}
const std::shared_ptr<Material>& Trim() {
    static auto m = Material::Create("CarTrim", Color::White(), 0.25f);
    return m;
}
const std::shared_ptr<Material>& Lamps() {
    static auto m = Material::Create("Lamps", Color::White(), 0.0f, ShadingModel::Unlit);
    return m;
}
const std::shared_ptr<Material>& Shadow() {
    // The lambda runs once, so the extra flags are set before any caller sees the material.
    // Without them the disc would be drawn opaque and could throw a shadow of its own.
    static std::shared_ptr<Material> m = [] {
        auto s = Material::Create("ShadowBlob", Color::White(), 0.0f, ShadingModel::Unlit);
        s->Transparent = true;
        s->DoubleSided = true;
        s->CastShadows = false;
        s->RenderQueue = -10;  // before smoke and trails
        return s;
    }();
    return m;
}
const std::shared_ptr<Material>& Ground() {
    static auto m = Material::Create("Ground", Color::White(), 0.04f);
    return m;
}
const std::shared_ptr<Material>& Paint() {
    static auto m = Material::Create("TrackPaint", Color::White(), 0.2f);
    return m;
}

}  // namespace Palette
