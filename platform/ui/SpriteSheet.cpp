// The interface icons, drawn in code: each one is a stack of shapes measured by signed
// distance, so edges come out antialiased at the sheet's resolution.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "platform/core/Baked.h"
#include "platform/ui/UiBatch.h"

namespace td {

namespace {

struct P {
    float x, y;
};
P operator+(P a, P b) {
    return {a.x + b.x, a.y + b.y};
}
P operator-(P a, P b) {
    return {a.x - b.x, a.y - b.y};
}
P operator*(P a, float s) {
    return {a.x * s, a.y * s};
}
float dot(P a, P b) {
    return a.x * b.x + a.y * b.y;
}
float len(P a) {
    return std::sqrt(dot(a, a));
}

// --- distances (negative inside), in cell units (the cell is 1 x 1, y up)

float circle(P p, P c, float r) {
    return len(p - c) - r;
}

float box(P p, P c, P half, float r) {
    P q{std::fabs(p.x - c.x) - half.x + r, std::fabs(p.y - c.y) - half.y + r};
    P m{std::max(q.x, 0.0f), std::max(q.y, 0.0f)};
    return len(m) + std::min(std::max(q.x, q.y), 0.0f) - r;
}

float segment(P p, P a, P b, float r) {
    P pa = p - a, ba = b - a;
    float h = std::clamp(dot(pa, ba) / dot(ba, ba), 0.0f, 1.0f);
    return len(pa - ba * h) - r;
}

float polygon(P p, const P* v, int n) {
    // Far from the polygon's box the box's distance is close enough: nothing there is drawn,
    // and it is never more than the true distance.
    P lo = v[0], hi = v[0];
    for (int i = 1; i < n; ++i) {
        lo = {std::min(lo.x, v[i].x), std::min(lo.y, v[i].y)};
        hi = {std::max(hi.x, v[i].x), std::max(hi.y, v[i].y)};
    }
    float bx = std::max({lo.x - p.x, p.x - hi.x, 0.0f}),
          by = std::max({lo.y - p.y, p.y - hi.y, 0.0f});
    if (bx > 0.2f || by > 0.2f)
        return std::sqrt(bx * bx + by * by);
    float d = dot(p - v[0], p - v[0]);
    float s = 1;
    for (int i = 0, j = n - 1; i < n; j = i, ++i) {
        P e = v[j] - v[i];
        P w = p - v[i];
        P b = w - e * std::clamp(dot(w, e) / dot(e, e), 0.0f, 1.0f);
        d = std::min(d, dot(b, b));
        bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = e.x * w.y> e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3))
            s = -s;
    }
    return s * std::sqrt(d);
}

/// A heart about 0.8 tall, its point at `bottom`.
float heart(P p, P bottom, float size) {
    P q = (p - bottom) * (1.0f / size);
    q.x = std::fabs(q.x);
    auto dot2 = [](P a) { return dot(a, a); };
    float d;
    if (q.y + q.x > 1.0f)
        d = std::sqrt(dot2(q - P{0.25f, 0.75f})) - std::sqrt(2.0f) / 4.0f;
    else
        d = std::sqrt(std::min(dot2(q - P{0.0f, 1.0f}),
                               dot2(q - P{0.5f, 0.5f} * std::max(q.x + q.y, 0.0f)))) *
            (q.x - q.y > 0 ? 1.0f : -1.0f);
    return d * size;
}

/// A ring of radius `r` and half-thickness `t`, kept where the angle lies in [a0, a1].
float arc(P p, P c, float r, float t, float a0, float a1) {
    P d = p - c;
    float ang = std::atan2(d.y, d.x);
    if (ang < a0)
        ang += 2 * kPi;
    if (ang >= a0 && ang <= a1)
        return std::fabs(len(d) - r) - t;
    P e0 = c + P{std::cos(a0), std::sin(a0)} * r;
    P e1 = c + P{std::cos(a1), std::sin(a1)} * r;
    return std::min(len(p - e0), len(p - e1)) - t;
}

P rotate(P p, P c, float ang) {
    float s = std::sin(ang), co = std::cos(ang);
    P d = p - c;
    return {c.x + d.x * co - d.y * s, c.y + d.x * s + d.y * co};
}

// --- painting

struct Rgba {
    float r, g, b, a;
};

Rgba hex(uint32_t v, float a = 1) {
    return {static_cast<float>((v >> 16) & 255) / 255.0f,
            static_cast<float>((v >> 8) & 255) / 255.0f, static_cast<float>(v & 255) / 255.0f, a};
}
Rgba mix(Rgba a, Rgba b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
            a.a + (b.a - a.a) * t};
}

/// A pixel being built up, premultiplied.
struct Pixel {
    float r = 0, g = 0, b = 0, a = 0;
    float px = 1.0f / SpriteSheet::kCell; // one pixel, in cell units
    /// Lays colour `c` over the pixel where the distance `d` is inside.
    void paint(float d, Rgba c) {
        float cov = std::clamp(0.5f - d / px, 0.0f, 1.0f) * c.a;
        r = c.r * cov + r * (1 - cov);
        g = c.g * cov + g * (1 - cov);
        b = c.b * cov + b * (1 - cov);
        a = cov + a * (1 - cov);
    }
};

const Rgba kWhite{1, 1, 1, 1};

/// A five-pointed star around the origin, outer radius 1, made once.
const P* unitStar() {
    static const auto pts = [] {
        std::array<P, 10> a{};
        for (int i = 0; i < 10; ++i) {
            float ang = kPi * 0.5f + static_cast<float>(i) * kPi / 5.0f;
            float rr = i % 2 == 0 ? 1.0f : 0.43f;
            a[static_cast<size_t>(i)] = {std::cos(ang) * rr, std::sin(ang) * rr};
        }
        return a;
    }();
    return pts.data();
}

/// Distance to a star of outer radius `r` centred on `c`.
float star(P p, P c, float r) {
    return polygon((p - c) * (1.0f / r), unitStar(), 10) * r;
}

// Coloured icons get a dark rim so they read on any background.
constexpr float kRim = 0.028f;

void coinAt(Pixel& px, P p, P c, float r) {
    Rgba rim = hex(0x8a5208), edge = hex(0xe29a1c), face = hex(0xffc93c), light = hex(0xffe58a);
    px.paint(circle(p, c, r), rim);
    px.paint(circle(p, c, r - kRim), edge);
    float shade = (p.y - (c.y - r)) / (2 * r);
    px.paint(circle(p, c, r * 0.78f), mix(hex(0xf0a820), face, shade));
    // An embossed star in the middle, lit from the top.
    float st = star(p, c, 0.46f * r);
    px.paint(st, mix(edge, hex(0xd08a12), 0.5f));
    px.paint(std::max(star(p, c + P{0, 0.012f}, 0.46f * r), -st), light);
    // A gloss along the upper left of the rim.
    px.paint(std::max(arc(p, c, r * 0.89f, r * 0.045f, kPi * 0.55f, kPi * 0.95f), 0.0f),
             hex(0xfff2c0, 0.9f));
}

void drawCoin(Pixel& px, P p) {
    coinAt(px, p, {0.5f, 0.5f}, 0.44f);
}

void drawDoubleCoin(Pixel& px, P p) {
    coinAt(px, p, {0.62f, 0.6f}, 0.33f);
    // A dark gap keeps the front coin apart from the one behind.
    px.paint(circle(p, {0.4f, 0.4f}, 0.36f), hex(0x5a3505));
    coinAt(px, p, {0.4f, 0.4f}, 0.33f);
}

void drawDiamond(Pixel& px, P p) {
    P outline[] = {{0.28f, 0.8f}, {0.72f, 0.8f}, {0.92f, 0.56f}, {0.5f, 0.08f}, {0.08f, 0.56f}};
    px.paint(polygon(p, outline, 5) - kRim, hex(0x0b4a78));
    px.paint(polygon(p, outline, 5), hex(0x2fb6f0));
    P crown[] = {{0.28f, 0.8f}, {0.72f, 0.8f}, {0.92f, 0.56f}, {0.08f, 0.56f}};
    px.paint(polygon(p, crown, 4), hex(0x7fdcff));
    P table[] = {{0.36f, 0.8f}, {0.64f, 0.8f}, {0.7f, 0.56f}, {0.3f, 0.56f}};
    px.paint(polygon(p, table, 4), hex(0xc8f2ff));
    P left[] = {{0.08f, 0.56f}, {0.3f, 0.56f}, {0.5f, 0.08f}};
    px.paint(polygon(p, left, 3), hex(0x1a8fd0));
    P right[] = {{0.7f, 0.56f}, {0.92f, 0.56f}, {0.5f, 0.08f}};
    px.paint(polygon(p, right, 3), hex(0x52c8f5));
    // Thin facet lines and a sparkle.
    Rgba line = hex(0x0b4a78, 0.55f);
    px.paint(segment(p, {0.08f, 0.56f}, {0.92f, 0.56f}, 0.006f), line);
    px.paint(segment(p, {0.3f, 0.56f}, {0.5f, 0.08f}, 0.005f), line);
    px.paint(segment(p, {0.7f, 0.56f}, {0.5f, 0.08f}, 0.005f), line);
    px.paint(segment(p, {0.36f, 0.8f}, {0.3f, 0.56f}, 0.005f), line);
    px.paint(segment(p, {0.64f, 0.8f}, {0.7f, 0.56f}, 0.005f), line);
    px.paint(std::min(segment(p, {0.4f, 0.64f}, {0.4f, 0.76f}, 0.01f),
                      segment(p, {0.34f, 0.7f}, {0.46f, 0.7f}, 0.01f)),
             hex(0xffffff, 0.95f));
}

void shieldOutline(P* pts, int& n, float inset) {
    // Flat-ish top with rounded shoulders, sides that curve in to a point at the bottom.
    n = 0;
    float top = 0.9f - inset, side = 0.14f + inset;
    pts[n++] = {0.5f, top - 0.04f};
    for (int i = 0; i <= 6; ++i) {
        float t = static_cast<float>(i) / 6.0f;
        pts[n++] = {0.5f + (0.5f - side) * t, top - 0.04f + 0.04f * std::sin(t * kPi * 0.5f)};
    }
    for (int i = 1; i <= 14; ++i) {
        float t = static_cast<float>(i) / 14.0f;
        float x = (1 - side) - (0.5f - side) * t * t;
        float y =
            top - (top - (0.08f + inset * 1.4f)) * (0.35f * t + 0.65f * std::sin(t * kPi * 0.5f));
        pts[n++] = {x, y};
    }
    int half = n;
    for (int i = half - 2; i >= 1; --i)
        pts[n++] = {1 - pts[i].x, pts[i].y};
}

void drawShield(Pixel& px, P p) {
    struct Outline {
        P pts[64];
        int n = 0;
    };
    static const Outline outer = [] {
        Outline o;
        shieldOutline(o.pts, o.n, 0.0f);
        return o;
    }();
    static const Outline inner = [] {
        Outline o;
        shieldOutline(o.pts, o.n, 0.07f);
        return o;
    }();
    float d = polygon(p, outer.pts, outer.n);
    px.paint(d - kRim, hex(0x123a6b));
    px.paint(d, hex(0xc9d6e8));
    float di = polygon(p, inner.pts, inner.n);
    // The two halves in two blues, like a painted shield.
    px.paint(std::max(di, p.x - 0.5f), hex(0x2f7de1));
    px.paint(std::max(di, 0.5f - p.x), hex(0x1f5fb8));
    // A white star emblem.
    px.paint(star(p, {0.5f, 0.52f}, 0.17f), kWhite);
    px.paint(std::max(std::max(di, 0.5f - p.x), std::fabs(p.y - 0.78f) - 0.03f),
             hex(0xffffff, 0.25f));
}

void drawHeart(Pixel& px, P p) {
    float d = heart(p, {0.5f, 0.1f}, 0.8f);
    px.paint(d - kRim, hex(0x6b0d1a));
    px.paint(d, mix(hex(0xc81f34), hex(0xff4d5e), (p.y - 0.1f) / 0.8f));
    // A white cross for health, and a gloss on the upper left lobe.
    px.paint(std::min(box(p, {0.5f, 0.46f}, {0.06f, 0.17f}, 0.02f),
                      box(p, {0.5f, 0.46f}, {0.17f, 0.06f}, 0.02f)),
             kWhite);
    P g = P{(p.x - 0.3f) / 1.3f, p.y - 0.7f};
    px.paint(len(g) - 0.055f, hex(0xffffff, 0.55f));
}

void drawStar(Pixel& px, P p) {
    float d = star(p, {0.5f, 0.48f}, 0.46f) - 0.02f;
    px.paint(d - kRim, hex(0x8a5208));
    px.paint(d, mix(hex(0xf5a623), hex(0xffd84a), (p.y - 0.1f) / 0.8f));
    px.paint(std::max(d + 0.05f, 0.56f - p.y), hex(0xfff3b0, 0.6f));
}

// --- white icons (tinted by the image colour)

void drawPause(Pixel& px, P p) {
    px.paint(std::min(box(p, {0.34f, 0.5f}, {0.1f, 0.33f}, 0.05f),
                      box(p, {0.66f, 0.5f}, {0.1f, 0.33f}, 0.05f)),
             kWhite);
}

void drawPlay(Pixel& px, P p) {
    P tri[] = {{0.3f, 0.22f}, {0.8f, 0.5f}, {0.3f, 0.78f}};
    px.paint(polygon(p, tri, 3) - 0.06f, kWhite);
}

void drawClose(Pixel& px, P p) {
    px.paint(std::min(segment(p, {0.24f, 0.24f}, {0.76f, 0.76f}, 0.075f),
                      segment(p, {0.24f, 0.76f}, {0.76f, 0.24f}, 0.075f)),
             kWhite);
}

void drawChevron(Pixel& px, P p, bool left) {
    float tip = left ? 0.3f : 0.7f, back = left ? 0.64f : 0.36f;
    px.paint(std::min(segment(p, {back, 0.8f}, {tip, 0.5f}, 0.075f),
                      segment(p, {tip, 0.5f}, {back, 0.2f}, 0.075f)),
             kWhite);
}

void drawGear(Pixel& px, P p) {
    P c{0.5f, 0.5f};
    float d = circle(p, c, 0.3f);
    for (int i = 0; i < 8; ++i) {
        P q = rotate(p, c, -static_cast<float>(i) * kPi / 4.0f);
        d = std::min(d, box(q, {0.5f, 0.8f}, {0.075f, 0.1f}, 0.025f));
    }
    d = std::max(d, -circle(p, c, 0.13f));
    px.paint(d, kWhite);
}

void drawRestart(Pixel& px, P p) {
    P c{0.5f, 0.5f};
    px.paint(arc(p, c, 0.3f, 0.065f, kPi * 0.72f, kPi * 2.45f), kWhite);
    // Arrow head at the upper-left end of the ring, pointing along it.
    float a = kPi * 0.72f;
    P end = c + P{std::cos(a), std::sin(a)} * 0.3f;
    P tangent{std::sin(a), -std::cos(a)};
    P normal{std::cos(a), std::sin(a)};
    P tri[] = {end + normal * 0.17f, end - normal * 0.17f, end - tangent * 0.2f};
    px.paint(polygon(p, tri, 3) - 0.015f, kWhite);
}

void drawHome(Pixel& px, P p) {
    P roof[] = {{0.1f, 0.52f}, {0.5f, 0.88f}, {0.9f, 0.52f}};
    float d = polygon(p, roof, 3) - 0.03f;
    d = std::min(d, box(p, {0.5f, 0.33f}, {0.28f, 0.22f}, 0.03f));
    d = std::max(d, -box(p, {0.5f, 0.23f}, {0.08f, 0.13f}, 0.03f));
    px.paint(d, kWhite);
}

void drawCart(Pixel& px, P p) {
    float d = segment(p, {0.08f, 0.8f}, {0.2f, 0.8f}, 0.045f);
    d = std::min(d, segment(p, {0.2f, 0.8f}, {0.3f, 0.34f}, 0.045f));
    P basket[] = {{0.26f, 0.7f}, {0.9f, 0.7f}, {0.8f, 0.38f}, {0.32f, 0.38f}};
    d = std::min(d, polygon(p, basket, 4) - 0.025f);
    d = std::min(d, segment(p, {0.3f, 0.34f}, {0.82f, 0.34f}, 0.04f));
    d = std::min(d, circle(p, {0.38f, 0.18f}, 0.07f));
    d = std::min(d, circle(p, {0.76f, 0.18f}, 0.07f));
    px.paint(d, kWhite);
}

void drawSpeaker(Pixel& px, P p) {
    P cone[] = {{0.1f, 0.38f}, {0.26f, 0.38f}, {0.5f, 0.18f},
                {0.5f, 0.82f}, {0.26f, 0.62f}, {0.1f, 0.62f}};
    float d = polygon(p, cone, 6) - 0.02f;
    d = std::min(d, arc(p, {0.5f, 0.5f}, 0.17f, 0.04f, -kPi * 0.3f, kPi * 0.3f));
    d = std::min(d, arc(p, {0.5f, 0.5f}, 0.32f, 0.04f, -kPi * 0.3f, kPi * 0.3f));
    px.paint(d, kWhite);
}

using Painter = void (*)(Pixel&, P);

void drawLeft(Pixel& px, P p) {
    drawChevron(px, p, true);
}
void drawRight(Pixel& px, P p) {
    drawChevron(px, p, false);
}

struct IconDef {
    Painter paint;
    Rgba edge; // colour given to fully transparent pixels so mipmaps do not darken the rim
};

} // namespace

void SpriteSheet::draw(std::vector<uint8_t>& rgba) {
    // In the order of ImageSprite, from Coin on.
    const IconDef icons[] = {
        {drawCoin, hex(0x8a5208)},
        {drawDiamond, hex(0x0b4a78)},
        {drawShield, hex(0x123a6b)},
        {drawHeart, hex(0x6b0d1a)},
        {drawDoubleCoin, hex(0x8a5208)},
        {drawPause, kWhite},
        {drawPlay, kWhite},
        {drawClose, kWhite},
        {drawLeft, kWhite},
        {drawRight, kWhite},
        {drawGear, kWhite},
        {drawRestart, kWhite},
        {drawHome, kWhite},
        {drawStar, hex(0x8a5208)},
        {drawCart, kWhite},
        {drawSpeaker, kWhite},
    };
    static_assert(sizeof(icons) / sizeof(icons[0]) ==
                  static_cast<int>(ImageSprite::Speaker) - static_cast<int>(ImageSprite::Coin) + 1);
    rgba.assign(static_cast<size_t>(kSize) * kSize * 4, 0);
    // Icons keep a margin inside their cell, so the smaller mipmaps never mix neighbours.
    constexpr float kMargin = 10.0f / kCell;
    const int count = static_cast<int>(sizeof(icons) / sizeof(icons[0]));
    for (int i = 0; i < count; ++i) {
        int cx = (i % kColumns) * kCell, cy = (i / kColumns) * kCell;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < kCell; ++x) {
                P p{(static_cast<float>(x) + 0.5f) / kCell,
                    1.0f - (static_cast<float>(y) + 0.5f) / kCell};
                // Map the cell minus its margin onto the icon's unit square.
                P q{(p.x - kMargin) / (1 - 2 * kMargin), (p.y - kMargin) / (1 - 2 * kMargin)};
                Pixel px;
                px.px = 1.0f / (kCell * (1 - 2 * kMargin));
                icons[i].paint(px, q);
                Rgba out = icons[i].edge;
                if (px.a > 0.001f)
                    out = {px.r / px.a, px.g / px.a, px.b / px.a, px.a};
                size_t o = (static_cast<size_t>(cy + y) * kSize + static_cast<size_t>(cx + x)) * 4;
                rgba[o + 0] =
                    static_cast<uint8_t>(std::lround(std::clamp(out.r, 0.0f, 1.0f) * 255.0f));
                rgba[o + 1] =
                    static_cast<uint8_t>(std::lround(std::clamp(out.g, 0.0f, 1.0f) * 255.0f));
                rgba[o + 2] =
                    static_cast<uint8_t>(std::lround(std::clamp(out.b, 0.0f, 1.0f) * 255.0f));
                rgba[o + 3] =
                    static_cast<uint8_t>(std::lround(std::clamp(px.a, 0.0f, 1.0f) * 255.0f));
            }
    }
}

size_t SpriteSheet::bytesWithMips() {
    return baked::mipChainTexels(kSize, 1) * 4;
}

uint64_t SpriteSheet::key() {
    return baked::key(std::string("icon sheet ") + std::to_string(kSize) + " " + TD_SPRITES_SOURCE);
}

void SpriteSheet::drawWithMips(std::vector<uint8_t>& rgba) {
    draw(rgba);
    baked::appendMipChain(kSize, 1, rgba);
}

} // namespace td
