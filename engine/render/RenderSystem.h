#pragma once
// The renderer as a world system: at the end of each frame (docs/frame.md, step 10) it culls
// every renderer against every enabled camera on the CPU, sorts what is seen into an opaque
// and a transparent list per camera, and hands the lists to its backend: OpenGL in windowed and
// offscreen runs, the null backend (culls, draws nothing) elsewhere.
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Action.h"
#include "engine/core/World.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"

/// What one camera draws this frame.
struct CameraDrawList {
    Camera* View = nullptr;
    Matrix4x4 ViewMatrix, Projection;
    Vector3 Eye;
    std::vector<Renderer*> Opaque;       ///< by material queue, then material, then creation order
    std::vector<Renderer*> Transparent;  ///< by queue, then far to near
    float Blur = 0.0f;                   ///< BlurEffect::Strength of the camera
    int BlurIterations = 0;
    float BlurSpread = 0.0f;
};

struct RenderStats {
    int Cameras = 0;
    int Renderers = 0;   ///< live renderers with something to draw
    int Drawn = 0;       ///< renderer draws over all cameras
    int Culled = 0;      ///< renderer-camera pairs left out by the frustum or culling mask
    long Triangles = 0;  ///< submitted, all cameras and passes but shadows
    bool Shadows = false;
};

class RenderBackend {
public:
    virtual ~RenderBackend() = default;
    virtual const char* Name() const = 0;
    /// Draws the cameras in the given order (the lists are valid for this call only).
    virtual void RenderFrame(const std::vector<CameraDrawList>& cameras, RenderStats& stats) = 0;
    /// The last drawn frame, rows top to bottom, RGBA8. False when there is none (null backend).
    virtual bool ReadPixels(std::vector<unsigned char>& rgba, int& width, int& height) {
        (void)rgba; (void)width; (void)height;
        return false;
    }
};

std::unique_ptr<RenderBackend> CreateNullBackend();

class RenderSystem : public WorldSystem {
public:
    explicit RenderSystem(std::unique_ptr<RenderBackend> backend = CreateNullBackend());
    /// Suggested order for World::AddSystem: after audio and everything else.
    static constexpr int kSystemOrder = 1000;

    void EndFrame() override { RenderNow(); }
    /// Culls and draws every camera now.
    void RenderNow();
    /// Builds the per-camera lists without drawing (also what RenderNow submits).
    std::vector<CameraDrawList> Cull(RenderStats& stats) const;

    RenderBackend& Backend() { return *m_Backend; }
    const RenderStats& LastStats() const { return m_Stats; }
    /// Writes the last drawn frame as a PNG. False with a reason when nothing was drawn.
    bool SaveScreenshot(const std::string& path, std::string& error);
    /// Raised after every camera has drawn, with the GL context current: overlays (interface).
    Action<> AfterCameras;

    /// The render system of the current world, or nullptr.
    static RenderSystem* Current();

private:
    std::unique_ptr<RenderBackend> m_Backend;
    RenderStats m_Stats;
};

/// Writes RGBA8 pixels (rows top to bottom) as a PNG. False with a reason naming the file.
bool WritePng(const std::string& path, const std::vector<unsigned char>& rgba, int width, int height,
              std::string& error);
