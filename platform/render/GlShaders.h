/*
 * Shades instanced meshes with the lit pair, which samples the depth map written by the shadow
 * pair, and draws the sky, camera-facing particles and ribbons with the rest. The shadow pass
 * therefore has to run before the lit one and with the same u_lightViewProjection. Meshes,
 * particles and ribbons share the fog curve f * (2 - f); changing it in one place makes them fade
 * at different rates. Defines such as SHADOW_TAPS and STARS must be inserted after the #version
 * line, which GLSL ES 3.00 requires to come first.
 */
#pragma once
// GLSL ES 3.00 sources of the renderer's programs.

namespace td::shaders {

// Lighting happens on roughly linear colours (squared on the way in, square-rooted on the way
// out): cheap, and it gives the soft falloff that plain sRGB maths lacks.

inline constexpr const char* kLitVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 i_model0;
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
layout(location = 7) in vec4 i_color;
layout(location = 8) in vec4 i_uvTransform;
layout(location = 9) in vec4 i_emission;
layout(location = 10) in vec4 i_params;
uniform mat4 u_viewProjection;
uniform mat4 u_lightViewProjection;
uniform float u_normalBias;
uniform vec3 u_cameraPos;
uniform vec3 u_sunDir;       // the main light: shadows and highlights
uniform vec3 u_fillDir[3];   // fill lights: diffuse only (unused ones are black)
uniform vec3 u_fillColor[3];
uniform vec3 u_ambientSky;
uniform vec3 u_ambientGround;
out vec3 v_worldPos;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_shadowPos;
out vec4 v_front;            // ambient, fill and rim light; sun diffuse factor
out vec4 v_back;             // the same for the back of a two-sided surface
flat out vec4 v_color;
flat out vec4 v_uvTransform;
flat out vec4 v_emission;
flat out vec4 v_params;

// A little wrap keeps the terminator soft.
vec4 wrap(vec4 d) { return clamp((d + 0.15) * 0.8695652, 0.0, 1.0); }

// Light arriving at both faces of a surface with normal n: the dot products are shared, the
// back face just sees them negated.
void lightBothSides(vec3 n, vec3 V, out vec4 front, out vec4 back) {
    vec4 d = vec4(dot(n, -u_fillDir[0]), dot(n, -u_fillDir[1]), dot(n, -u_fillDir[2]), dot(n, -u_sunDir));
    vec4 df = wrap(d), db = wrap(-d);
    float nv = dot(n, V);
    vec2 rim = 1.0 - max(vec2(nv, -nv), 0.0);
    rim *= rim;
    rim = 1.0 + rim * rim * 0.5;
    vec3 upper = mix(u_ambientGround, u_ambientSky, n.y * 0.5 + 0.5);
    vec3 lower = u_ambientGround + u_ambientSky - upper;
    front = vec4(upper * rim.x + u_fillColor[0] * df.x + u_fillColor[1] * df.y + u_fillColor[2] * df.z, df.w);
    back = vec4(lower * rim.y + u_fillColor[0] * db.x + u_fillColor[1] * db.y + u_fillColor[2] * db.z, db.w);
}

void main() {
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    vec4 world = model * vec4(a_position, 1.0);
    // Inverse-transpose without an inverse: divide by the squared axis scales.
    vec3 s2 = vec3(dot(model[0].xyz, model[0].xyz), dot(model[1].xyz, model[1].xyz), dot(model[2].xyz, model[2].xyz));
    vec3 n = normalize(mat3(model) * (a_normal / max(s2, vec3(1e-10))));
    vec3 V = normalize(u_cameraPos - world.xyz);
    v_worldPos = world.xyz;
    v_normal = n;
    v_uv = a_uv * i_uvTransform.xy + i_uvTransform.zw;
    v_shadowPos = u_lightViewProjection * vec4(world.xyz + n * u_normalBias, 1.0);
    lightBothSides(n, V, v_front, v_back);
    v_color = i_color;
    v_uvTransform = i_uvTransform;
    v_emission = i_emission;
    v_params = i_params;
    gl_Position = u_viewProjection * world;
}
)";

// Per pixel only what must be: the texture, shadows, the highlight, fog. Diffuse and ambient
// light come from the vertices, which is exact for flat faces and smooth enough for the rest.
// A software rasteriser runs both sides of every branch, so there are none: features are
// chosen by the SHADOW_TAPS define (0, 1 or 4) when the program is built, and per-instance
// switches are blended in arithmetically.
inline constexpr const char* kLitFragment = R"(#version 300 es
precision highp float;
precision mediump sampler2DArray;
precision mediump sampler2DShadow;
uniform sampler2DArray u_textures;
uniform sampler2DShadow u_shadowMap;
uniform vec3 u_cameraPos;
uniform vec3 u_sunDir;
uniform vec3 u_sunColor;
uniform vec3 u_fogColor;
uniform vec2 u_fog;          // start, 1 / (end - start); 0 turns fog off
uniform vec3 u_shadow;       // texel size, fade start, 1 / fade length
in vec3 v_worldPos;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_shadowPos;
in vec4 v_front;
in vec4 v_back;
flat in vec4 v_color;
flat in vec4 v_uvTransform;
flat in vec4 v_emission;
flat in vec4 v_params;       // glossiness, world mapping, unlit, receives shadows
out vec4 o_color;

void main() {
    vec3 an = abs(v_normal);
    vec2 w = an.y > max(an.x, an.z) ? v_worldPos.xz : (an.x > an.z ? v_worldPos.zy : v_worldPos.xy);
    vec2 uv = mix(v_uv, w * v_uvTransform.xy + v_uvTransform.zw, v_params.y);
    vec4 tex = texture(u_textures, vec3(uv, v_emission.w));
    vec3 base = v_color.rgb * tex.rgb;
    base *= base;
    vec3 toCamera = u_cameraPos - v_worldPos;
    float dist = length(toCamera);
    float shadow = 1.0;
#if SHADOW_TAPS > 0
    vec3 p = v_shadowPos.xyz / v_shadowPos.w * 0.5 + 0.5;
#if SHADOW_TAPS > 1
    float t = u_shadow.x * 0.9;
    float s = texture(u_shadowMap, p + vec3(-t, -t, 0.0)) + texture(u_shadowMap, p + vec3(t, -t, 0.0)) +
              texture(u_shadowMap, p + vec3(-t, t, 0.0)) + texture(u_shadowMap, p + vec3(t, t, 0.0));
    s *= 0.25;
#else
    float s = texture(u_shadowMap, p);
#endif
    // Outside the map, past the shadow distance or not receiving: fully lit.
    vec3 inside = step(vec3(0.0), p) * step(p, vec3(1.0));
    float keep = inside.x * inside.y * inside.z * v_params.w * (1.0 - clamp((dist - u_shadow.y) * u_shadow.z, 0.0, 1.0));
    shadow = mix(1.0, mix(0.25, 1.0, s), keep);
#endif
    vec4 l = gl_FrontFacing ? v_front : v_back;
    vec3 sun = u_sunColor * (shadow * l.a);
    // Blinn-Phong highlight, with Schlick's cheap stand-in for pow().
    vec3 n = normalize(gl_FrontFacing ? v_normal : -v_normal);
    float h = max(dot(n, normalize(toCamera / max(dist, 1e-4) - u_sunDir)), 0.0);
    float gloss = v_params.x;
    float power = mix(6.0, 90.0, gloss);
    float highlight = h / (power - power * h + h) * gloss * 0.6;
    vec3 lit = mix(base * (l.rgb + sun) + sun * highlight, base, v_params.z);
    // A soft shoulder instead of a hard clip: lit white stays just short of white.
    vec3 over = max(lit - 0.6, vec3(0.0));
    lit = min(lit, vec3(0.6)) + 0.4 * over / (over + 0.3);
    // Glow is fogged with the rest: a lamp far off must not shine through the fog as a dot.
    float f = clamp((dist - u_fog.x) * u_fog.y, 0.0, 1.0);
    vec3 color = mix(sqrt(lit) + v_emission.rgb, u_fogColor, f * (2.0 - f));
    o_color = vec4(color, v_color.a * tex.a);
}
)";

// Attribute locations 0 and 3 to 6 match kLitVertex, so both passes can read the same mesh and
// instance buffers. The four model vectors are columns, with the translation in i_model3. No bias
// is applied here: kLitVertex instead shifts its lookup point along the normal by u_normalBias,
// which keeps a lit surface from shadowing itself. The brackets make this two matrix-by-vector
// products instead of a costlier matrix-by-matrix one.
inline constexpr const char* kShadowVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 3) in vec4 i_model0;
layout(location = 4) in vec4 i_model1;
layout(location = 5) in vec4 i_model2;
layout(location = 6) in vec4 i_model3;
uniform mat4 u_lightViewProjection;
void main() {
    mat4 model = mat4(i_model0, i_model1, i_model2, i_model3);
    gl_Position = u_lightViewProjection * (model * vec4(a_position, 1.0));
}
)";

// Has no colour output because only the depth counts, and the rasteriser supplies that without
// help. The texture's alpha is not read, so a mesh with see-through texels still casts the shadow
// of its whole geometry.
inline constexpr const char* kShadowFragment = R"(#version 300 es
precision mediump float;
void main() {}
)";

// Needs no vertex buffer, just a draw of three vertices: IDs 0, 1 and 2 give (-1, -1), (3, -1) and
// (-1, 3), which covers the whole -1..1 square. Setting z equal to w puts the sky on the far
// plane, so against a depth buffer cleared to 1 it needs a less-or-equal test to appear and stays
// behind nearer geometry. v_dir is not unit length; the fragment shader normalises it.
inline constexpr const char* kSkyVertex = R"(#version 300 es
uniform vec3 u_forward;      // camera axes scaled by the half-extents of the view
uniform vec3 u_right;
uniform vec3 u_up;
out vec3 v_dir;
void main() {
    // One triangle over the whole screen; the view ray interpolates exactly across it.
    vec2 p = vec2(float((gl_VertexID & 1) << 2) - 1.0, float((gl_VertexID & 2) << 1) - 1.0);
    v_dir = u_forward + p.x * u_right + p.y * u_up;
    gl_Position = vec4(p, 1.0, 1.0);
}
)";

// The layers go on in order: gradient, stars, sun halo, clouds, then the disc, which is dimmed by
// the cloud in front of it. The square root makes the gradient leave the horizon quickly: at y
// 0.25 it is already halfway to the top colour. Only cells whose hash exceeds 0.985 hold a star.
// The cloud lookup turns the heading into 0..1, so +z reads u 0, +x 0.25 and -x 0.75. At u_sunSize
// 0 the disc's thresholds would still leave a small disc, so step() removes it.
inline constexpr const char* kSkyFragment = R"(#version 300 es
precision highp float;
uniform sampler2D u_clouds;
uniform vec3 u_top;
uniform vec3 u_horizon;
uniform vec3 u_bottom;
uniform vec3 u_tint;
uniform vec3 u_sunDir;       // toward the sun
uniform vec3 u_sunColor;
uniform float u_sunSize;
uniform vec2 u_rotation;     // cos, sin of the sky's turn
uniform float u_stars;
uniform float u_cloudLight;
in vec3 v_dir;
out vec4 o_color;

float hash(vec3 p) {
    p = fract(p * 0.3183099 + 0.1);
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

void main() {
    vec3 dir = normalize(v_dir);
    float y = dir.y;
    float t = sqrt(abs(y));
    vec3 color = mix(u_horizon, y >= 0.0 ? u_top : u_bottom, t);
    // Clouds and stars turn with the sky; the sun follows the light.
    vec3 r = vec3(dir.x * u_rotation.x - dir.z * u_rotation.y, y, dir.x * u_rotation.y + dir.z * u_rotation.x);
#ifdef STARS
    // A star in a few of the cells of a grid on the sphere (built only for starry skies: a
    // software rasteriser would pay for this on every pixel even behind a branch).
    vec3 cell = floor(r * 90.0);
    float h = hash(cell);
    vec3 centre = (cell + 0.5 + (vec3(hash(cell + 7.1), hash(cell + 3.3), hash(cell + 5.7)) - 0.5) * 0.6) / 90.0;
    float d = length(r - centre) * 90.0;
    color += vec3(smoothstep(0.22, 0.0, d) * u_stars * max(h - 0.985, 0.0) * 66.0 * smoothstep(0.0, 0.25, y));
#endif
    float sd = dot(dir, u_sunDir);
    float glow = max(sd, 0.0);
    float g2 = glow * glow, g4 = g2 * g2, g8 = g4 * g4;
    // A wide halo (about glow^9) and a tight one around the disc; u_sunSize 0 hides both.
    color += u_sunColor * (g8 * glow * 0.16 + exp2((glow - 1.0) * 260.0 / max(u_sunSize, 0.01)) * 0.55) * step(0.001, u_sunSize);
    // The cloud map's rows are spaced evenly in height, so no arcsine is needed here.
    vec2 uv = vec2(fract(atan(r.x, r.z) * 0.15915494), y * 0.5 + 0.5);
    float cloud = texture(u_clouds, uv).r;
    vec3 cloudColor = mix(u_horizon, vec3(1.0), 0.75) * u_cloudLight * (0.88 + 0.22 * max(sd, 0.0));
    color = mix(color, cloudColor, cloud * 0.92);
    float disc = smoothstep(0.99955 - 0.0004 * u_sunSize, 0.99975 - 0.0004 * u_sunSize, sd);
    color = mix(color, u_sunColor * 1.4 + 0.3, disc * (1.0 - cloud) * step(0.001, u_sunSize));
    o_color = vec4(color * u_tint, 1.0);
}
)";

inline constexpr const char* kParticleVertex = R"(#version 300 es
layout(location = 0) in vec2 a_corner;
layout(location = 1) in vec4 i_positionSize;
layout(location = 2) in vec4 i_color;
uniform mat4 u_viewProjection;
uniform vec3 u_cameraRight;
uniform vec3 u_cameraUp;
uniform vec3 u_cameraPos;
uniform vec2 u_fog;
out vec2 v_corner;
out vec4 v_color;
void main() {
    vec3 p = i_positionSize.xyz + (u_cameraRight * a_corner.x + u_cameraUp * a_corner.y) * i_positionSize.w;
    // The meshes' fog curve, so a spark fades out exactly where the ground around it does.
    float f = u_fog.y > 0.0 ? clamp((distance(p, u_cameraPos) - u_fog.x) * u_fog.y, 0.0, 1.0) : 0.0;
    v_corner = a_corner * 2.0;
    v_color = vec4(i_color.rgb, i_color.a * (1.0 - f * (2.0 - f)));
    gl_Position = u_viewProjection * vec4(p, 1.0);
}
)";

// d is the squared distance from the centre, which saves a square root. Alpha is full up to d 0.2,
// half at 0.6 and zero from 1 on, so the quad's corners (d 2) are discarded and write neither
// colour nor depth. The colour is not multiplied by alpha, so blending has to do that for the soft
// edge to show.
inline constexpr const char* kParticleFragment = R"(#version 300 es
precision mediump float;
in vec2 v_corner;
in vec4 v_color;
out vec4 o_color;
void main() {
    float d = dot(v_corner, v_corner);
    float a = v_color.a * (1.0 - smoothstep(0.2, 1.0, d));
    if (a <= 0.003)
        discard;
    o_color = vec4(v_color.rgb, a);
}
)";

// Positions are already in world space, so there is no model matrix and the ribbon's width must be
// built into its vertices. Fog is worked out per vertex, so a long ribbon blends evenly between
// its ends instead of following the curve. a_across.y should be equal at all vertices of a ribbon,
// because the fragment shader tests its interpolated value against 0.5.
inline constexpr const char* kLineVertex = R"(#version 300 es
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_across; // -1..1 across the ribbon, soft edges on/off
uniform mat4 u_viewProjection;
uniform vec3 u_cameraPos;
uniform vec2 u_fog;
uniform vec3 u_fogColor;
out vec4 v_color;
out vec2 v_across;
void main() {
    // Beams glow, but no brighter than the fog allows: gone at its far edge like everything else.
    float f = u_fog.y > 0.0 ? clamp((distance(a_position, u_cameraPos) - u_fog.x) * u_fog.y, 0.0, 1.0) : 0.0;
    float fog = f * (2.0 - f);
    v_color = vec4(mix(a_color.rgb, u_fogColor, fog), a_color.a * (1.0 - fog));
    v_across = a_across;
    gl_Position = u_viewProjection * vec4(a_position, 1.0);
}
)";

// With soft edges on, the centre keeps full alpha and goes 55% of the way to white. Halfway out,
// alpha is about 0.74 but the whitening is under 1%, so the core stays much narrower than the
// beam; at the edge alpha reaches zero. With them off, the ribbon is a flat colour with hard
// edges.
inline constexpr const char* kLineFragment = R"(#version 300 es
precision mediump float;
in vec4 v_color;
in vec2 v_across;
out vec4 o_color;
void main() {
    float x = abs(v_across.x);
    vec3 c = v_color.rgb;
    float a = v_color.a;
    if (v_across.y > 0.5) {
        // A bright core fading to soft edges: reads as a beam of light.
        a *= 1.0 - smoothstep(0.25, 1.0, x);
        c = mix(c, vec3(1.0), pow(1.0 - x, 6.0) * 0.55);
    }
    o_color = vec4(c, a);
}
)";

} // namespace td::shaders
