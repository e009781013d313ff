#pragma once
// Layout and drawing of every canvas. Drawing happens after the 3D pass (on
// RenderSystem::AfterCameras): canvases in sort order are written into Dear ImGui draw lists
// (fonts from the DejaVu TTFs baked into ImGui's atlas at several pixel sizes) and rendered by
// ImGui's OpenGL 3 back end, followed by the focus ring. Headless runs never draw: the event
// system lays out and hit-tests the same tree, and BuildDrawLists() can still be called
// (benchmarks) without a GL context.
#include <memory>
#include <string>

#include "engine/core/World.h"

class RenderSystem;

struct UiFrameStats {
    int Canvases = 0;
    int Elements = 0;   ///< live elements laid out
    int Graphics = 0;   ///< graphics painted
    int Vertices = 0;   ///< draw-list vertices
    int Commands = 0;   ///< draw commands
    double BuildMs = 0;  ///< layout and draw-list building
    double DrawMs = 0;   ///< BuildMs plus the GL submission (0 headless)
};

class UiSystem : public WorldSystem {
public:
    UiSystem();
    ~UiSystem() override;

    /// Adds a UiSystem to the world (or returns the one there). With a render system that has a
    /// GL context (`renderer` not null), the interface is drawn after every camera.
    static UiSystem& Install(World& world, RenderSystem* renderer = nullptr);
    static UiSystem* Current();

    /// Lays out every canvas and fills the draw lists (CPU only). Returns what was built.
    const UiFrameStats& BuildDrawLists();
    /// BuildDrawLists, then renders them with the GL back end (needs the GL context current).
    void DrawNow();
    const UiFrameStats& LastStats() const { return m_Stats; }
    bool Drawing() const { return m_Gl; }

    void Shutdown() override;

    struct Impl;

private:
    void Detach();
    std::unique_ptr<Impl> m_Impl;
    RenderSystem* m_Renderer = nullptr;
    uint64_t m_Token = 0;
    bool m_Gl = false;
    UiFrameStats m_Stats;
};
