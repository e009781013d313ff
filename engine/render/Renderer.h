#pragma once
// Everything that draws: the base Renderer (shared material, per-renderer overrides, CPU
// visibility), and the mesh pair MeshFilter (which mesh) + MeshRenderer (draws it).
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"

class Camera;

class Renderer : public Component {
public:
    ~Renderer() override;

    const std::shared_ptr<Material>& SharedMaterial() const { return m_Material; }
    void SetSharedMaterial(std::shared_ptr<Material> material) { m_Material = std::move(material); }

    /// Copies `block` onto this renderer; its values replace the shared material's here only.
    void SetPropertyBlock(const MaterialPropertyBlock& block) { m_Block = block; }
    /// Copies this renderer's overrides into `out` (empty when none were set).
    void GetPropertyBlock(MaterialPropertyBlock& out) const { out = m_Block; }
    const MaterialPropertyBlock& PropertyBlock() const { return m_Block; }
    /// The parameter as drawn: the override when set, else the shared material's value.
    Color EffectiveColor(const std::string& name = "_Color") const;
    float EffectiveFloat(const std::string& name = "_Smoothness") const;

    /// True when the renderer is enabled on an active object and its world bounds are inside
    /// the frustum of at least one enabled camera whose culling mask holds the object's layer.
    /// Computed on the CPU at the moment of the call, so it works without a window.
    bool IsVisible() const;
    /// Whether one given camera sees this renderer.
    bool IsVisibleTo(const Camera& camera) const;
    /// Axis-aligned world-space box around what this renderer draws.
    virtual Bounds WorldBounds() const = 0;
    /// False when there is nothing to draw (no mesh, no particles, fewer than two points).
    virtual bool HasContent() const { return true; }

    bool CastShadows = true;
    bool ReceiveShadows = true;
    /// Metres from a camera to the nearest point of the bounds beyond which this renderer is
    /// left out for that camera (scenery hidden by fog); 0 = no limit.
    float CullDistance = 0.0f;
    /// Whether the distance limit lets `eye` see these bounds.
    bool WithinCullDistance(const Vector3& eye, const Bounds& bounds) const;

    /// Live renderers (enabled on active objects) in the order they were enabled.
    static const std::vector<Renderer*>& All();

    void OnEnable() final;
    void OnDisable() final;

protected:
    virtual void OnRendererEnable() {}
    virtual void OnRendererDisable() {}

private:
    std::shared_ptr<Material> m_Material;
    MaterialPropertyBlock m_Block;
    bool m_Registered = false;
};

class MeshFilter : public Component {
public:
    MeshFilter() = default;
    explicit MeshFilter(std::shared_ptr<Mesh> mesh) : m_Mesh(std::move(mesh)) {}
    const std::shared_ptr<Mesh>& GetMesh() const { return m_Mesh; }
    void SetMesh(std::shared_ptr<Mesh> mesh) { m_Mesh = std::move(mesh); }

private:
    std::shared_ptr<Mesh> m_Mesh;
};

class MeshRenderer : public Renderer {
public:
    /// The mesh of the MeshFilter on the same object (looked up once), or nullptr.
    Mesh* GetMesh() const;
    Bounds WorldBounds() const override;
    bool HasContent() const override { return GetMesh() != nullptr; }

private:
    mutable Ref<MeshFilter> m_Filter;
};

/// Adds a MeshFilter with `mesh` and a MeshRenderer with `material` to `object`.
MeshRenderer* AddMeshRenderer(GameObject& object, std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material);
/// Creates a child object `name` under `parent` (or a root when null) with a mesh renderer.
MeshRenderer* CreateMeshObject(const std::string& name, Transform* parent, std::shared_ptr<Mesh> mesh,
                               std::shared_ptr<Material> material);
