/*
 * Keeps a shared list of enabled cameras and turns a camera's pose, lens and viewport into
 * matrices, screen conversions, rays and frustum planes. OnEnable adds to the list, OnDisable and
 * the destructor remove from it, and Main and AllCameras still check each entry's state when they
 * read it. Matrices and pixel sizes are worked out anew on each call. World points pass through
 * view space to the viewport and then to pixels; ScreenPointToRay runs that path backwards.
 */
#include "engine/render/Camera.h"

#include <algorithm>

#include "engine/core/GameObject.h"

namespace {
std::vector<Camera*>& Registry() {
    static std::vector<Camera*> all;
    return all;
}
void Unregister(Camera* c) {
    auto& all = Registry();
    all.erase(std::remove(all.begin(), all.end(), c), all.end());
}
}  // namespace

Camera::~Camera() { Unregister(this); }
void Camera::OnEnable() {
    if (std::find(Registry().begin(), Registry().end(), this) == Registry().end()) Registry().push_back(this);
}
void Camera::OnDisable() { Unregister(this); }

// Adding 0.5 rounds to the nearest pixel, and the minimum of one pixel keeps Aspect from dividing
// by zero when the viewport is tiny.
int Camera::PixelWidth() const { return std::max(1, static_cast<int>(Screen::Width() * Rect.width + 0.5f)); }
int Camera::PixelHeight() const { return std::max(1, static_cast<int>(Screen::Height() * Rect.height + 0.5f)); }
float Camera::Aspect() const { return static_cast<float>(PixelWidth()) / static_cast<float>(PixelHeight()); }

Matrix4x4 Camera::ProjectionMatrix() const {
    return Matrix4x4::Perspective(FieldOfView, Aspect(), NearClipPlane, FarClipPlane);
}

Matrix4x4 Camera::WorldToCameraMatrix() const {
    const Transform& t = GetGameObject()->GetTransform();
    return Matrix4x4::View(t.Position(), t.Rotation());
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    Vector3 view = WorldToCameraMatrix().MultiplyPoint3x4(world);
    Matrix4x4 p = ProjectionMatrix();
    float w = view.z;  // the projection's w row is (0, 0, 1, 0)
    float cx = p.m[0][0] * view.x, cy = p.m[1][1] * view.y;
    // A point level with the camera would divide by zero, so w is held 1e-6 away from it. Behind
    // the camera w is negative and x and y come out mirrored, so callers must look at z too.
    if (std::fabs(w) < 1e-6f) w = w < 0.0f ? -1e-6f : 1e-6f;
    return {(cx / w) * 0.5f + 0.5f, (cy / w) * 0.5f + 0.5f, view.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    Vector3 v = WorldToViewportPoint(world);
    return {Rect.x * Screen::Width() + v.x * PixelWidth(), Rect.y * Screen::Height() + v.y * PixelHeight(), v.z};
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const {
    float nx = ((screen.x - Rect.x * Screen::Width()) / PixelWidth()) * 2.0f - 1.0f;
    float ny = ((screen.y - Rect.y * Screen::Height()) / PixelHeight()) * 2.0f - 1.0f;
    float k = 1.0f / std::tan(FieldOfView * Mathf::Deg2Rad * 0.5f);
    Vector3 local(nx * Aspect() / k, ny / k, 1.0f);
    const Transform& t = GetGameObject()->GetTransform();
    Ray ray;
    ray.Direction = (t.Rotation() * local).Normalized();
    // Dividing by the cosine to the view axis puts the origin on the near plane, not on a sphere
    // around the camera.
    ray.Origin = t.Position() + ray.Direction * (NearClipPlane / std::fmax(Vector3::Dot(ray.Direction, t.Forward()), 1e-3f));
    return ray;
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    Ray r = ScreenPointToRay(screen);
    const Transform& t = GetGameObject()->GetTransform();
    float along = Vector3::Dot(r.Direction, t.Forward());
    // Depth runs along the view axis from the camera, so a slanted ray must go farther: depth 10
    // with along 0.5 gives 20 m.
    return t.Position() + r.Direction * (screen.z / std::fmax(along, 1e-3f));
}

std::array<Plane, 6> Camera::FrustumPlanes() const {
    Matrix4x4 m = ViewProjectionMatrix();
    auto row = [&](int r) { return std::array<float, 4>{m.m[0][r], m.m[1][r], m.m[2][r], m.m[3][r]}; };
    auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    auto make = [](const std::array<float, 4>& a, const std::array<float, 4>& b, float sign) {
        Plane p;
        Vector3 n(a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2]);
        float d = a[3] + sign * b[3];
        float len = n.Magnitude();
        if (len > 1e-12f) {
            n /= len;
            d /= len;
        }
        p.Normal = n;
        p.Distance = d;
        return p;
    };
    // A clip-space point is inside while x, y and z lie within -w to w, so adding or subtracting a
    // row from the last one gives each pair of planes.
    return {make(r3, r0, 1), make(r3, r0, -1), make(r3, r1, 1), make(r3, r1, -1), make(r3, r2, 1), make(r3, r2, -1)};
}

bool BoundsInFrustum(const std::array<Plane, 6>& planes, const Bounds& b) {
    for (const Plane& p : planes) {
        // The box corner farthest along the plane normal.
        Vector3 far(b.Center.x + (p.Normal.x >= 0 ? b.Extents.x : -b.Extents.x),
                    b.Center.y + (p.Normal.y >= 0 ? b.Extents.y : -b.Extents.y),
                    b.Center.z + (p.Normal.z >= 0 ? b.Extents.z : -b.Extents.z));
        // If even this corner is outside, the whole box is. A box near a frustum edge can pass all
        // six tests unseen, so the answer errs towards true.
        if (p.GetDistanceToPoint(far) < 0.0f) return false;
    }
    return true;
}

bool Camera::SeesBounds(const Bounds& bounds) const { return BoundsInFrustum(FrustumPlanes(), bounds); }

std::vector<Camera*> Camera::AllCameras() {
    std::vector<Camera*> out;
    for (Camera* c : Registry())
        if (c->IsActiveAndEnabled()) out.push_back(c);
    std::stable_sort(out.begin(), out.end(), [](Camera* a, Camera* b) { return a->Depth < b->Depth; });
    return out;
}

Camera* Camera::Main() {
    Camera* first = nullptr;
    for (Camera* c : Registry()) {
        if (!c->IsActiveAndEnabled()) continue;
        if (c->GetGameObject()->CompareTag("MainCamera")) return c;
        if (!first) first = c;
    }
    return first;
}

float BlurEffect::Strength() const {
    if (!IsActiveAndEnabled() || Iterations <= 0) return 0.0f;
    // Spread only switches the blur here: Amount 0.5 gives 0.5 at any positive Spread.
    return Mathf::Clamp01(Amount) * (Spread > 0.0f ? 1.0f : 0.0f);
}
