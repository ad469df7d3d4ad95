#pragma once

// The interface's shaders.
namespace td::uishaders {

inline constexpr const char* kVertex = R"(#version 300 es
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
layout(location = 3) in vec2 aLocal;
layout(location = 4) in vec4 aShape;
layout(location = 5) in vec4 aFill;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
out vec2 vLocal;
out vec4 vShape;
out vec4 vFill;
void main() {
    vUv = aUv;
    vColor = aColor;
    vLocal = aLocal;
    vShape = aShape;
    vFill = aFill;
    gl_Position = vec4(aPos / uScreen * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Shapes are measured in pixels from the centre of the whole shape, so corners, circles and
// pie fills stay exact at every size and antialias over one pixel. The fragment shader is built
// once per kind of quad (SHAPE 0: boxes and ellipses, 1: sprites, 2: glyphs) and again with
// RADIAL_FILL for pie-filled quads: a software rasteriser runs both sides of every branch, so
// one shader for everything made every pixel pay for two texture lookups, a distance field and
// an arctangent.
inline constexpr const char* kFragment = R"(#version 300 es
precision highp float;
uniform sampler2D uGlyphs;
uniform sampler2D uSprites;
in vec2 vUv;
in vec4 vColor;
in vec2 vLocal;
in vec4 vShape;
in vec4 vFill;
out vec4 fragColor;

float roundBox(vec2 p, vec2 extent, float r) {
    vec2 q = abs(p) - extent + vec2(r);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - r;
}

void main() {
    vec4 c = vColor;
    float a = 1.0;
#if SHAPE == 0
    vec2 extent = max(vShape.xy, vec2(0.001));
    float d = vFill.x < 0.5 ? roundBox(vLocal, extent, min(vShape.z, min(extent.x, extent.y)))
                            : (length(vLocal / extent) - 1.0) * min(extent.x, extent.y);
    float soft = max(vShape.w, 1.0);
    a = clamp(0.5 - d / soft, 0.0, 1.0);
    if (soft > 1.0)
        a = smoothstep(0.0, 1.0, a);
#elif SHAPE == 1
    c *= texture(uSprites, vUv);
#else
    float d = texture(uGlyphs, vUv).r;
    float w = max(fwidth(d) * 0.7, 0.001) + vShape.w;
    float edge = 0.5 - vShape.z;
    a = smoothstep(edge - w, edge + w, d);
#endif
#ifdef RADIAL_FILL
    // Keep the pixels within the swept angle, antialiased along both edges.
    float fill = vFill.y;
    float ang = atan(vLocal.y, vLocal.x);
    float delta = (ang - vFill.z) * vFill.w;
    delta = mod(delta, 6.28318530718);
    float sweep = fill * 6.28318530718;
    float r = length(vLocal);
    float inside = delta <= sweep ? min(delta, sweep - delta) * r
                                  : -min(delta - sweep, 6.28318530718 - delta) * r;
    a *= clamp(inside + 0.5, 0.0, 1.0);
#endif
    fragColor = vec4(c.rgb, c.a * a);
}
)";

} // namespace td::uishaders
