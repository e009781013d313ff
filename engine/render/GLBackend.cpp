/*
 * Draws a frame with OpenGL from ready-made lists of renderers, one list per camera. The sun's
 * shadow map comes first, then each camera draws its sky, opaque and transparent objects into one
 * off-screen image, and the result is copied to the window. Meshes are uploaded on first use, kept
 * by id and dropped after a spell without use, while particles, trails and lines are rebuilt as
 * triangles on each draw. The methods share GL's global state, so many of them rely on the
 * program, masks and tests that the previous step left behind. A current GL context is needed from
 * creation to destruction.
 */
#include "engine/render/GLBackend.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/render/GLShaders.h"
#include "engine/render/Light.h"
#include "engine/render/ParticleSystem.h"

namespace {

// Returns 0 on failure, with the driver's log in error and the shader object already deleted, so
// the caller has nothing to release.
GLuint Compile(GLenum type, const char* source, std::string& error) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(s, sizeof log, nullptr, log);
        error = std::string("shader compile failed: ") + log;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// Both shaders are deleted right after linking, whether it worked or not. GL only marks an
// attached shader for deletion, so it lives on until the program itself is deleted.
GLuint Link(const char* vs, const char* fs, std::string& error) {
    GLuint v = Compile(GL_VERTEX_SHADER, vs, error);
    if (!v) return 0;
    GLuint f = Compile(GL_FRAGMENT_SHADER, fs, error);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(p, sizeof log, nullptr, log);
        error = std::string("shader link failed: ") + log;
        glDeleteProgram(p);
        return 0;
    }
    return p;
}

// Looks up each uniform once and remembers the answer, including the -1 for a name the program
// does not use, which the glUniform calls silently ignore. The id must be set before the first
// lookup. The lookup does not bind the program, and glUniform writes to whichever one is in use,
// so call glUseProgram first.
struct Program {
    GLuint id = 0;
    std::map<std::string, GLint> locations;
    GLint operator[](const char* name) {
        auto it = locations.find(name);
        if (it != locations.end()) return it->second;
        GLint loc = glGetUniformLocation(id, name);
        locations[name] = loc;
        return loc;
    }
};

void SetVec3(GLint loc, const Vector3& v) { glUniform3f(loc, v.x, v.y, v.z); }
void SetRgb(GLint loc, const Color& c, float k = 1.0f) { glUniform3f(loc, c.r * k, c.g * k, c.b * k); }
// No transpose is needed: m[col][row] keeps each column together in memory, which is the order GL
// expects.
void SetMat(GLint loc, const Matrix4x4& m) { glUniformMatrix4fv(loc, 1, GL_FALSE, m.Data()); }

// Buffers of one uploaded mesh. version is the mesh version they were filled from, and lastUsed is
// the frame in which Upload last returned them.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei count = 0;
    uint64_t version = 0;
    int lastUsed = 0;
};

// An off-screen image with its size in pixels. depth stays 0 for a target made without a depth
// buffer.
struct Target {
    GLuint fbo = 0, color = 0, depth = 0;
    int w = 0, h = 0;
};

// Nine floats without gaps, 36 bytes. Init passes the byte offsets 0, 12 and 28 to GL by hand, so
// a change of order or type here must be repeated there.
struct StripVertex {
    float x, y, z;
    float r, g, b, a;
    float u, v;
};

class GLBackend final : public RenderBackend {
public:
    // Stops at the first failure with the reason in error; programs linked up to then keep their
    // ids, and the destructor deletes them. Call it once, before any frame is drawn.
    bool Init(std::string& error) {
        if (!epoxy_is_desktop_gl() || epoxy_gl_version() < 33) {
            error = "OpenGL 3.3 core is needed, the context offers " + std::to_string(epoxy_gl_version() / 10) + "." +
                    std::to_string(epoxy_gl_version() % 10);
            return false;
        }
        if (!(m_Mesh.id = Link(glsl::kMeshVS, glsl::kMeshFS, error))) return false;
        if (!(m_Depth.id = Link(glsl::kDepthVS, glsl::kDepthFS, error))) return false;
        if (!(m_Sky.id = Link(glsl::kFullscreenVS, glsl::kSkyFS, error))) return false;
        if (!(m_Strip.id = Link(glsl::kStripVS, glsl::kStripFS, error))) return false;
        if (!(m_Blur.id = Link(glsl::kFullscreenVS, glsl::kBlurFS, error))) return false;
        if (!(m_Smooth.id = Link(glsl::kFullscreenVS, glsl::kSmoothFS, error))) return false;
        // The core profile refuses to draw without a vertex array bound, so the full-screen
        // triangles, which read no attributes, use this empty one.
        glGenVertexArrays(1, &m_EmptyVao);
        glGenVertexArrays(1, &m_StripVao);
        glGenBuffers(1, &m_StripVbo);
        glBindVertexArray(m_StripVao);
        glBindBuffer(GL_ARRAY_BUFFER, m_StripVbo);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(StripVertex), reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(StripVertex), reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(StripVertex), reinterpret_cast<void*>(28));
        glBindVertexArray(0);
        return true;
    }

    // Runs GL calls, so the context that created these objects must still be current.
    ~GLBackend() override {
        for (auto& [id, g] : m_Meshes) Free(g);
        DestroyTarget(m_Scene);
        DestroyTarget(m_Temp);
        if (m_ShadowFbo) glDeleteFramebuffers(1, &m_ShadowFbo);
        if (m_ShadowTex) glDeleteTextures(1, &m_ShadowTex);
        GLuint programs[] = {m_Mesh.id, m_Depth.id, m_Sky.id, m_Strip.id, m_Blur.id, m_Smooth.id};
        for (GLuint p : programs)
            if (p) glDeleteProgram(p);
        glDeleteVertexArrays(1, &m_EmptyVao);
        glDeleteVertexArrays(1, &m_StripVao);
        glDeleteBuffers(1, &m_StripVbo);
    }

    const char* Name() const override { return "opengl"; }

    // The order matters: the sun is settled before the shadow map and the cameras read it, and the
    // shadow map leaves its own framebuffer and viewport bound, so the scene target is bound after
    // it. Cameras draw in list order over one shared image, and each blur therefore softens
    // everything drawn so far but nothing that later cameras add.
    void RenderFrame(const std::vector<CameraDrawList>& cameras, RenderStats& stats) override {
        ++m_Frame;
        const int W = Screen::Width(), H = Screen::Height();
        EnsureTarget(m_Scene, W, H, true);
        EnsureTarget(m_Temp, W, H, false);

        Light* sun = Light::Sun();
        // The direction is the way the light travels, so y is negative for a sun in the sky.
        // Without a sun the colour is black, but the direction still needs a usable value because
        // the shaders receive it regardless.
        m_SunDir = sun ? sun->Direction().Normalized() : Vector3(0.3f, -0.8f, 0.5f).Normalized();
        m_SunColor = sun ? sun->LightColor * sun->Intensity : Color(0, 0, 0, 1);
        // There is one shadow map per frame, fitted to the first camera in the list. The other
        // cameras sample the same map, so far from that camera's view they may find no casters in
        // it.
        m_ShadowsOn = stats.Shadows && sun && sun->Shadows && !cameras.empty();
        if (m_ShadowsOn) RenderShadowMap(cameras.front());

        glBindFramebuffer(GL_FRAMEBUFFER, m_Scene.fbo);
        glViewport(0, 0, W, H);
        // glClear obeys both the scissor box and the depth mask, so these are reset first or parts
        // of the last frame could survive.
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0, 0, 0, 1);
        glClearDepth(1.0);
        glDepthMask(GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

        for (const CameraDrawList& list : cameras) {
            DrawCamera(list, stats);
            if (list.Blur > 0.0f) Blur(list);
        }

        const auto& levels = QualitySettings::Names();
        // Levels count from 0, so with three names only level 2 or above smooths. A single level
        // is also the top one and smooths as well.
        const bool smooth = !levels.empty() && QualitySettings::GetQualityLevel() >= static_cast<int>(levels.size()) - 1;
        if (smooth) {
            // Top quality level: the copy to the window smooths jagged edges on the way.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, W, H);
            glDisable(GL_DEPTH_TEST);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            glDisable(GL_SCISSOR_TEST);
            glUseProgram(m_Smooth.id);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, m_Scene.color);
            glUniform1i(m_Smooth["uImage"], 0);
            glUniform2f(m_Smooth["uTexel"], 1.0f / W, 1.0f / H);
            glBindVertexArray(m_EmptyVao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindVertexArray(0);
            glBindTexture(GL_TEXTURE_2D, 0);
            glEnable(GL_DEPTH_TEST);
        } else {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, m_Scene.fbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // Source and destination have the same size, so the nearest filter copies pixel for
            // pixel.
            glBlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, W, H);
        m_HasFrame = true;
        CollectGarbage();
    }

    // Reads the window's back buffer, so call it after RenderFrame and before the buffers are
    // swapped, since a swap leaves the back buffer undefined. Returns false, with the outputs
    // untouched, until a frame has been drawn. The result is tightly packed with the top row
    // first.
    bool ReadPixels(std::vector<unsigned char>& rgba, int& width, int& height) override {
        if (!m_HasFrame) return false;
        width = Screen::Width();
        height = Screen::Height();
        std::vector<unsigned char> raw(static_cast<size_t>(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        rgba.resize(raw.size());
        // GL delivers the bottom row first, so rows are copied in reverse: with height 720, output
        // row 0 comes from raw row 719.
        const size_t row = static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; ++y)
            std::copy_n(raw.data() + (height - 1 - y) * row, row, rgba.data() + y * row);
        // Alpha is every fourth byte from index 3. It is forced to opaque because blending leaves
        // values there that mean nothing for a finished picture.
        for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        return true;
    }

private:
    // ---- resources -------------------------------------------------------------------------
    void Free(GpuMesh& g) {
        glDeleteVertexArrays(1, &g.vao);
        glDeleteBuffers(1, &g.vbo);
        glDeleteBuffers(1, &g.ibo);
    }

    // Sweeps every 120 frames and frees meshes unused for more than 240. One last drawn in frame
    // 100 survives the sweep at 240, being 140 frames old, and goes at 360. If it is drawn again
    // later, Upload simply rebuilds it.
    void CollectGarbage() {
        if (m_Frame % 120 != 0) return;
        for (auto it = m_Meshes.begin(); it != m_Meshes.end();) {
            if (m_Frame - it->second.lastUsed > 240) {
                Free(it->second);
                it = m_Meshes.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Returns the mesh's buffers, filling them only when they are new or the mesh version has
    // changed, so edits to the vertex data show up only with a new version. The pointer stays
    // valid until CollectGarbage, because adding entries to a std::map does not move the others. A
    // refill leaves no vertex array bound, so callers bind g->vao afterwards.
    GpuMesh* Upload(const Mesh& mesh) {
        GpuMesh& g = m_Meshes[mesh.Id()];
        g.lastUsed = m_Frame;
        if (g.vao && g.version == mesh.Version()) return &g;
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
        }
        const size_t n = mesh.Vertices.size();
        std::vector<float> data;
        data.reserve(n * 12);
        for (size_t i = 0; i < n; ++i) {
            const Vector3& p = mesh.Vertices[i];
            // Attribute lists may be shorter than the vertex list. Missing entries get an upward
            // normal, zero texture coordinates and white, so the vertex colour then has no tint of
            // its own.
            Vector3 nn = i < mesh.Normals.size() ? mesh.Normals[i] : Vector3::Up();
            Vector2 uv = i < mesh.Uv.size() ? mesh.Uv[i] : Vector2();
            Color c = i < mesh.Colors.size() ? mesh.Colors[i] : Color::White();
            data.insert(data.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y, c.r, c.g, c.b, c.a});
        }
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(), GL_STATIC_DRAW);
        // The vertex array remembers the index buffer bound while it is active, so this must come
        // between binding g.vao and unbinding it. The vertex buffer is remembered by the
        // glVertexAttribPointer calls instead.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.Indices.size() * sizeof(uint32_t)),
                     mesh.Indices.data(), GL_STATIC_DRAW);
        const GLsizei stride = 12 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(12));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(24));
        glEnableVertexAttribArray(3);
        glVertexAttribPointer(3, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(32));
        glBindVertexArray(0);
        g.count = static_cast<GLsizei>(mesh.Indices.size());
        g.version = mesh.Version();
        return &g;
    }

    // Resetting to an empty Target clears the names, so a second call deletes nothing and
    // EnsureTarget sees that it must build afresh.
    void DestroyTarget(Target& t) {
        if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
        if (t.color) glDeleteTextures(1, &t.color);
        if (t.depth) glDeleteRenderbuffers(1, &t.depth);
        t = Target();
    }

    // Keeps the target while the size matches and rebuilds it otherwise, which loses its contents.
    // A rebuild ends with the window's framebuffer bound, so callers bind the target themselves
    // before drawing.
    void EnsureTarget(Target& t, int w, int h, bool depth) {
        if (t.fbo && t.w == w && t.h == h) return;
        DestroyTarget(t);
        t.w = w;
        t.h = h;
        glGenFramebuffers(1, &t.fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glGenTextures(1, &t.color);
        glBindTexture(GL_TEXTURE_2D, t.color);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        // Linear filtering lets the blur sample between texels, and clamping makes samples past
        // the border repeat the edge instead of wrapping to the far side.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color, 0);
        if (depth) {
            glGenRenderbuffers(1, &t.depth);
            glBindRenderbuffer(GL_RENDERBUFFER, t.depth);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, t.depth);
        }
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            Log::Error("Render target {0}x{1} is incomplete", w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }

    // ---- shadows ---------------------------------------------------------------------------
    static constexpr int kShadowSize = 2048;
    // The map spans twice this, 90 m, so each of its 2048 texels covers about 4.4 cm. A larger
    // radius shadows more ground with coarser edges.
    static constexpr float kShadowRadius = 45.0f;  // m around the focus point
    // Height of the tallest caster above the ground it shades (m): the grandstand roof is 12 m.
    static constexpr float kCasterHeight = 15.0f;

    // Fills the depth map as seen from the sun and sets m_ShadowMat, which takes world points to
    // that map. The texture is made on the first call and reused. Casters are first tested against
    // the map's box, then against the camera's view, and only those that pass are uploaded and
    // drawn.
    void RenderShadowMap(const CameraDrawList& main) {
        if (!m_ShadowFbo) {
            glGenTextures(1, &m_ShadowTex);
            glBindTexture(GL_TEXTURE_2D, m_ShadowTex);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, kShadowSize, kShadowSize, 0, GL_DEPTH_COMPONENT,
                         GL_FLOAT, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glGenFramebuffers(1, &m_ShadowFbo);
            glBindFramebuffer(GL_FRAMEBUFFER, m_ShadowFbo);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, m_ShadowTex, 0);
            // There is no colour attachment, and with a colour buffer still selected the
            // framebuffer would count as incomplete.
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
        }
        const Transform& cam = main.View->GetGameObject()->GetTransform();
        // Flattening the view direction keeps the focus at the camera's height when it looks up or
        // down. The centre sits 27 m ahead, so most of the map covers what lies in front of the
        // camera.
        Vector3 fwd = Vector3::ProjectOnPlane(cam.Forward(), Vector3::Up()).Normalized();
        Vector3 focus = cam.Position() + fwd * (kShadowRadius * 0.6f);
        // Snap the focus to whole shadow texels so edges do not crawl as the camera moves.
        const float texel = 2.0f * kShadowRadius / kShadowSize;
        // With the sun almost straight overhead, world up is nearly parallel to the view direction
        // and cannot fix the rotation about it, so forward takes its place.
        Quaternion rot = Quaternion::LookRotation(m_SunDir, std::fabs(m_SunDir.y) > 0.99f ? Vector3::Forward() : Vector3::Up());
        Vector3 ls = Quaternion::Inverse(rot) * focus;
        // In light axes a step of one texel is a step along x or y: 10 m is 227.6 texels and snaps
        // to 227, or 9.976 m. Depth is left alone, as moving along the rays does not shift the
        // texel grid.
        ls.x = std::floor(ls.x / texel) * texel;
        ls.y = std::floor(ls.y / texel) * texel;
        focus = rot * ls;
        // The eye sits 200 m towards the sun, so with planes at 1 and 400 m the map reaches 199 m
        // up-sun of the focus and 200 m beyond it.
        Matrix4x4 view = Matrix4x4::View(focus - m_SunDir * 200.0f, rot);
        Matrix4x4 proj = Matrix4x4::Orthographic(-kShadowRadius, kShadowRadius, -kShadowRadius, kShadowRadius, 1.0f, 400.0f);
        Matrix4x4 lightVP = proj * view;
        Matrix4x4 bias;
        // Clip coordinates run from -1 to 1 but texture coordinates and stored depths from 0 to 1,
        // so each axis is halved and shifted: -1 becomes 0 and 1 becomes 1.
        bias.m[0][0] = bias.m[1][1] = bias.m[2][2] = 0.5f;
        bias.m[3][0] = bias.m[3][1] = bias.m[3][2] = 0.5f;
        m_ShadowMat = bias * lightVP;

        glBindFramebuffer(GL_FRAMEBUFFER, m_ShadowFbo);
        glViewport(0, 0, kShadowSize, kShadowSize);
        glDepthMask(GL_TRUE);
        // The scissor test must be off here or only part of the map is cleared. DrawCamera
        // switches it off when it finishes.
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        // Only the faces turned to the sun: for a closed mesh they are the nearest to the light,
        // so the map holds the same depths as with both sides, and llvmpipe sets up and bins
        // half the triangles on this thread. Double-sided materials keep both faces.
        glFrontFace(GL_CW);
        glCullFace(GL_BACK);
        // Pushes stored depths slightly away from the sun, more on steep slopes. The map holds the
        // same faces that are lit later, and without the offset rounding would make them shade
        // themselves in stripes.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(2.0f, 4.0f);
        glUseProgram(m_Depth.id);
        SetMat(m_Depth["uViewProj"], lightVP);
        // A caster matters only when its shadow can fall inside the main camera's view: its box
        // swept down the sun's rays until they have dropped kCasterHeight must touch the view
        // frustum (a sun under 10 degrees is treated as 10 degrees high).
        const auto planes = main.View->FrustumPlanes();
        // Length of the sweep along the ray: at a sun height of 45 degrees, 15 / 0.707 is about 21
        // m. The lower limit of 0.17 caps it near 88 m, so a sun at or below the horizon cannot
        // make it endless or turn it round.
        const Vector3 reach = m_SunDir * (kCasterHeight / std::max(-m_SunDir.y, 0.17f));
        for (Renderer* r : Renderer::All()) {
            auto* mr = dynamic_cast<MeshRenderer*>(r);
            if (!mr || !mr->CastShadows) continue;
            const auto& mat = mr->SharedMaterial();
            // A renderer without a material still casts. Transparent and unlit materials do not,
            // whatever their own flag says.
            if (mat && (!mat->CastShadows || mat->Transparent || mat->Shading == ShadingModel::Unlit)) continue;
            Mesh* mesh = mr->GetMesh();
            if (!mesh || mesh->Indices.empty()) continue;
            Bounds swept = mr->WorldBounds();
            // Tested before the sweep, because the map needs the caster itself inside its box, not
            // its shadow.
            if (!InShadowVolume(lightVP, swept)) continue;
            // The union of the box and its shifted copy encloses the whole sweep. It is larger
            // than the true path, so a caster may be drawn needlessly but is not lost.
            swept.Encapsulate(Bounds(swept.Center + reach, swept.Size()));
            if (!BoundsInFrustum(planes, swept)) continue;
            GpuMesh* g = Upload(*mesh);
            if (mat && mat->DoubleSided) glDisable(GL_CULL_FACE);
            else glEnable(GL_CULL_FACE);
            SetMat(m_Depth["uModel"], mr->GetGameObject()->GetTransform().LocalToWorldMatrix());
            glBindVertexArray(g->vao);
            glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
        }
        // Left on, the offset would also shift the depths of the scene's own triangles.
        glDisable(GL_POLYGON_OFFSET_FILL);
        glBindVertexArray(0);
    }

    /// True when a caster's world box reaches into the shadow map's box: light clip space, an
    /// affine (orthographic) map where x, y and depth all run over [-1, 1].
    static bool InShadowVolume(const Matrix4x4& lightVP, const Bounds& world) {
        // The corners of the box around the transformed box decide, so a tilted caster just
        // outside may still pass. Touching the border counts as inside.
        const Bounds c = world.Transformed(lightVP);
        const Vector3 lo = c.Min(), hi = c.Max();
        return hi.x >= -1.0f && lo.x <= 1.0f && hi.y >= -1.0f && lo.y <= 1.0f && hi.z >= -1.0f && lo.z <= 1.0f;
    }

    // ---- cameras ---------------------------------------------------------------------------
    void Viewport(const Camera& cam) {
        const int W = Screen::Width(), H = Screen::Height();
        int x = static_cast<int>(cam.Rect.x * W), y = static_cast<int>(cam.Rect.y * H);
        int w = cam.PixelWidth(), h = cam.PixelHeight();
        glViewport(x, y, w, h);
        // glClear ignores the viewport, so the scissor box is what keeps one camera's clear from
        // wiping the rest of the screen.
        glScissor(x, y, w, h);
    }

    // Draws one camera into the framebuffer already bound, which RenderFrame makes the scene
    // target. It clears as the camera asks, sets the uniforms that hold for the whole camera, then
    // draws opaque objects before transparent ones. It ends with depth writes on and blending and
    // scissoring off, as the next clear or shadow pass expects.
    void DrawCamera(const CameraDrawList& list, RenderStats& stats) {
        const Camera& cam = *list.View;
        Viewport(cam);
        glEnable(GL_SCISSOR_TEST);
        Matrix4x4 vp = list.Projection * list.ViewMatrix;
        switch (cam.ClearFlags) {
            case CameraClearFlags::Skybox:
                glDepthMask(GL_TRUE);
                // The colour needs no clearing because the sky covers the whole viewport. The same
                // holds for depth only in reverse: the sky writes none, so it must be cleared
                // here.
                glClear(GL_DEPTH_BUFFER_BIT);
                DrawSky(vp);
                break;
            case CameraClearFlags::SolidColor:
                glClearColor(cam.BackgroundColor.r, cam.BackgroundColor.g, cam.BackgroundColor.b, 1.0f);
                glDepthMask(GL_TRUE);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClearFlags::Depth:
                glDepthMask(GL_TRUE);
                glClear(GL_DEPTH_BUFFER_BIT);
                break;
            case CameraClearFlags::Nothing: break;
        }

        // DrawSky leaves the depth test off, so it is switched on after the clear and not before.
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glFrontFace(GL_CW);  // clockwise fronts (see Mesh.h)
        glCullFace(GL_BACK);
        glUseProgram(m_Mesh.id);
        SetMat(m_Mesh["uViewProj"], vp);
        SetMat(m_Mesh["uShadowMat"], m_ShadowMat);
        SetVec3(m_Mesh["uSunDir"], m_SunDir);
        SetRgb(m_Mesh["uSunColor"], m_SunColor);
        SetRgb(m_Mesh["uAmbient"], RenderSettings::AmbientLight);
        SetRgb(m_Mesh["uSkyColor"], RenderSettings::SkyHorizonColor);
        SetRgb(m_Mesh["uGroundColor"], RenderSettings::GroundColor);
        SetVec3(m_Mesh["uEye"], list.Eye);
        SetRgb(m_Mesh["uFogColor"], RenderSettings::FogColor);
        glUniform1f(m_Mesh["uFogDensity"], RenderSettings::Fog ? RenderSettings::FogDensity : 0.0f);
        glUniform1i(m_Mesh["uShadows"], m_ShadowsOn ? 1 : 0);
        glUniform1f(m_Mesh["uShadowTexel"], 1.0f / kShadowSize);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m_ShadowTex);
        glUniform1i(m_Mesh["uShadowMap"], 0);

        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        // The cast is unchecked, so list.Opaque must hold nothing but MeshRenderers. Strips belong
        // in list.Transparent, where the type is tested.
        for (Renderer* r : list.Opaque) DrawMesh(static_cast<MeshRenderer&>(*r), stats);

        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Transparent objects are still hidden by nearer opaque ones but write no depth, so they
        // do not cut holes in each other. Blending depends on order, and they are drawn exactly as
        // listed.
        glDepthMask(GL_FALSE);
        for (Renderer* r : list.Transparent) {
            if (auto* mr = dynamic_cast<MeshRenderer*>(r)) {
                glUseProgram(m_Mesh.id);
                DrawMesh(*mr, stats);
            } else {
                DrawStrip(*r, list, vp, stats);
            }
        }
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glBindVertexArray(0);
    }

    // Draws behind everything by neither testing nor writing depth, so all later geometry passes
    // in front of it. The inverse matrix takes screen positions back to world space. Depth testing
    // and culling stay off afterwards.
    void DrawSky(const Matrix4x4& vp) {
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glUseProgram(m_Sky.id);
        SetMat(m_Sky["uInvViewProj"], vp.Inverse());
        SetRgb(m_Sky["uTop"], RenderSettings::SkyTopColor);
        SetRgb(m_Sky["uHorizon"], RenderSettings::SkyHorizonColor);
        SetRgb(m_Sky["uGround"], RenderSettings::GroundColor);
        SetVec3(m_Sky["uSunDir"], m_SunDir);
        SetRgb(m_Sky["uSunColor"], m_SunColor);
        glBindVertexArray(m_EmptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glDepthMask(GL_TRUE);
    }

    // Expects m_Mesh to be the program in use, with the camera's uniforms set by DrawCamera.
    // Everything that differs between objects is set on each call, so no value carries over from
    // the mesh before.
    void DrawMesh(MeshRenderer& r, RenderStats& stats) {
        Mesh* mesh = r.GetMesh();
        if (!mesh || mesh->Indices.empty()) return;
        const auto& mat = r.SharedMaterial();
        GpuMesh* g = Upload(*mesh);
        if (mat && mat->DoubleSided) glDisable(GL_CULL_FACE);
        else glEnable(GL_CULL_FACE);
        Color c = r.EffectiveColor("_Color");
        Color e = r.EffectiveColor("_EmissionColor");
        glUniform4f(m_Mesh["uColor"], c.r, c.g, c.b, c.a);
        glUniform1f(m_Mesh["uSmoothness"], Mathf::Clamp01(r.EffectiveFloat("_Smoothness")));
        glUniform3f(m_Mesh["uEmission"], e.r, e.g, e.b);
        glUniform1i(m_Mesh["uUnlit"], mat && mat->Shading == ShadingModel::Unlit ? 1 : 0);
        // Replaces the camera-wide value, so a renderer that refuses shadows stays lit even while
        // the map is in use.
        glUniform1i(m_Mesh["uShadows"], m_ShadowsOn && r.ReceiveShadows ? 1 : 0);
        SetMat(m_Mesh["uModel"], r.GetGameObject()->GetTransform().LocalToWorldMatrix());
        glBindVertexArray(g->vao);
        glDrawElements(GL_TRIANGLES, g->count, GL_UNSIGNED_INT, nullptr);
        stats.Triangles += g->count / 3;
    }

    // ---- particles, trails, lines ----------------------------------------------------------
    void Quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Color& ca,
              const Color& cb, const Color& cc, const Color& cd, float v0 = 0, float v1 = 1) {
        auto put = [&](const Vector3& p, const Color& col, float u, float v) {
            m_StripData.push_back({p.x, p.y, p.z, col.r, col.g, col.b, col.a, u, v});
        };
        // Two triangles, a-b-c and a-c-d, share the diagonal from a to c. u runs from the a-b edge
        // to the c-d edge, and v from the a-d edge to the b-c edge.
        put(a, ca, 0, v0); put(b, cb, 0, v1); put(c, cc, 1, v1);
        put(a, ca, 0, v0); put(c, cc, 1, v1); put(d, cd, 1, v0);
    }

    static Color Mul(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

    // Turns a line of points into a flat band, one quad per segment. widths and colors must have
    // an entry for each point. The band turns towards the eye when facingView is set and otherwise
    // lies across up; lift shifts it along up in both cases. Fewer than two points draw nothing.
    void Ribbon(const std::vector<Vector3>& pts, const std::vector<float>& widths, const std::vector<Color>& colors,
                bool facingView, const Vector3& up, float lift, const Vector3& eye, bool loop) {
        const size_t n = pts.size();
        if (n < 2) return;
        std::vector<Vector3> side(n);
        for (size_t i = 0; i < n; ++i) {
            // The direction at a point runs from its previous to its next neighbour, which
            // averages the bend there. An open line uses the point itself in place of the missing
            // neighbour at its ends, while a loop wraps round.
            Vector3 prev = i > 0 ? pts[i - 1] : (loop ? pts[n - 1] : pts[i]);
            Vector3 next = i + 1 < n ? pts[i + 1] : (loop ? pts[0] : pts[i]);
            Vector3 dir = (next - prev).Normalized();
            Vector3 normal = facingView ? (eye - pts[i]).Normalized() : up;
            Vector3 s = Vector3::Cross(normal, dir).Normalized();
            // The cross product vanishes when points coincide or the line runs straight at the
            // eye. Reusing the last side keeps the width there instead of pinching the band to
            // nothing.
            side[i] = s.SqrMagnitude() > 0.0f ? s : (i > 0 ? side[i - 1] : Vector3::Right());
        }
        // A loop has one more segment, from the last point back to the first: four points give
        // four quads instead of three. Neighbouring quads share the side vector at their common
        // point, so the joints have no gaps.
        const size_t segs = loop ? n : n - 1;
        for (size_t i = 0; i < segs; ++i) {
            size_t j = (i + 1) % n;
            Vector3 li = up * lift;
            Vector3 a = pts[i] - side[i] * (widths[i] * 0.5f) + li, d = pts[i] + side[i] * (widths[i] * 0.5f) + li;
            Vector3 b = pts[j] - side[j] * (widths[j] * 0.5f) + li, c = pts[j] + side[j] * (widths[j] * 0.5f) + li;
            Quad(a, b, c, d, colors[i], colors[j], colors[j], colors[i]);
        }
    }

    // Builds world-space triangles for one renderer on the CPU and draws them in a single call.
    // Particles become squares facing the camera, trails and lines go through Ribbon. It leaves
    // m_Mesh in use again for the meshes that may follow in the transparent list.
    void DrawStrip(Renderer& r, const CameraDrawList& list, const Matrix4x4& vp, RenderStats& stats) {
        m_StripData.clear();
        const auto& mat = r.SharedMaterial();
        Color tint = mat ? r.EffectiveColor("_Color") : Color::White();
        bool soft = false;
        const Transform& camT = list.View->GetGameObject()->GetTransform();
        if (auto* ps = dynamic_cast<ParticleSystem*>(&r)) {
            soft = true;
            Vector3 right = camT.Right(), up = camT.Up();
            for (const Particle& p : ps->Particles()) {
                float s = p.CurrentSize * 0.5f;
                float a = p.Rotation * Mathf::Deg2Rad;
                // Turns the camera's right and up axes by the particle's angle and scales them to
                // half its size. At 90 degrees rx points along up and ry along minus right, so the
                // square stays flat to the screen.
                Vector3 rx = (right * std::cos(a) + up * std::sin(a)) * s;
                Vector3 ry = (up * std::cos(a) - right * std::sin(a)) * s;
                Color c = Mul(p.CurrentColor, tint);
                Quad(p.Position - rx - ry, p.Position - rx + ry, p.Position + rx + ry, p.Position + rx - ry, c, c, c, c);
            }
        } else if (auto* tr = dynamic_cast<TrailRenderer*>(&r)) {
            const auto& points = tr->Points();
            std::vector<Vector3> pts;
            std::vector<float> widths;
            std::vector<Color> colors;
            const double now = Time::GameTime();
            for (const auto& p : points) {
                // Share of the fade time that has passed: a point 0.5 s old with FadeTime 2 gets
                // 0.25, so a width going from 1 to 0.2 is 0.8 there. A fade time of zero keeps the
                // start values along the whole trail.
                float t = tr->FadeTime > 0.0f ? Mathf::Clamp01(static_cast<float>((now - p.Time) / tr->FadeTime)) : 0.0f;
                pts.push_back(p.Position);
                widths.push_back(Mathf::Lerp(tr->StartWidth, tr->EndWidth, t));
                colors.push_back(Mul(Color::Lerp(tr->StartColor, tr->EndColor, t), tint));
            }
            Ribbon(pts, widths, colors, tr->Alignment == LineAlignment::View, tr->Up, tr->SurfaceOffset, list.Eye, false);
        } else if (auto* lr = dynamic_cast<LineRenderer*>(&r)) {
            auto pts = lr->WorldPositions();
            std::vector<float> widths;
            std::vector<Color> colors;
            for (size_t i = 0; i < pts.size(); ++i) {
                // Position by index, not by length: five points get 0, 0.25, 0.5, 0.75 and 1
                // however far apart they are. The check avoids 0 / 0 for a single point, which
                // Ribbon then drops.
                float t = pts.size() > 1 ? static_cast<float>(i) / static_cast<float>(pts.size() - 1) : 0.0f;
                widths.push_back(Mathf::Lerp(lr->StartWidth, lr->EndWidth, t));
                colors.push_back(Mul(Color::Lerp(lr->StartColor, lr->EndColor, t), tint));
            }
            Ribbon(pts, widths, colors, lr->Alignment == LineAlignment::View, lr->Up, 0.0f, list.Eye, lr->Loop);
        }
        // Returns before any GL state is touched, so the mesh program is still in use.
        if (m_StripData.empty()) return;
        glUseProgram(m_Strip.id);
        SetMat(m_Strip["uViewProj"], vp);
        glUniform1i(m_Strip["uSoft"], soft ? 1 : 0);
        SetVec3(m_Strip["uEye"], list.Eye);
        SetRgb(m_Strip["uFogColor"], RenderSettings::FogColor);
        glUniform1f(m_Strip["uFogDensity"], RenderSettings::Fog ? RenderSettings::FogDensity : 0.0f);
        // A band or square may be seen from either side. DrawMesh sets culling for itself, so it
        // need not be restored.
        glDisable(GL_CULL_FACE);
        glBindVertexArray(m_StripVao);
        // Unlike the attribute layout, this binding is not kept by the vertex array, and
        // glBufferData needs it. Replacing the whole buffer lets the driver hand out new memory
        // instead of waiting for the previous strip to be drawn.
        glBindBuffer(GL_ARRAY_BUFFER, m_StripVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(m_StripData.size() * sizeof(StripVertex)),
                     m_StripData.data(), GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m_StripData.size()));
        stats.Triangles += static_cast<long>(m_StripData.size() / 3);
        glUseProgram(m_Mesh.id);
    }

    // ---- blur ------------------------------------------------------------------------------
    void Blur(const CameraDrawList& list) {
        const int W = Screen::Width(), H = Screen::Height();
        // The blur covers the full window and not only this camera's viewport, hence no scissor
        // and the full-size viewport. Depth is neither tested nor written, so the scene's depths
        // are still there for a later camera that keeps them.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_FALSE);
        glViewport(0, 0, W, H);
        glUseProgram(m_Blur.id);
        glUniform1i(m_Blur["uImage"], 0);
        glActiveTexture(GL_TEXTURE0);
        glBindVertexArray(m_EmptyVao);
        const int passes = std::max(1, list.BlurIterations);
        for (int i = 0; i < passes; ++i) {
            // Later passes reach farther: spread 1.5 at strength 0.5 gives 0.375, 1.125, 1.875 and
            // 2.625 pixels over four passes.
            float spread = list.BlurSpread * (static_cast<float>(i) + 0.5f) * list.Blur;
            // Horizontal into temp, vertical back into the scene.
            glBindFramebuffer(GL_FRAMEBUFFER, m_Temp.fbo);
            // A texture must not be read while it is being drawn to, so the two targets swap
            // roles. Each pass ends in m_Scene, where the next camera and the final copy expect
            // the image.
            glBindTexture(GL_TEXTURE_2D, m_Scene.color);
            // Dividing by the image size turns pixels into texture coordinates, which run from 0
            // to 1.
            glUniform2f(m_Blur["uStep"], spread / W, 0.0f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindFramebuffer(GL_FRAMEBUFFER, m_Scene.fbo);
            glBindTexture(GL_TEXTURE_2D, m_Temp.color);
            glUniform2f(m_Blur["uStep"], 0.0f, spread / H);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        glDepthMask(GL_TRUE);
        glEnable(GL_DEPTH_TEST);
    }

    Program m_Mesh, m_Depth, m_Sky, m_Strip, m_Blur, m_Smooth;
    GLuint m_EmptyVao = 0, m_StripVao = 0, m_StripVbo = 0;
    GLuint m_ShadowFbo = 0, m_ShadowTex = 0;
    // World space to shadow texture coordinates and depth. It keeps its last value while shadows
    // are off, when uShadows tells the shader not to use it.
    Matrix4x4 m_ShadowMat;
    // Keyed by mesh id, so renderers that share a mesh share its buffers.
    std::map<uint64_t, GpuMesh> m_Meshes;
    // Scratch space for DrawStrip; clearing it keeps the memory, so later strips seldom allocate.
    std::vector<StripVertex> m_StripData;
    Target m_Scene, m_Temp;
    Vector3 m_SunDir;
    Color m_SunColor;
    bool m_ShadowsOn = false;
    bool m_HasFrame = false;
    int m_Frame = 0;
};

}  // namespace

// Needs a current context, since Init asks it for its version and compiles the shaders at once. On
// failure it returns nullptr with the reason in error, and the half-built backend is destroyed on
// the way out.
std::unique_ptr<RenderBackend> CreateGLBackend(std::string& error) {
    auto backend = std::make_unique<GLBackend>();
    if (!backend->Init(error)) return nullptr;
    return backend;
}
