/*
 * Holds each shader stage as a string that the driver compiles at run time, so a mistake in the
 * GLSL passes the C++ build unnoticed. A vertex and a fragment string pair up through the names of
 * their in and out variables, so a rename has to be made on both sides. The depth pair fills the
 * map that the mesh shader compares against, while the sky, blur and smoothing shaders all read
 * vNdc from the fullscreen triangle. Mesh and strip shaders repeat the same fog formula; keep them
 * equal or particles will fade differently from the geometry around them.
 */
#pragma once
// GLSL 3.30 sources of the OpenGL backend. Colours are display colours (no gamma step), as
// the game's palettes are authored.

namespace glsl {

// The normal goes through the upper 3x3 of uModel, which drops the translation but keeps any
// scale, so the fragment stage has to normalize it again. vWorld is kept in world space for shadow
// lookup, view direction and fog.
inline constexpr const char* kMeshVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in vec4 aColor;
uniform mat4 uModel;
uniform mat4 uViewProj;
out vec3 vWorld;
out vec3 vNormal;
out vec4 vColor;
void main() {
    vec4 world = uModel * vec4(aPos, 1.0);
    vWorld = world.xyz;
    vNormal = mat3(uModel) * aNormal;
    vColor = aColor;
    gl_Position = uViewProj * world;
}
)";

// uShadowMat must map straight to 0..1, and points beyond the map count as lit. The depth bias
// grows from 0.0015 facing the sun to 0.0045 edge-on, against self-shadowing; four taps give steps
// of 0.25. uSunDir must have unit length, as it is never normalized here. Back faces flip their
// normal so double-sided surfaces light correctly. Smoothness 0.5 gives a highlight exponent of
// 84. Emission is added before fog, so glowing parts also fade: density 0.0025 at distance 400
// gives 1 - exp(-1), about 63% fog.
inline constexpr const char* kMeshFS = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec4 vColor;
uniform mat4 uShadowMat;
uniform vec4 uColor;
uniform float uSmoothness;
uniform vec3 uEmission;
uniform int uUnlit;
uniform vec3 uSunDir;      // direction the light travels
uniform vec3 uSunColor;
uniform vec3 uAmbient;
uniform vec3 uSkyColor;
uniform vec3 uGroundColor;
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform float uFogDensity;
uniform int uShadows;
uniform sampler2D uShadowMap;
uniform float uShadowTexel;
out vec4 fragColor;

float ShadowFactor(vec3 n) {
    if (uShadows == 0) return 1.0;
    vec4 s = uShadowMat * vec4(vWorld, 1.0);
    vec3 p = s.xyz / s.w;
    if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
    float bias = 0.0015 + 0.003 * (1.0 - clamp(dot(n, -uSunDir), 0.0, 1.0));
    float lit = 0.0;
    for (int x = -1; x <= 1; x += 2)
        for (int y = -1; y <= 1; y += 2) {
            float d = texture(uShadowMap, p.xy + vec2(x, y) * uShadowTexel * 0.75).r;
            lit += (p.z - bias <= d) ? 1.0 : 0.0;
        }
    return lit * 0.25;
}

void main() {
    vec4 base = uColor * vColor;
    vec3 color;
    if (uUnlit != 0) {
        color = base.rgb;
    } else {
        vec3 n = normalize(vNormal);
        if (!gl_FrontFacing) n = -n;
        vec3 l = -uSunDir;
        vec3 v = normalize(uEye - vWorld);
        float ndl = max(dot(n, l), 0.0);
        float shadow = ShadowFactor(n);
        vec3 hemi = mix(uGroundColor, uSkyColor, n.y * 0.5 + 0.5);
        vec3 ambient = uAmbient * 0.7 + hemi * 0.3;
        vec3 h = normalize(l + v);
        float power = mix(8.0, 160.0, uSmoothness);
        float spec = pow(max(dot(n, h), 0.0), power) * uSmoothness * 0.9 * shadow * step(0.0, ndl);
        float fresnel = pow(1.0 - max(dot(n, v), 0.0), 4.0) * uSmoothness * 0.45;
        color = base.rgb * (ambient + uSunColor * ndl * shadow) + uSunColor * spec;
        color = mix(color, uSkyColor, fresnel);
    }
    color += uEmission;
    float dist = length(uEye - vWorld);
    float fog = 1.0 - exp(-(uFogDensity * dist) * (uFogDensity * dist));
    color = mix(color, uFogColor, clamp(fog, 0.0, 1.0));
    fragColor = vec4(color, base.a);
}
)";

// Reads just the position, at the same location 0 as kMeshVS, so the same vertex layout serves
// both passes.
inline constexpr const char* kDepthVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
uniform mat4 uModel;
uniform mat4 uViewProj;
void main() { gl_Position = uViewProj * uModel * vec4(aPos, 1.0); }
)";

// Empty because depth is written without any fragment output.
inline constexpr const char* kDepthFS = R"(#version 330 core
void main() {}
)";

// A triangle that covers the screen; vNdc is the clip-space corner.
inline constexpr const char* kFullscreenVS = R"(#version 330 core
out vec2 vNdc;
void main() {
    vec2 p = vec2((gl_VertexID == 1) ? 3.0 : -1.0, (gl_VertexID == 2) ? 3.0 : -1.0);
    vNdc = p;
    gl_Position = vec4(p, 0.0, 1.0);
}
)";

// Unprojects the pixel on the near and far planes and takes the difference as the view ray. Both
// gradients start at uHorizon when y is 0, so no seam shows there. The exponent 0.55 brings in the
// top colour early (y = 0.25 is already about 47% of the way), and the ground colour is full at y
// = -1/6. The sun is a tight disc plus a wide, faint halo.
inline constexpr const char* kSkyFS = R"(#version 330 core
in vec2 vNdc;
uniform mat4 uInvViewProj;
uniform vec3 uTop;
uniform vec3 uHorizon;
uniform vec3 uGround;
uniform vec3 uSunDir;
uniform vec3 uSunColor;
out vec4 fragColor;
void main() {
    vec4 a = uInvViewProj * vec4(vNdc, -1.0, 1.0);
    vec4 b = uInvViewProj * vec4(vNdc, 1.0, 1.0);
    vec3 dir = normalize(b.xyz / b.w - a.xyz / a.w);
    float y = dir.y;
    vec3 sky = mix(uHorizon, uTop, pow(clamp(y, 0.0, 1.0), 0.55));
    vec3 ground = mix(uHorizon, uGround, clamp(-y * 6.0, 0.0, 1.0));
    vec3 color = y >= 0.0 ? sky : ground;
    float sun = max(dot(dir, -uSunDir), 0.0);
    color += uSunColor * (pow(sun, 600.0) * 1.5 + pow(sun, 12.0) * 0.15);
    fragColor = vec4(color, 1.0);
}
)";

// Positions arrive in world space already, so there is no model matrix. Colour is at location 1
// and UV at 2, unlike the mesh layout.
inline constexpr const char* kStripVS = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec2 aUv;
uniform mat4 uViewProj;
out vec4 vColor;
out vec2 vUv;
out vec3 vWorld;
void main() {
    vColor = aColor;
    vUv = aUv;
    vWorld = aPos;
    gl_Position = uViewProj * vec4(aPos, 1.0);
}
)";

// With uSoft set, alpha falls with the distance r from the quad's centre: full up to about r =
// 0.2, 40% at r = 0.5, and zero from r = 1, so the corners vanish. Pixels that are nearly
// transparent are discarded before the fog is worked out.
inline constexpr const char* kStripFS = R"(#version 330 core
in vec4 vColor;
in vec2 vUv;
in vec3 vWorld;
uniform int uSoft;   // 1: round soft particle
uniform vec3 uEye;
uniform vec3 uFogColor;
uniform float uFogDensity;
out vec4 fragColor;
void main() {
    vec4 c = vColor;
    if (uSoft != 0) {
        float r = length(vUv * 2.0 - 1.0);
        float f = clamp(1.0 - r, 0.0, 1.0);
        c.a *= min(f * f * 1.6, 1.0);
    }
    if (c.a <= 0.003) discard;
    float dist = length(uEye - vWorld);
    float fog = 1.0 - exp(-(uFogDensity * dist) * (uFogDensity * dist));
    fragColor = vec4(mix(c.rgb, uFogColor, clamp(fog, 0.0, 1.0)), c.a);
}
)";

// Five fetches stand in for nine taps, which relies on linear filtering of uImage: an offset of
// 1.3846 texels blends texels 1 and 2 at about 62% and 38%. The weights add up to 1, so brightness
// is kept. One run blurs one axis; a full blur needs a second run with uStep along the other.
inline constexpr const char* kBlurFS = R"(#version 330 core
in vec2 vNdc;
uniform sampler2D uImage;
uniform vec2 uStep;  // texels per tap, along one axis
out vec4 fragColor;
void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec4 sum = texture(uImage, uv) * 0.2270270270;
    sum += texture(uImage, uv + uStep * 1.3846153846) * 0.3162162162;
    sum += texture(uImage, uv - uStep * 1.3846153846) * 0.3162162162;
    sum += texture(uImage, uv + uStep * 3.2307692308) * 0.0702702703;
    sum += texture(uImage, uv - uStep * 3.2307692308) * 0.0702702703;
    fragColor = vec4(sum.rgb, 1.0);
}
)";

// Edge smoothing of the finished picture: where the luminance changes across a pixel, blend
// along the edge's direction (two taps inside a short span, widened when that stays within the
// local luminance range).
inline constexpr const char* kSmoothFS = R"(#version 330 core
in vec2 vNdc;
uniform sampler2D uImage;
uniform vec2 uTexel;
out vec4 fragColor;
float Luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }
void main() {
    vec2 uv = vNdc * 0.5 + 0.5;
    vec3 m = texture(uImage, uv).rgb;
    float lm = Luma(m);
    float lnw = Luma(texture(uImage, uv + vec2(-1.0, -1.0) * uTexel).rgb);
    float lne = Luma(texture(uImage, uv + vec2(1.0, -1.0) * uTexel).rgb);
    float lsw = Luma(texture(uImage, uv + vec2(-1.0, 1.0) * uTexel).rgb);
    float lse = Luma(texture(uImage, uv + vec2(1.0, 1.0) * uTexel).rgb);
    float lo = min(lm, min(min(lnw, lne), min(lsw, lse)));
    float hi = max(lm, max(max(lnw, lne), max(lsw, lse)));
    if (hi - lo < max(0.04, hi * 0.12)) { fragColor = vec4(m, 1.0); return; }
    vec2 dir = vec2((lsw + lse) - (lnw + lne), (lnw + lsw) - (lne + lse));
    float bias = max((lnw + lne + lsw + lse) * 0.03125, 1.0 / 128.0);
    dir = clamp(dir / (min(abs(dir.x), abs(dir.y)) + bias), vec2(-8.0), vec2(8.0)) * uTexel;
    vec3 inner = 0.5 * (texture(uImage, uv - dir / 6.0).rgb + texture(uImage, uv + dir / 6.0).rgb);
    vec3 outer = 0.5 * inner + 0.25 * (texture(uImage, uv - dir * 0.5).rgb + texture(uImage, uv + dir * 0.5).rgb);
    float lOuter = Luma(outer);
    fragColor = vec4((lOuter < lo || lOuter > hi) ? inner : outer, 1.0);
}
)";

}  // namespace glsl
