/*
 * Turns the live renderers and cameras into draw lists and passes them to a backend. RenderNow
 * fixes the order: Cull fills the lists and counts, the backend draws and may add to the counts,
 * overlays run, and then the counts are published for LastStats. The lists hold raw renderer
 * pointers, so they are built anew for each call and not kept. Screenshots are read back from the
 * backend and go through WritePng.
 */
#include "engine/render/RenderSystem.h"

#include <stb_image_write.h>

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleSystem.h"

namespace {

// ReadPixels is inherited and returns false, so SaveScreenshot reports an error with this backend.
class NullBackend final : public RenderBackend {
public:
    const char* Name() const override { return "null"; }
    void RenderFrame(const std::vector<CameraDrawList>&, RenderStats&) override {}
};

// Anything but a MeshRenderer counts as transparent whatever its material says; a mesh with no
// material counts as opaque.
bool DrawsTransparent(const Renderer* r) {
    if (dynamic_cast<const MeshRenderer*>(r) == nullptr) return true;  // particles, trails, lines
    const auto& m = r->SharedMaterial();
    return m && m->Transparent;
}

int QueueOf(const Renderer* r) {
    const auto& m = r->SharedMaterial();
    return m ? m->RenderQueue : 0;
}

}  // namespace

std::unique_ptr<RenderBackend> CreateNullBackend() { return std::make_unique<NullBackend>(); }

RenderSystem::RenderSystem(std::unique_ptr<RenderBackend> backend) : m_Backend(std::move(backend)) {
    // A null argument falls back to the null backend, so the other methods can use m_Backend
    // unchecked.
    if (!m_Backend) m_Backend = CreateNullBackend();
}

RenderSystem* RenderSystem::Current() {
    return World::Exists() ? World::Current().GetSystem<RenderSystem>() : nullptr;
}

std::vector<CameraDrawList> RenderSystem::Cull(RenderStats& stats) const {
    std::vector<CameraDrawList> lists;
    const auto& renderers = Renderer::All();
    stats.Renderers = 0;
    for (Renderer* r : renderers)
        if (r->HasContent()) ++stats.Renderers;
    // World bounds are computed once here and shared by the cameras. Renderers without content get
    // a placeholder, which keeps this array's indices in step with `renderers`.
    std::vector<Bounds> bounds;
    bounds.reserve(renderers.size());
    for (Renderer* r : renderers) bounds.push_back(r->HasContent() ? r->WorldBounds() : Bounds());

    for (Camera* cam : Camera::AllCameras()) {
        CameraDrawList list;
        list.View = cam;
        list.ViewMatrix = cam->WorldToCameraMatrix();
        list.Projection = cam->ProjectionMatrix();
        list.Eye = cam->GetGameObject()->GetTransform().Position();
        if (auto* blur = cam->GetComponent<BlurEffect>()) {
            list.Blur = blur->Strength();
            list.BlurIterations = blur->Iterations;
            list.BlurSpread = blur->Spread;
        }
        auto planes = cam->FrustumPlanes();
        for (size_t i = 0; i < renderers.size(); ++i) {
            Renderer* r = renderers[i];
            if (!r->HasContent()) continue;
            if (!cam->SeesLayer(r->GetGameObject()->Layer()) || !r->WithinCullDistance(list.Eye, bounds[i]) ||
                !BoundsInFrustum(planes, bounds[i])) {
                // Counts pairs: a renderer outside two cameras adds 2.
                ++stats.Culled;
                continue;
            }
            (DrawsTransparent(r) ? list.Transparent : list.Opaque).push_back(r);
        }
        // A stable sort leaves renderers of equal queue in the order Renderer::All gave them.
        std::stable_sort(list.Opaque.begin(), list.Opaque.end(),
                         [](Renderer* a, Renderer* b) { return QueueOf(a) < QueueOf(b); });
        Vector3 eye = list.Eye;
        std::vector<std::pair<Renderer*, float>> keyed;
        // The distance is stored beside the pointer so the comparison needn't recompute bounds.
        // Squared values sort the same way and save a root.
        for (Renderer* r : list.Transparent) keyed.push_back({r, (r->WorldBounds().Center - eye).SqrMagnitude()});
        // Queue decides first, then far before near so blending layers correctly: within one queue
        // squared distance 25 is drawn before 4, but a lower queue at 4 still precedes a higher
        // one at 25.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            int qa = QueueOf(a.first), qb = QueueOf(b.first);
            if (qa != qb) return qa < qb;
            return a.second > b.second;
        });
        for (size_t i = 0; i < keyed.size(); ++i) list.Transparent[i] = keyed[i].first;
        // Drawn and Culled are added to, not reset, so the caller should pass fresh stats, as
        // RenderNow does.
        stats.Drawn += static_cast<int>(list.Opaque.size() + list.Transparent.size());
        lists.push_back(std::move(list));
    }
    stats.Cameras = static_cast<int>(lists.size());
    return lists;
}

void RenderSystem::RenderNow() {
    RenderStats stats;
    stats.Shadows = QualitySettings::ShadowsEnabled();
    auto lists = Cull(stats);
    m_Backend->RenderFrame(lists, stats);
    // Runs after the backend has drawn, so overlays land on top of the scene.
    AfterCameras.Invoke();
    m_Stats = stats;
}

bool RenderSystem::SaveScreenshot(const std::string& path, std::string& error) {
    std::vector<unsigned char> pixels;
    int w = 0, h = 0;
    if (!m_Backend->ReadPixels(pixels, w, h)) {
        error = path + ": no frame to save (renderer \"" + m_Backend->Name() + "\" draws nothing)";
        return false;
    }
    return WritePng(path, pixels, w, h, error);
}

bool WritePng(const std::string& path, const std::vector<unsigned char>& rgba, int width, int height,
              std::string& error) {
    // The sign tests come first because a negative size would become huge as size_t. The cast
    // widens the product before it is multiplied out, and a larger buffer than needed is accepted.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) {
        error = path + ": image is empty";
        return false;
    }
    // The last argument is the row stride in bytes: four per pixel, with no padding between rows.
    if (!stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4)) {
        error = path + ": cannot write the PNG file";
        return false;
    }
    return true;
}
