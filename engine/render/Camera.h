#pragma once
// Cameras, the screen size and the full-screen blur. A camera looks along its object's +z with
// +y up; screen points are pixels from the bottom-left corner with z = metres in front of the
// camera (negative: behind it).
#include <array>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Color.h"
#include "engine/render/Bounds.h"

enum class CameraClearFlags {
    Skybox,      ///< sky gradient of RenderSettings
    SolidColor,  ///< BackgroundColor
    Depth,       ///< keep the colour of cameras drawn before, clear depth only
    Nothing,
};

/// Size of the drawable area in pixels. The window loop sets it; without a window it stays
/// 1280 x 720, so screen maths and visibility agree between headless and windowed runs.
class Screen {
public:
    static int Width() { return s_Width; }
    static int Height() { return s_Height; }
    static void SetSize(int width, int height) {
        s_Width = width > 0 ? width : 1;
        s_Height = height > 0 ? height : 1;
    }

private:
    static inline int s_Width = 1280;
    static inline int s_Height = 720;
};

/// Normalised viewport: fractions of the screen, origin bottom-left.
struct ViewportRect {
    float x = 0.0f, y = 0.0f, width = 1.0f, height = 1.0f;
};

class Camera : public Component {
public:
    ~Camera() override;

    float FieldOfView = 60.0f;  ///< vertical, degrees
    float NearClipPlane = 0.3f;  ///< m
    float FarClipPlane = 1000.0f;  ///< m
    CameraClearFlags ClearFlags = CameraClearFlags::Skybox;
    Color BackgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
    /// Cameras draw in increasing depth; later ones draw over earlier ones.
    float Depth = 0.0f;
    ViewportRect Rect;
    /// Bit i set: objects on layer i are drawn and count as seen.
    unsigned CullingMask = 0xffffffffu;

    int PixelWidth() const;
    int PixelHeight() const;
    float Aspect() const;
    Matrix4x4 ProjectionMatrix() const;
    Matrix4x4 WorldToCameraMatrix() const;
    Matrix4x4 ViewProjectionMatrix() const { return ProjectionMatrix() * WorldToCameraMatrix(); }

    /// x, y in pixels of this camera's viewport from the screen's bottom-left; z = view depth (m).
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    /// x, y in 0..1 across the viewport; z = view depth (m).
    Vector3 WorldToViewportPoint(const Vector3& world) const;
    /// The ray from the camera through a pixel (z of `screen` is ignored).
    Ray ScreenPointToRay(const Vector3& screen) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    /// Left, right, bottom, top, near, far; normals point into the frustum.
    std::array<Plane, 6> FrustumPlanes() const;
    bool SeesBounds(const Bounds& bounds) const;
    bool SeesLayer(int layer) const { return layer >= 0 && layer < 32 && (CullingMask >> layer) & 1u; }

    /// The first enabled camera tagged "MainCamera", else the first enabled camera; or nullptr.
    static Camera* Main();
    /// Enabled cameras on active objects, by increasing Depth (ties: enable order).
    static std::vector<Camera*> AllCameras();

    void OnEnable() override;
    void OnDisable() override;
};

/// True when the box lies at least partly on the inner side of all six planes.
bool BoundsInFrustum(const std::array<Plane, 6>& planes, const Bounds& bounds);

/// Full-screen blur of the camera on the same object while this component is enabled.
/// Strength: Iterations passes, each spreading Spread x (pass + 0.5) pixels, all scaled by
/// Amount (0 = sharp, 1 = full). Fade by moving Amount, or Iterations/Spread as menus like.
class BlurEffect : public Component {
public:
    int Iterations = 4;
    float Spread = 1.5f;
    float Amount = 1.0f;
    /// The blur as drawn: zero when disabled or at no strength.
    float Strength() const;
};
