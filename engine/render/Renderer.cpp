/*
 * Keeps the list of enabled renderers and answers, on the CPU, what a camera can see of them.
 * OnEnable and OnDisable maintain the list; visibility goes from cheap state and layer checks to
 * world bounds, cull distance and the camera's own test. MeshRenderer supplies those bounds from
 * the MeshFilter beside it.
 */
#include "engine/render/Renderer.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/render/Camera.h"

namespace {
std::vector<Renderer*>& Registry() {
    static std::vector<Renderer*> all;
    return all;
}
}  // namespace

Renderer::~Renderer() {
    // Covers destruction while still registered. OnRendererDisable is not called, because the
    // derived part is already gone here.
    if (m_Registered) {
        auto& all = Registry();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
    }
}

const std::vector<Renderer*>& Renderer::All() { return Registry(); }

void Renderer::OnEnable() {
    if (!m_Registered) {
        // Registered before the hook runs, so OnRendererEnable already finds this renderer in
        // All().
        Registry().push_back(this);
        m_Registered = true;
    }
    OnRendererEnable();
}

void Renderer::OnDisable() {
    if (m_Registered) {
        auto& all = Registry();
        all.erase(std::remove(all.begin(), all.end(), this), all.end());
        m_Registered = false;
    }
    OnRendererDisable();
}

Color Renderer::EffectiveColor(const std::string& name) const {
    // An override wins even over a missing material; white is the last resort.
    if (m_Block.HasColor(name)) return m_Block.GetColor(name);
    return m_Material ? m_Material->GetColor(name) : Color::White();
}

float Renderer::EffectiveFloat(const std::string& name) const {
    if (m_Block.HasFloat(name)) return m_Block.GetFloat(name);
    return m_Material ? m_Material->GetFloat(name) : 0.0f;
}

bool Renderer::WithinCullDistance(const Vector3& eye, const Bounds& b) const {
    if (CullDistance <= 0.0f) return true;
    // Clamps the eye into the box to get its nearest point. For a box from x = 10 to 20 and an eye
    // at x = 0, that is x = 10: a limit of 10 passes (100 <= 100), 9 does not. An eye inside has
    // distance 0.
    Vector3 nearest = Vector3::Max(b.Min(), Vector3::Min(eye, b.Max()));
    return (nearest - eye).SqrMagnitude() <= CullDistance * CullDistance;
}

bool Renderer::IsVisibleTo(const Camera& camera) const {
    if (!IsActiveAndEnabled() || !camera.IsActiveAndEnabled() || !HasContent()) return false;
    if (!camera.SeesLayer(GetGameObject()->Layer())) return false;
    Bounds b = WorldBounds();
    return WithinCullDistance(camera.GetGameObject()->GetTransform().Position(), b) && camera.SeesBounds(b);
}

bool Renderer::IsVisible() const {
    if (!IsActiveAndEnabled() || !HasContent()) return false;
    for (Camera* cam : Camera::AllCameras())
        if (IsVisibleTo(*cam)) return true;
    return false;
}

Mesh* MeshRenderer::GetMesh() const {
    if (!m_Filter) m_Filter = GetComponent<MeshFilter>();
    return m_Filter ? m_Filter->GetMesh().get() : nullptr;
}

Bounds MeshRenderer::WorldBounds() const {
    Mesh* mesh = GetMesh();
    // Without a mesh the bounds shrink to a point at the object's position.
    if (!mesh) return Bounds(GetGameObject()->GetTransform().Position(), Vector3::Zero());
    return mesh->GetBounds().Transformed(GetGameObject()->GetTransform().LocalToWorldMatrix());
}

MeshRenderer* AddMeshRenderer(GameObject& object, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material) {
    // Reuses an existing filter, so the object's mesh is replaced rather than a second filter
    // added.
    if (auto* filter = object.GetComponent<MeshFilter>()) filter->SetMesh(std::move(mesh));
    else object.AddComponent<MeshFilter>(std::move(mesh));
    auto* renderer = object.AddComponent<MeshRenderer>();
    renderer->SetSharedMaterial(std::move(material));
    return renderer;
}

MeshRenderer* CreateMeshObject(const std::string& name, Transform* parent, std::shared_ptr<Mesh> mesh,
                               std::shared_ptr<Material> material) {
    GameObject* go = GameObject::Create(name, parent);
    return AddMeshRenderer(*go, std::move(mesh), std::move(material));
}
