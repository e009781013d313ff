/*
 * Turns the tree of interface elements into one ImGui draw list each frame and renders it with the
 * OpenGL 3 back end. Install adds the system to the world and, given a renderer, hooks DrawNow to
 * run after the cameras. DrawNow calls BuildDrawLists, which walks the tree and lets each visible
 * graphic paint through ImGuiPainter, then submits the list. Without GL the list is still built
 * and measured but not submitted. Painter, draw list and texture names live in Impl, and Detach
 * has to release the GL objects while the GL context is still current.
 */
#include "engine/ui/UiSystem.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSystem.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiImGui.h"
#include "engine/ui/UiLayout.h"
#include "engine/ui/UiTheme.h"
#include "engine/ui/UiTree.h"

namespace {

ImU32 ToU32(Color c) {
    // Adding 0.5 rounds to nearest: 0.5 becomes 128, and values outside 0 to 1 are clamped first
    // so they cannot spill into another channel.
    auto b = [](float v) { return static_cast<unsigned>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return IM_COL32(b(c.r), b(c.g), b(c.b), b(c.a));
}

/// Draws into one ImGui draw list; flips y (ImGui is top-left, y down).
class ImGuiPainter final : public UiPainter {
public:
    ImDrawList* List = nullptr;
    float H = 720.0f;
    bool Gl = false;
    std::vector<unsigned>* Textures = nullptr;
    float MaxTextPixels = 0.0f;  // the biggest text of the frame

    // With H = 720 a point at y = 100 lands at 620. The flip swaps top and bottom, which is why
    // the rect calls pass yMax for ImGui's upper corner.
    ImVec2 P(Vector2 p) const { return {p.x, H - p.y}; }

    void Quad(Vector2 a, Vector2 b, Vector2 c, Vector2 d, Color color) override {
        List->AddQuadFilled(P(a), P(b), P(c), P(d), ToU32(color));
    }
    void RectFilled(const UiRect& r, Color color, float rounding) override {
        List->AddRectFilled({r.x, H - r.yMax()}, {r.xMax(), H - r.y}, ToU32(color), rounding);
    }
    void RectOutline(const UiRect& r, Color color, float thickness, float rounding) override {
        // ImGui strokes centred on the path: inset by half the width so the outline stays inside.
        const float h = thickness * 0.5f;
        List->AddRect({r.x + h, H - r.yMax() + h}, {r.xMax() - h, H - r.y - h}, ToU32(color), std::max(0.0f, rounding - h), 0,
                      thickness);
    }
    void Triangle(Vector2 a, Vector2 b, Vector2 c, Color color) override {
        // Without the anti-aliased fringe, so the triangles of a fan (a radial fill) meet
        // without seams.
        const ImU32 col = ToU32(color);
        // Untextured shapes sample the atlas's white pixel, so they share the font texture and
        // need no draw command of their own.
        const ImVec2 uv = List->_Data->TexUvWhitePixel;
        List->PrimReserve(3, 3);
        // Read after PrimReserve, which may start a new vertex offset and reset this counter, and
        // before the vertex writes, which advance it.
        const ImDrawIdx i = static_cast<ImDrawIdx>(List->_VtxCurrentIdx);
        List->PrimWriteIdx(i);
        List->PrimWriteIdx(static_cast<ImDrawIdx>(i + 1));
        List->PrimWriteIdx(static_cast<ImDrawIdx>(i + 2));
        List->PrimWriteVtx(P(a), uv, col);
        List->PrimWriteVtx(P(b), uv, col);
        List->PrimWriteVtx(P(c), uv, col);
    }
    void CircleFilled(Vector2 center, float radius, Color color, int segments) override {
        List->AddCircleFilled(P(center), radius, ToU32(color), segments);
    }
    void Line(Vector2 a, Vector2 b, Color color, float thickness) override {
        List->AddLine(P(a), P(b), ToU32(color), thickness);
    }
    void Polyline(const std::vector<Vector2>& points, Color color, float thickness, bool closed) override {
        if (points.size() < 2) return;
        m_Scratch.resize(points.size());
        for (size_t i = 0; i < points.size(); ++i) m_Scratch[i] = P(points[i]);
        List->AddPolyline(m_Scratch.data(), static_cast<int>(m_Scratch.size()), ToU32(color),
                          closed ? ImDrawFlags_Closed : ImDrawFlags_None, thickness);
    }
    void ImageQuad(UiTexture& t, Vector2 a, Vector2 b, Vector2 c, Vector2 d, Vector2 ua, Vector2 ub, Vector2 uc,
                   Vector2 ud, Color tint) override {
        // Uploads while the list is being recorded, because the command stores the texture name
        // and that name must exist by then.
        if (Gl) Upload(t);
        List->AddImageQuad(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.BackendHandle)), P(a), P(b), P(c), P(d),
                           {ua.x, ua.y}, {ub.x, ub.y}, {uc.x, uc.y}, {ud.x, ud.y}, ToU32(tint));
    }
    void TextLine(Vector2 topLeft, const std::string& utf8, float pixelSize, FontStyle style, Color color) override {
        if (utf8.empty() || pixelSize < 1.0f) return;
        // Collected over the frame and passed to UiImGui::SetLargestPixelSize at the end of the
        // build.
        MaxTextPixels = std::max(MaxTextPixels, pixelSize);
        ImFont* f = UiImGui::FontFor(style, pixelSize);
        List->AddText(f, pixelSize, P(topLeft), ToU32(color), utf8.c_str(), utf8.c_str() + utf8.size());
    }
    void PushClip(const UiRect& r) override { List->PushClipRect({r.x, H - r.yMax()}, {r.xMax(), H - r.y}, true); }
    void PopClip() override { List->PopClipRect(); }

private:
    // Creates the GL texture on first use and sends the pixels again only when the revision has
    // moved since the last upload. The new name is also put in Textures, so Detach can delete it.
    void Upload(UiTexture& t) {
        if (t.BackendHandle != 0 && t.UploadedRevision == t.Revision()) return;
        if (t.BackendHandle == 0) {
            GLuint id = 0;
            glGenTextures(1, &id);
            t.BackendHandle = id;
            if (Textures) Textures->push_back(id);
        }
        GLint last = 0;
        // The current binding is saved here and restored below, because this runs in the middle of
        // painting and other GL code may rely on it.
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &last);
        glBindTexture(GL_TEXTURE_2D, t.BackendHandle);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, t.Width(), t.Height(), 0, GL_RGBA, GL_UNSIGNED_BYTE, t.Pixels().data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(last));
        t.UploadedRevision = t.Revision();
    }
    std::vector<ImVec2> m_Scratch;
};

UiSystem* s_Current = nullptr;

}  // namespace

// Shared is declared before List because the list keeps a pointer to it; members are destroyed in
// reverse order, so the list goes first.
struct UiSystem::Impl {
    ImDrawListSharedData Shared;
    std::unique_ptr<ImDrawList> List;
    UiTree Tree;
    ImGuiPainter Painter;
    std::vector<unsigned> Textures;
    int AtlasGeneration = -1;
};

UiSystem::UiSystem() : m_Impl(std::make_unique<Impl>()) { s_Current = this; }

UiSystem::~UiSystem() {
    Detach();
    if (s_Current == this) s_Current = nullptr;
}

UiSystem* UiSystem::Current() { return s_Current; }

// Can be called repeatedly: the world keeps one UiSystem, and a renderer is attached only while
// none is. A system first installed without a renderer can therefore gain one later, and a failed
// back end start leaves it running without drawing. When a renderer is given, the GL context must
// be current.
UiSystem& UiSystem::Install(World& world, RenderSystem* renderer) {
    UiSystem* ui = world.GetSystem<UiSystem>();
    if (!ui) {
        auto owned = std::make_unique<UiSystem>();
        ui = owned.get();
        world.AddSystem(std::move(owned), RenderSystem::kSystemOrder - 1);
    }
    if (renderer && !ui->m_Renderer) {
        UiImGui::EnsureContext();
        if (ImGui_ImplOpenGL3_Init("#version 330 core")) {
            ui->m_Gl = true;
            ui->m_Renderer = renderer;
            ui->m_Token = renderer->AfterCameras.Add([ui] { ui->DrawNow(); });
        } else {
            Log::Warning("Interface drawing unavailable: the OpenGL 3 back end did not start");
        }
    }
    return *ui;
}

// Unhooks the callback first, since it captures this object, then deletes the textures and stops
// the back end. A second call finds m_Renderer null and m_Gl false and does nothing, so Shutdown
// followed by the destructor is fine.
void UiSystem::Detach() {
    if (m_Renderer) {
        m_Renderer->AfterCameras.Remove(m_Token);
        m_Renderer = nullptr;
    }
    if (m_Gl) {
        UiImGui::EnsureContext();
        if (!m_Impl->Textures.empty())
            glDeleteTextures(static_cast<GLsizei>(m_Impl->Textures.size()), m_Impl->Textures.data());
        m_Impl->Textures.clear();
        ImGui_ImplOpenGL3_Shutdown();
        m_Gl = false;
    }
}

void UiSystem::Shutdown() { Detach(); }

// Rebuilds the whole draw list from the current tree and returns the frame's statistics. It issues
// GL calls only when m_Gl is set, so it also works without a window. The returned reference is to
// m_Stats, which the next build overwrites.
const UiFrameStats& UiSystem::BuildDrawLists() {
    const double start = UiLayout::ThreadMs();
    UiImGui::EnsureContext();
    Impl& im = *m_Impl;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    // A new atlas moves the glyphs, the white pixel and the line textures, so the shared data and
    // the list are set up again whenever the generation changes.
    if (!im.List || im.AtlasGeneration != UiImGui::AtlasGeneration()) {
        im.Shared.TexUvWhitePixel = atlas->TexUvWhitePixel;
        im.Shared.TexUvLines = atlas->TexUvLines;
        im.Shared.Font = UiImGui::Reference(FontStyle::Regular);
        im.Shared.FontSize = im.Shared.Font->FontSize;
        im.Shared.CurveTessellationTol = 1.25f;
        im.Shared.SetCircleTessellationMaxError(0.30f);
        im.Shared.InitialFlags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                                 ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
        im.List = std::make_unique<ImDrawList>(&im.Shared);
        // On the very first build the generation is -1 and the font texture is left to the back
        // end's first NewFrame. Later rebuilds replace it here, before atlas->TexID is pushed
        // below.
        if (m_Gl && im.AtlasGeneration != -1) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
        im.AtlasGeneration = UiImGui::AtlasGeneration();
    }
    const float W = static_cast<float>(Screen::Width()), H = static_cast<float>(Screen::Height());
    // Must be set before PushClipRectFullScreen, which takes its rectangle from here.
    im.Shared.ClipRectFullscreen = ImVec4(0, 0, W, H);
    ImDrawList& list = *im.List;
    list._ResetForNewFrame();
    list.PushClipRectFullScreen();
    list.PushTextureID(atlas->TexID);

    im.Painter.List = &list;
    im.Painter.H = H;
    im.Painter.Gl = m_Gl;
    im.Painter.Textures = &im.Textures;
    im.Painter.MaxTextPixels = 0.0f;

    UiFrameStats stats;
    im.Tree.Build();
    stats.Canvases = static_cast<int>(im.Tree.Canvases.size());
    stats.Elements = static_cast<int>(im.Tree.Nodes.size());
    const UiRect screen{0, 0, W, H};
    // The clip now in force. At most one clip is pushed on top of the full screen at a time, and
    // clipped tells whether there is one to pop.
    UiRect clip = screen;
    bool clipped = false;
    for (const UiNode& n : im.Tree.Nodes) {
        Graphic* g = n.Paint;
        if (!g || n.Alpha <= 0.001f) continue;
        // Neighbouring nodes with the same clip share one push. The old clip is popped before the
        // new one is pushed, because PushClip intersects with whatever is already on the stack.
        if (!(n.Clip == clip)) {
            if (clipped) im.Painter.PopClip();
            clip = n.Clip;
            clipped = !(clip == screen);
            if (clipped) im.Painter.PushClip(clip);
        }
        if (clip.width <= 0 || clip.height <= 0) continue;
        const UiRect bounds = UiLayout::Bounds(n.Local, n.ToScreen);
        // Skips elements wholly outside their clip, but only if their bounds have an area; one
        // with zero width or height is still asked to paint.
        if (!bounds.Overlaps(clip) && bounds.width > 0 && bounds.height > 0) continue;
        g->SetGroupAlpha(n.Alpha);
        // The square root of the determinant's size is the average scale of the map. A uniform
        // scale of 2 gives sqrt(4) = 2, 2 by 8 gives 4, and rotation or mirroring does not change
        // it.
        const float scale = std::sqrt(std::fabs(n.ToScreen.m00 * n.ToScreen.m11 - n.ToScreen.m01 * n.ToScreen.m10));
        g->OnPaint(im.Painter, n.Local, n.ToScreen, scale);
        ++stats.Graphics;
    }
    if (clipped) im.Painter.PopClip();
    const UiTheme& theme = UiTheme::Current();

    // The focus ring, over everything, around the focused element.
    if (EventSystem* es = EventSystem::Current(); es && es->ShowFocus()) {
        Selectable* s = es->CurrentSelected();
        // Find gives a negative index for an element that is not in this frame's tree, and then no
        // ring is drawn.
        const int index = s && s->Rect() ? im.Tree.Find(s->Rect()) : -1;
        if (index >= 0 && EventSystem::CanFocus(s)) {
            const UiNode& n = im.Tree.Nodes[static_cast<size_t>(index)];
            const float scale = std::sqrt(std::fabs(n.ToScreen.m00 * n.ToScreen.m11 - n.ToScreen.m01 * n.ToScreen.m10));
            const float width = std::max(2.0f, theme.FocusWidth * scale);
            // The outline is stroked inside its rect, so growing by gap plus width keeps the gap
            // clear. With a gap of 4 and a width of 3 the rect grows by 7 and the stroke fills the
            // outer 3.
            const UiRect ring = UiLayout::Bounds(n.Local, n.ToScreen).Expanded(theme.FocusGap * scale + width);
            const float rounding = theme.CornerRadius * scale + width;
            Color c = theme.FocusColor;
            c.a *= n.Alpha;
            // Clipped like the element (a row scrolled out of its list shows no ring).
            const UiRect clipRing = UiRect::Intersect(n.Clip.Expanded(width + theme.FocusGap * scale + 2.0f), screen);
            im.Painter.PushClip(clipRing);
            // A dark band drawn first, 1 pixel wider than the ring on each side, keeps the ring
            // visible on backgrounds of a similar colour.
            im.Painter.RectOutline(ring.Expanded(1.0f), {0, 0, 0, 0.55f * n.Alpha}, width + 2.0f, rounding + 1.0f);
            im.Painter.RectOutline(ring, c, width, rounding);
            im.Painter.PopClip();
        }
    }
    // The biggest text drawn decides whether a larger font size is baked (for the next frame).
    UiImGui::SetLargestPixelSize(im.Painter.MaxTextPixels);
    stats.Vertices = list.VtxBuffer.Size;
    stats.Commands = list.CmdBuffer.Size;
    stats.BuildMs = UiLayout::ThreadMs() - start;
    m_Stats = stats;
    return m_Stats;
}

// Runs from the renderer's AfterCameras event. The list is rebuilt before the GL check, so the
// statistics stay current even without a back end.
void UiSystem::DrawNow() {
    const double start = UiLayout::ThreadMs();
    BuildDrawLists();
    if (!m_Gl) return;
    Impl& im = *m_Impl;
    if (auto& pending = UiTexture::PendingFree(); !pending.empty()) {
        glDeleteTextures(static_cast<GLsizei>(pending.size()), pending.data());
        // Dropped from our own list too, or Detach would delete the name again after GL may have
        // given it to another texture.
        for (unsigned id : pending) std::erase(im.Textures, id);
        pending.clear();
    }
    ImGui_ImplOpenGL3_NewFrame();  // creates the device objects and the font texture on first use
    ImDrawList* lists[1] = {im.List.get()};
    // The font texture id is known only after the first NewFrame: fix the commands that used 0.
    for (ImDrawCmd& cmd : im.List->CmdBuffer)
        if (cmd.TextureId == nullptr) cmd.TextureId = ImGui::GetIO().Fonts->TexID;
    // Filled by hand because the list is our own and does not come from ImGui::Render. Display
    // size is in screen pixels, hence the framebuffer scale of 1.
    ImDrawData data;
    data.Valid = true;
    data.CmdLists = lists;
    data.CmdListsCount = 1;
    data.TotalVtxCount = im.List->VtxBuffer.Size;
    data.TotalIdxCount = im.List->IdxBuffer.Size;
    data.DisplayPos = ImVec2(0, 0);
    data.DisplaySize = ImVec2(static_cast<float>(Screen::Width()), static_cast<float>(Screen::Height()));
    data.FramebufferScale = ImVec2(1, 1);
    ImGui_ImplOpenGL3_RenderDrawData(&data);
    // Measured from before the build, so DrawMs includes BuildMs. It is set last because
    // BuildDrawLists replaces the whole of m_Stats.
    m_Stats.DrawMs = UiLayout::ThreadMs() - start;
}
