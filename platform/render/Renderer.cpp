/*
 * Draws the scene with instanced OpenGL ES calls, in two halves. prepareFrame() and
 * prepareCamera() turn the registered components into plain arrays held by Gpu, and submitFrame()
 * then uploads and draws those arrays, camera by camera. drawFrame() runs the sequence: settings
 * and target sizes first, then the preparation, then the shader programs the prepared frame turned
 * out to need, then the drawing. endFrame() presents the picture and keeps the game at most about
 * one frame ahead of the rasteriser. recordLastFrame() copies the same prepared arrays out, so it
 * describes the frame prepared last.
 */
#include "platform/render/Renderer.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>

#include <SDL.h>
#include <stb_image_write.h>

#include "platform/core/Baked.h"
#include "platform/core/Reflect.h"
#include "platform/gl/GlStream.h"
#include "platform/render/Camera.h"
#include "platform/render/Environment.h"
#include "platform/render/GlShaders.h"
#include "platform/render/GlUtil.h"
#include "platform/render/Light.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Meshes.h"
#include "platform/render/ParticleSimulator.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/RenderMath.h"
#include "platform/render/Textures.h"

namespace td {

namespace {

constexpr int kTextureSize = kSurfaceTextureSize;
// Meshes come in two levels of detail; a batch is one mesh at one level.
constexpr int kMeshKeys = kMeshKindCount * 2;
// Keys 0 to 6 are the full-detail meshes and 7 to 13 the low-detail ones: the cone is mesh 4, so
// its low-detail key is 11. uploadMesh() undoes this with a remainder.
constexpr int lowDetailKey(int mesh) {
    return kMeshKindCount + mesh;
}
// The first slot is the sun and the other three are uploaded as fill lights, so the fill uniforms
// of the lit shader depend on this number.
constexpr int kMaxLights = 4;
// Longest wait for the rasteriser before drawing on regardless: a second.
constexpr GLuint64 kFrameWaitNs = 1000000000;

/// One mesh instance as the lit shader reads it (locations 3 to 10).
struct Instance {
    // Locations 3 to 6 take the matrix, then 7 to 10 take the four arrays below in order.
    // drawRun() steps through them 16 bytes at a time, so reordering or inserting a field shifts
    // what the shader reads.
    float model[16];
    float color[4];
    float uvTransform[4]; // tiling, offset
    float emission[4];    // rgb, texture layer
    float params[4];      // glossiness, world mapping, unlit, receives shadows
};
// Padding would break both the attribute offsets and recordLastFrame(), which reads the instances
// as one run of 32 floats each.
static_assert(sizeof(Instance) == 32 * sizeof(float));

/// A mesh renderer gathered for this frame.
struct Item {
    Mat4 model;
    Vec3 centre;
    // World-space radius around `centre`, already scaled by the entity; both the view culling and
    // the shadow caster test use it.
    float radius;
    const MeshRenderer* renderer;
    // The MeshKind as a number, which is also the key of its full-detail version.
    int mesh;
    bool transparent;
};

struct LineVertex {
    float position[3];
    float color[4];
    // The first value is -1 on one edge of the ribbon and 1 on the other; the second is 1 for soft
    // edges and 0 for hard ones.
    float across[2];
};
static_assert(sizeof(LineVertex) == 9 * sizeof(float));

// Vertices and indices live only in the GL buffers once uploaded. The other values stay here
// because the CPU needs them: the radius for culling, the index count and sidedness for each draw.
struct GpuMesh {
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
    float radius = 1;
    bool doubleSided = false;
};

// An id of 0 means not made yet, and the locations hold nothing meaningful until makeProgram() has
// filled them.
struct LitProgram {
    GLuint id = 0;
    GLint viewProjection, lightViewProjection, normalBias, textures, shadowMap, cameraPos, sunDir,
        sunColor, fillDir, fillColor, ambientSky, ambientGround, fogColor, fog, shadow;
};
/// The lit program comes in three builds: no shadows, one shadow tap, four.
constexpr int kLitVariants = 3;
struct SkyProgram {
    GLuint id = 0;
    GLint clouds, forward, right, up, top, horizon, bottom, tint, sunDir, sunColor, sunSize,
        rotation, stars, cloudLight;
};
// Shared by the shadow, particle and line programs. The shadow program fills in only
// lightViewProjection, and the other two leave exactly that one unset.
struct SimpleProgram {
    GLuint id = 0;
    GLint viewProjection, cameraRight, cameraUp, cameraPos, fog, fogColor, lightViewProjection;
};
/// Every program the renderer has: the lit builds, then the rest.
enum Program : int { kLit0, kLit1, kLit4, kShadow, kSky, kSkyStars, kParticle, kLine, kPrograms };

// Squaring stands in for the sRGB curve, close enough for lighting and cheap: 0.5 becomes 0.25.
// Alpha is dropped.
Vec3 toLinear(Color c) {
    return {c.r * c.r, c.g * c.g, c.b * c.b};
}
// Rec. 709 weights, so white gives 1. They are applied to the colour as stored, without
// toLinear().
float luminance(Color c) {
    return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}
void setVec3(GLint loc, Vec3 v) {
    glUniform3f(loc, v.x, v.y, v.z);
}
void setColor3(GLint loc, Color c) {
    glUniform3f(loc, c.r, c.g, c.b);
}

// The first three columns are the images of the unit axes, so their lengths are the scales. The
// squares are compared first, which needs one square root instead of three. Scales of 1, 2 and 3
// give 3, so a sphere scaled by the result still holds a mesh stretched unevenly.
float maxAxisScale(const Mat4& m) {
    float sx = m.at(0, 0) * m.at(0, 0) + m.at(1, 0) * m.at(1, 0) + m.at(2, 0) * m.at(2, 0);
    float sy = m.at(0, 1) * m.at(0, 1) + m.at(1, 1) * m.at(1, 1) + m.at(2, 1) * m.at(2, 1);
    float sz = m.at(0, 2) * m.at(0, 2) + m.at(1, 2) * m.at(1, 2) + m.at(2, 2) * m.at(2, 2);
    return std::sqrt(std::max({sx, sy, sz}));
}

/// World-to-light matrix: the light looks along `dir` from `eye`.
Mat4 lightView(Vec3 eye, Vec3 dir) {
    Vec3 f = dir.normalized();
    // Crossing with an up vector parallel to the light would give no direction at all. Within
    // about 8 degrees of vertical the x axis takes over as the reference.
    Vec3 up = std::fabs(f.y) < 0.99f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 r = cross(up, f).normalized();
    Vec3 u = cross(f, r);
    Mat4 m;
    const Vec3 rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        m.at(i, 0) = rows[i].x;
        m.at(i, 1) = rows[i].y;
        m.at(i, 2) = rows[i].z;
        m.at(i, 3) = -dot(rows[i], eye);
    }
    return m;
}

} // namespace

/// A mesh in view and its depth: opaque ones are drawn front to back, blended back to front.
struct Renderer::Blended {
    // Measured along the camera's forward axis, not as the straight distance to the mesh.
    float depth;
    // `item` is an index into Gpu::items, valid until the next prepareFrame(); `key` is the mesh
    // and detail level chosen for this camera.
    int item, key;
};

/// What the whole frame shares: surroundings, lights, particles.
struct Renderer::FrameWork {
    // Points at the scene's first Environment or at Gpu::defaults once prepareFrame() has run, and
    // is null before that.
    const Environment* env = nullptr;
    float lightDirs[kMaxLights * 3] = {};   // the sun first, then fill lights; unused are zero
    float lightColors[kMaxLights * 3] = {}; // linear, times intensity
    Vec3 sunDir;
    Color sunColor;
    bool sunShadows = true;
    float fogInv = 0;
    float aspect = 1;
    std::vector<float> particles; // position, size, colour per particle
    // How many particles at the front of the buffer cover what is behind them; the rest are
    // additive.
    int alphaParticles = 0;
};

/// Everything one camera draws, worked out before any GL call.
struct Renderer::CameraWork {
    Vec3 position, right, up, forward;
    // Tangent of half the vertical field of view: half the height of the view at distance 1.
    float tanY = 1;
    Mat4 viewProj;
    bool useSky = true, clear = false;
    Color clearColor;
    bool shadows = false;
    Mat4 lightViewProj;
    float normalBias = 0;
    int shadowCounts[kMeshKindCount] = {};
    // Running totals with one extra entry: mesh k owns the matrices from offset k up to offset k +
    // 1, and the last entry is the total.
    int shadowOffsets[kMeshKindCount + 1] = {};
    std::vector<float> shadowModels; // a matrix per caster, grouped by mesh
    int counts[kMeshKeys] = {};
    int offsets[kMeshKeys + 1] = {};
    int opaqueCount = 0;
    std::vector<Instance> instances; // opaque grouped by mesh key, then blended back to front
    std::vector<Blended> transparent;
    std::vector<LineVertex> lineVertices;
    std::vector<uint32_t> lineIndices;
};

// Owns every GL object of the renderer and the scratch arrays the frame is prepared in. Its
// members may only be created and destroyed while the window's context is current.
struct Renderer::Gpu {
    GpuMesh meshes[kMeshKeys]; // full detail, then low detail
    LitProgram lit[kLitVariants];
    SimpleProgram shadow, particle, line;
    SkyProgram sky[2]; // without and with stars
    gl::StreamBuffer instanceVbo, shadowVbo;
    GLuint textures = 0;
    GLuint clouds = 0;
    int cloudWidth = 0, cloudOctaves = 0;
    // Outside the range of 0 to 1 that applySettings() passes in, so the first call of bakeSky()
    // is sure to bake.
    float cloudiness = -1;
    GLuint shadowTex = 0, shadowFbo = 0;
    // 0 means no usable map; prepareCamera() turns shadows off then, even if a texture from an
    // earlier quality level still exists.
    int shadowSize = 0;
    GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0, resolveFbo = 0, resolveColor = 0;
    int sceneW = 0, sceneH = 0, sceneSamples = 0;
    bool offscreen = false;
    // A rasteriser on the CPU (llvmpipe and its kin): the picture waits for its shadow map.
    bool softwareRasteriser = false;
    GLsync inFlight = nullptr; // the fence after the last frame presented
    GLuint emptyVao = 0;
    GLuint particleVao = 0, particleQuad = 0;
    gl::StreamBuffer particleVbo;
    GLuint lineVao = 0;
    gl::StreamBuffer lineVbo, lineIbo;

    // Scratch space reused every frame, so a steady frame allocates nothing.
    FrameWork frame;
    // Grows but is not shrunk, which keeps the memory of the inner vectors. Entries past
    // cameras.size() are left over from earlier frames and must not be drawn.
    std::vector<CameraWork> work; // one per camera, in drawing order
    std::vector<Item> items;
    std::vector<Blended> visible; // opaque meshes in view: depth, item, mesh key
    std::vector<Camera*> cameras;
    std::vector<float> lineLengths;
    std::vector<Vec3> linePoints;
    std::vector<uint8_t> bakeScratch;
    BakedPlaces bakedPlaces;
    /// The next program made while the game idles after its first frame.
    int nextIdleProgram = 0;
    /// Lines about baked data for the log, written at the next frame.
    std::vector<std::string> notes;
    /// What a scene without an Environment gets.
    Environment defaults;

    // GL ignores the name 0 when deleting, so programs that were never made, or objects that a
    // failed build() did not reach, need no checks.
    ~Gpu() {
        if (inFlight)
            glDeleteSync(inFlight);
        for (auto& m : meshes) {
            glDeleteVertexArrays(1, &m.vao);
            glDeleteBuffers(1, &m.vbo);
            glDeleteBuffers(1, &m.ibo);
        }
        for (const LitProgram& l : lit)
            glDeleteProgram(l.id);
        for (GLuint p : {shadow.id, particle.id, line.id, sky[0].id, sky[1].id})
            glDeleteProgram(p);
        for (gl::StreamBuffer* b : {&instanceVbo, &shadowVbo, &particleVbo, &lineVbo, &lineIbo})
            b->release();
        glDeleteBuffers(1, &particleQuad);
        GLuint vaos[] = {emptyVao, particleVao, lineVao};
        glDeleteVertexArrays(3, vaos);
        GLuint texs[] = {textures, clouds, shadowTex};
        glDeleteTextures(3, texs);
        releaseTargets();
        glDeleteFramebuffers(1, &shadowFbo);
    }

    void releaseTargets() {
        GLuint fbos[] = {sceneFbo, resolveFbo};
        glDeleteFramebuffers(2, fbos);
        GLuint rbs[] = {sceneColor, sceneDepth, resolveColor};
        glDeleteRenderbuffers(3, rbs);
        // The handles must go back to 0, or the next release would delete names that GL may have
        // handed out again.
        sceneFbo = resolveFbo = sceneColor = sceneDepth = resolveColor = 0;
        sceneW = sceneH = sceneSamples = 0;
        offscreen = false;
    }

    bool build(std::string& error);
    /// Compiles and links program `which` unless it is made; false (with why) when it fails.
    bool makeProgram(int which, std::string& error);
    bool made(int which) const;
    void uploadMesh(int key);
    void bakeTextures();
    void bakeSky(int width, int octaves, float cloudiness);
    bool resizeTargets(int drawW, int drawH, float scale, int samples, bool letterboxed,
                       std::string& error);
    void resizeShadowMap(int size);
};

bool Renderer::Gpu::made(int which) const {
    // Relies on the three lit builds coming first in Program, in the same order as the `lit`
    // array.
    if (which <= kLit4)
        return lit[which].id != 0;
    switch (which) {
    case kShadow:
        return shadow.id != 0;
    case kSky:
    case kSkyStars:
        return sky[which - kSky].id != 0;
    case kParticle:
        return particle.id != 0;
    default:
        return line.id != 0;
    }
}

// Repeated calls for a finished program return at once, so callers may ask every frame. On failure
// the id stays 0, and a later call compiles again.
bool Renderer::Gpu::makeProgram(int which, std::string& error) {
    if (made(which))
        return true;
    gl::GlDriverAllocations driver;
    if (which <= kLit4) {
        std::string source = shaders::kLitFragment;
        // In the order kLit0, kLit1, kLit4: the second build, for example, is compiled with
        // SHADOW_TAPS 1.
        const int taps[kLitVariants] = {0, 1, 4};
        // GLSL wants #version ahead of everything else, so the define goes in after the first line
        // instead of at the front.
        source.insert(source.find('\n') + 1,
                      "#define SHADOW_TAPS " + std::to_string(taps[which]) + "\n");
        LitProgram& l = lit[which];
        l.id = gl::buildProgram(shaders::kLitVertex, source.c_str(), "lit", error);
        if (!l.id)
            return false;
        GLuint p = l.id;
        l.viewProjection = gl::uniform(p, "u_viewProjection");
        l.lightViewProjection = gl::uniform(p, "u_lightViewProjection");
        l.normalBias = gl::uniform(p, "u_normalBias");
        l.textures = gl::uniform(p, "u_textures");
        l.shadowMap = gl::uniform(p, "u_shadowMap");
        l.cameraPos = gl::uniform(p, "u_cameraPos");
        l.sunDir = gl::uniform(p, "u_sunDir");
        l.sunColor = gl::uniform(p, "u_sunColor");
        l.fillDir = gl::uniform(p, "u_fillDir");
        l.fillColor = gl::uniform(p, "u_fillColor");
        l.ambientSky = gl::uniform(p, "u_ambientSky");
        l.ambientGround = gl::uniform(p, "u_ambientGround");
        l.fogColor = gl::uniform(p, "u_fogColor");
        l.fog = gl::uniform(p, "u_fog");
        l.shadow = gl::uniform(p, "u_shadow");
        return true;
    }
    if (which == kShadow) {
        shadow.id =
            gl::buildProgram(shaders::kShadowVertex, shaders::kShadowFragment, "shadow", error);
        if (!shadow.id)
            return false;
        shadow.lightViewProjection = gl::uniform(shadow.id, "u_lightViewProjection");
        return true;
    }
    if (which == kSky || which == kSkyStars) {
        std::string source = shaders::kSkyFragment;
        if (which == kSkyStars)
            source.insert(source.find('\n') + 1, "#define STARS\n");
        // Both sky builds keep the same uniforms; `which - kSky` gives 0 without stars and 1 with
        // them.
        SkyProgram& k = sky[which - kSky];
        k.id = gl::buildProgram(shaders::kSkyVertex, source.c_str(), "sky", error);
        if (!k.id)
            return false;
        GLuint p = k.id;
        k.clouds = gl::uniform(p, "u_clouds");
        k.forward = gl::uniform(p, "u_forward");
        k.right = gl::uniform(p, "u_right");
        k.up = gl::uniform(p, "u_up");
        k.top = gl::uniform(p, "u_top");
        k.horizon = gl::uniform(p, "u_horizon");
        k.bottom = gl::uniform(p, "u_bottom");
        k.tint = gl::uniform(p, "u_tint");
        k.sunDir = gl::uniform(p, "u_sunDir");
        k.sunColor = gl::uniform(p, "u_sunColor");
        k.sunSize = gl::uniform(p, "u_sunSize");
        k.rotation = gl::uniform(p, "u_rotation");
        k.stars = gl::uniform(p, "u_stars");
        k.cloudLight = gl::uniform(p, "u_cloudLight");
        return true;
    }
    // Whatever reaches this point is the particle or the line program. They share one set of
    // uniforms, though the particle program is the one given the camera's right and up axes.
    SimpleProgram& sp = which == kParticle ? particle : line;
    sp.id = which == kParticle
                ? gl::buildProgram(shaders::kParticleVertex, shaders::kParticleFragment, "particle",
                                   error)
                : gl::buildProgram(shaders::kLineVertex, shaders::kLineFragment, "line", error);
    if (!sp.id)
        return false;
    sp.viewProjection = gl::uniform(sp.id, "u_viewProjection");
    sp.cameraRight = gl::uniform(sp.id, "u_cameraRight");
    sp.cameraUp = gl::uniform(sp.id, "u_cameraUp");
    sp.cameraPos = gl::uniform(sp.id, "u_cameraPos");
    sp.fog = gl::uniform(sp.id, "u_fog");
    sp.fogColor = gl::uniform(sp.id, "u_fogColor");
    return true;
}

// Makes everything that does not depend on the quality level or the scene. Render targets, shadow
// map storage and the cloud picture follow in applySettings(), and so the first frame must go
// through it before anything is drawn.
bool Renderer::Gpu::build(std::string& error) {
    gl::GlDriverAllocations driver;
    softwareRasteriser =
        isSoftwareRasteriser(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    // Programs are made when a frame first needs them, and the rest while the game idles
    // after its first frame: the start waits only for what the first picture draws.
    for (int k = 0; k < kMeshKeys; ++k)
        uploadMesh(k);

    glGenVertexArrays(1, &emptyVao);

    // Particles: one unit quad, and per-particle position+size and colour.
    glGenVertexArrays(1, &particleVao);
    glBindVertexArray(particleVao);
    glGenBuffers(1, &particleQuad);
    glBindBuffer(GL_ARRAY_BUFFER, particleQuad);
    // In triangle strip order: bottom left, bottom right, top left, top right. submitFrame() draws
    // these four corners once per particle.
    const float corners[] = {-0.5f, -0.5f, 0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    glBufferData(GL_ARRAY_BUFFER, sizeof(corners), corners, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    // A divisor of 1 advances these once per particle while the corner advances per vertex. Their
    // pointers are set at draw time, because the stream buffer and the offset into it change.
    for (GLuint loc = 1; loc <= 2; ++loc) {
        glEnableVertexAttribArray(loc);
        glVertexAttribDivisor(loc, 1);
    }

    glGenVertexArrays(1, &lineVao);
    glBindVertexArray(lineVao);
    for (GLuint loc = 0; loc <= 2; ++loc)
        glEnableVertexAttribArray(loc);
    glBindVertexArray(0);

    bakeTextures();
    glGenTextures(1, &clouds);
    glGenTextures(1, &shadowTex);
    glGenFramebuffers(1, &shadowFbo);

    // GL keeps an error flag until it is read, so this one check covers every call made above.
    if (GLenum e = glGetError(); e != GL_NO_ERROR) {
        error = "OpenGL ES error " + std::to_string(e) + " while setting up the renderer";
        return false;
    }
    return true;
}

// Key 11 gives 11 % 7 = 4, the cone, and being 7 or more asks for the low-detail build.
void Renderer::Gpu::uploadMesh(int key) {
    gl::GlDriverAllocations driver;
    MeshData data = buildMesh(static_cast<MeshKind>(key % kMeshKindCount),
                              key < kMeshKindCount ? MeshDetail::Full : MeshDetail::Low);
    GpuMesh& m = meshes[key];
    m.indexCount = static_cast<GLsizei>(data.indices.size());
    m.radius = data.boundingRadius;
    m.doubleSided = data.doubleSided;
    glGenVertexArrays(1, &m.vao);
    glBindVertexArray(m.vao);
    glGenBuffers(1, &m.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glGenBuffers(1, &m.ibo);
    // The index buffer binding is stored in the vertex array, so it has to happen while m.vao is
    // bound. The vertex buffer is captured by each glVertexAttribPointer call instead.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.indices.size() * sizeof(uint16_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    const auto stride = static_cast<GLsizei>(sizeof(MeshVertex));
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(MeshVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                          reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    // The eight per-instance vectors. The shadow pass points the first four at its own matrices,
    // and drawRun() points all eight at the instance buffer.
    for (GLuint loc = 3; loc <= 10; ++loc) {
        glEnableVertexAttribArray(loc);
        glVertexAttribDivisor(loc, 1);
    }
    glBindVertexArray(0);
}

void Renderer::Gpu::bakeTextures() {
    gl::GlDriverAllocations driver;
    glGenTextures(1, &textures);
    glBindTexture(GL_TEXTURE_2D_ARRAY, textures);
    // Counts the halvings down to one texel: a size of 256 would need 9 levels. The storage is
    // immutable, so the count must be right here.
    int levels = 1;
    for (int s = kTextureSize; s > 1; s /= 2)
        ++levels;
    glTexStorage3D(GL_TEXTURE_2D_ARRAY, levels, GL_RGBA8, kTextureSize, kTextureSize,
                   kTextureKindCount);
    // The mip chain comes baked too: glGenerateMipmap costs more than the baking on a
    // software rasteriser.
    std::string note;
    baked::fetch(bakedPlaces, "surface-textures.bin", surfaceTexturesKey(), surfaceTexturesBytes(),
                 bakeScratch, bakeSurfaceTextures, note);
    if (!note.empty())
        notes.push_back(note);
    size_t at = 0;
    // The baked bytes hold every layer of the largest level, then every layer of the next, at 4
    // bytes per texel. This walk has to match the order in which they were baked.
    for (int level = 0, s = kTextureSize; level < levels; ++level, s /= 2) {
        glTexSubImage3D(GL_TEXTURE_2D_ARRAY, level, 0, 0, 0, s, s, kTextureKindCount, GL_RGBA,
                        GL_UNSIGNED_BYTE, bakeScratch.data() + at);
        at += static_cast<size_t>(s) * static_cast<size_t>(s) * 4 * kTextureKindCount;
    }
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Swapping with an empty vector gives the memory back; clear() would keep it allocated for the
    // rest of the run.
    std::vector<uint8_t>().swap(bakeScratch);
}

void Renderer::Gpu::bakeSky(int width, int octaves, float cloudinessValue) {
    gl::GlDriverAllocations driver;
    // applySettings() calls this every frame. Comparing the floats exactly is enough, because an
    // unchanged setting arrives as the very same value.
    if (width == cloudWidth && octaves == cloudOctaves && cloudinessValue == cloudiness)
        return;
    cloudWidth = width;
    cloudOctaves = octaves;
    cloudiness = cloudinessValue;
    std::string note;
    baked::fetch(
        bakedPlaces, cloudsFileName(width, octaves, cloudinessValue),
        cloudsKey(width, cloudinessValue, octaves, kCloudSeed),
        static_cast<size_t>(width) * static_cast<size_t>(width / 2), bakeScratch,
        [&](std::vector<uint8_t>& out) {
            bakeClouds(width, cloudinessValue, octaves, kCloudSeed, out);
        },
        note);
    if (!note.empty())
        notes.push_back(note);
    glBindTexture(GL_TEXTURE_2D, clouds);
    // The picture has one byte per texel and tightly packed rows, while GL expects rows to start
    // at multiples of 4 bytes by default. The default is put back afterwards for other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, width / 2, 0, GL_RED, GL_UNSIGNED_BYTE,
                 bakeScratch.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // No mipmaps: the longitude wraps inside the texture, where mip selection would jump.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    // Longitude goes round and repeats, but latitude ends at the poles; repeating it would blend
    // one pole into the other.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    std::vector<uint8_t>().swap(bakeScratch);
}

// Settles where the scene is drawn and at what size. A 1280x720 picture at scale 0.75 gives a
// 960x540 target. When no separate target is needed, any old one is released and the scene goes
// straight to the window. A false return leaves the window as the target, at full size.
bool Renderer::Gpu::resizeTargets(int drawW, int drawH, float scale, int samples, bool letterboxed,
                                  std::string& error) {
    int w = std::max(1, static_cast<int>(std::lround(static_cast<float>(drawW) * scale)));
    int h = std::max(1, static_cast<int>(std::lround(static_cast<float>(drawH) * scale)));
    // A letterboxed picture is drawn apart and placed in its band of the window.
    bool wantOffscreen = samples > 0 || w != drawW || h != drawH || letterboxed;
    if (!wantOffscreen) {
        if (offscreen)
            releaseTargets();
        sceneW = w;
        sceneH = h;
        return true;
    }
    if (offscreen && w == sceneW && h == sceneH && samples == sceneSamples)
        return true;
    releaseTargets();
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // Asking for more samples than the driver offers is a GL error, so the request is lowered
    // first. With 0 samples the calls below give ordinary storage.
    samples = std::min(samples, static_cast<int>(maxSamples));
    glGenRenderbuffers(1, &sceneColor);
    glBindRenderbuffer(GL_RENDERBUFFER, sceneColor);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
    glGenRenderbuffers(1, &sceneDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
    // Colour and depth need the same sample count and are given the same size, or the framebuffer
    // would not be complete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
    glGenFramebuffers(1, &sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              sceneDepth);
    GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE && samples > 0) {
        // Multisampled pixels resolve into a plain target first; only plain ones may be scaled.
        glGenRenderbuffers(1, &resolveColor);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glGenFramebuffers(1, &resolveFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  resolveColor);
        status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        error = std::string("the scene target is ") + gl::framebufferStatusText(status);
        // Also zeroes the scene size, so the full size is stored after it; viewport and aspect
        // ratio are taken from there.
        releaseTargets();
        sceneW = drawW;
        sceneH = drawH;
        return false;
    }
    sceneW = w;
    sceneH = h;
    sceneSamples = samples;
    offscreen = true;
    return true;
}

// Size 0 is only recorded: the old texture stays, and the recorded 0 keeps it from being used.
void Renderer::Gpu::resizeShadowMap(int size) {
    gl::GlDriverAllocations driver;
    if (size == shadowSize)
        return;
    shadowSize = size;
    if (size <= 0)
        return;
    glBindTexture(GL_TEXTURE_2D, shadowTex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    // Together with the compare mode below, linear filtering returns a blend of nearby lit-or-not
    // results instead of a blend of depths. OpenGL ES does not filter depth textures linearly
    // without the compare mode.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTex, 0);
    GLenum none = GL_NONE;
    // The framebuffer has depth alone, so there is no colour attachment to write or read.
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ---------------------------------------------------------------- service

Renderer::Renderer() = default;

Renderer::~Renderer() {
    // Clearing the lists also resets the slot stored in each component, so none keeps an index
    // into a list that is gone.
    cameras_.clear();
    lights_.clear();
    environments_.clear();
    meshes_.clear();
    lines_.clear();
    // GL objects go while their context is current.
    if (window_)
        window_->makeCurrent();
    // Must come before the window goes, since the GL context ends with it.
    gpu_.reset();
    window_.reset();
}

// Matches on parts of the name, since drivers add details such as versions around it. A null name
// counts as hardware.
bool isSoftwareRasteriser(const char* renderer) {
    if (!renderer)
        return false;
    std::string name(renderer);
    // The parameter is unsigned because std::tolower is undefined for negative char values.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* kind : {"llvmpipe", "softpipe", "swrast", "swiftshader", "software"})
        if (name.find(kind) != std::string::npos)
            return true;
    return false;
}

// Returns null with the reason in `error`. A renderer that fails halfway is destroyed on the way
// out, which frees whatever GL objects were made by then.
std::unique_ptr<Renderer> Renderer::create(const RendererOptions& options, std::string& error) {
    std::unique_ptr<Renderer> r(new Renderer());
    WindowOptions wo;
    wo.width = options.width;
    wo.height = options.height;
    wo.headless = options.headless;
    wo.title = options.title;
    r->window_ = Window::open(wo, error);
    if (!r->window_)
        return nullptr;
    r->gpu_ = std::make_unique<Gpu>();
    // Set ahead of build(), which already looks for baked textures in these places.
    r->gpu_->bakedPlaces = options.baked;
    if (!r->gpu_->build(error))
        return nullptr;
    return r;
}

// The add and remove pairs only register components; nothing is uploaded here. Adding twice or
// removing an absent one does nothing, because each component stores its slot. Removal moves the
// last entry into the gap, so the lists keep no lasting order.
void Renderer::add(Camera& c) {
    cameras_.add(&c);
}
void Renderer::remove(Camera& c) {
    cameras_.remove(&c);
}
void Renderer::add(Light& l) {
    lights_.add(&l);
}
void Renderer::remove(Light& l) {
    lights_.remove(&l);
}
void Renderer::add(Environment& e) {
    environments_.add(&e);
}
void Renderer::remove(Environment& e) {
    environments_.remove(&e);
}
void Renderer::add(MeshRenderer& m) {
    meshes_.add(&m);
}
void Renderer::remove(MeshRenderer& m) {
    meshes_.remove(&m);
}
void Renderer::add(LineRenderer& l) {
    lines_.add(&l);
}
void Renderer::remove(LineRenderer& l) {
    lines_.remove(&l);
}

// The first registered one wins. When it is removed, the last one in the list takes its place, not
// the second.
Environment* Renderer::environment() const {
    return environments_.size() ? environments_.items()[0] : nullptr;
}

void Renderer::pollInput(World& world) {
    // With pumping off, SDL's queue is left to someone else, and events arrive through
    // handleEvent().
    if (!pumpEvents_)
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        window_->handleEvent(world, e);
}

void Renderer::handleEvent(World& world, const SDL_Event& event) {
    window_->handleEvent(world, event);
}

// Runs at the start of every drawn frame and brings sizes, pacing, quality and sky up to date. The
// order matters: the picture is placed before its rectangle is read, and the quality level is
// looked up before the targets and the sky are sized by it.
void Renderer::applySettings(World& world) {
    PlatformState& ps = world.platform();
    if (!window_->headless())
        window_->refreshSize();
    ps.placePicture(window_->drawableWidth(), window_->drawableHeight());
    window_->setPacing(ps.targetFrameRate, ps.vSyncCount);
    if (ps.qualityLevel != qualityLevel_) {
        qualityLevel_ = ps.qualityLevel;
        // Loads a fresh copy of the table's row, which also undoes a fallback made further down. A
        // changed quality level therefore tries anti-aliasing and scaling again.
        quality_ = renderQuality(qualityLevel_);
        gpu_->resizeShadowMap(quality_.shadowMapSize);
    }
    std::string error;
    picture_ = {ps.viewX, ps.viewY, ps.screenWidth, ps.screenHeight};
    const bool letterboxed = ps.screenWidth != ps.fullWidth() || ps.screenHeight != ps.fullHeight();
    if (!gpu_->resizeTargets(ps.screenWidth, ps.screenHeight, quality_.resolutionScale,
                             quality_.msaaSamples, letterboxed, error)) {
        // Draw straight to the window instead; say so once per change.
        world.log().error("renderer: " + error + "; drawing without anti-aliasing or scaling");
        // Changes this renderer's copy only. It stays until the quality level changes, so later
        // frames do not ask for samples or scaling again.
        quality_.msaaSamples = 0;
        quality_.resolutionScale = 1;
    }
    const Environment& env = environment() ? *environment() : gpu_->defaults;
    gpu_->bakeSky(quality_.skyWidth, quality_.skyOctaves, std::clamp(env.cloudiness, 0.0f, 1.0f));
    // Baking can happen before a world is at hand, as in create(), so its messages wait here for
    // the first frame that has a log.
    for (const std::string& note : gpu_->notes)
        world.log().info("renderer: " + note);
    gpu_->notes.clear();
}

void Renderer::renderScene(World& world) {
    drawFrame(world);
}

void Renderer::endFrame(World&) {
    window_->makeCurrent();
    // Builds the quality or the shipped scenes never draw with wait for a frame that needs
    // them: a program keeps over a megabyte in a software driver for as long as it lives.
    auto drawnAtThisQuality = [&](int p) {
        return p != kSkyStars && (p != kLit4 || quality_.shadowTaps > 1);
    };
    // Moves past builds that this quality has no use for. The counter does not come back to them;
    // if a later frame needs one, makeProgramsForFrame() makes it then.
    while (gpu_->nextIdleProgram < kPrograms && !drawnAtThisQuality(gpu_->nextIdleProgram))
        ++gpu_->nextIdleProgram;
    if (framesDrawn_ > 1 && gpu_->nextIdleProgram < kPrograms) {
        // One program a frame from the second on, so later scenes find theirs made
        // without the start having waited for them. A failure is told when a frame needs it.
        std::string ignored;
        // The counter moves on even after a failure, so a program that does not compile is tried
        // here once and not every frame.
        gpu_->makeProgram(gpu_->nextIdleProgram++, ignored);
    }
    // One frame in flight: the rasteriser draws this frame while the game prepares the next,
    // and the game waits for the frame before this one only. Without the fence an offscreen
    // surface never holds the game back, frames pile up and every so often one waits for all.
    // The driver's fence bookkeeping is dropped unfreed at exit, like its other state.
    gl::GlDriverAllocations driver;
    // Placed after this frame's commands and before presenting, so it signals when this frame's
    // drawing is done. The wait below is for the previous fence, which lets the rasteriser and the
    // game overlap by one frame.
    GLsync done = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    window_->present();
    if (gpu_->inFlight) {
        // A timeout is not treated as an error: after the second is up the game goes on rather
        // than hanging on a stuck driver.
        glClientWaitSync(gpu_->inFlight, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitNs);
        glDeleteSync(gpu_->inFlight);
    }
    gpu_->inFlight = done;
    gl::framePresented();
}

void Renderer::drawFrame(World& world) {
    // A program that failed once would most likely fail again, so the flag stops all later drawing
    // instead of compiling and logging every frame.
    if (programsFailed_)
        return;
    window_->makeCurrent();
    applySettings(world);
    auto t0 = std::chrono::steady_clock::now();
    // Comes after applySettings(), because the aspect ratio, shadow map size and quality read here
    // are settled there. Only this step is timed, so prepareMs_ leaves out all GL drawing.
    prepareFrame(world);
    prepareMs_ =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::string error;
    // Has to wait for the preparation, which is what shows whether the frame has shadows, lines,
    // particles or a sky.
    if (!makeProgramsForFrame(error)) {
        world.log().error("renderer: " + error + "; running without drawing");
        programsFailed_ = true;
        return;
    }
    submitFrame();
    // Raised after submitting, because submitFrame() recognises the first picture by a count of 0.
    ++framesDrawn_;
}

int Renderer::programsMade() const {
    int n = 0;
    for (int p = 0; p < kPrograms; ++p)
        n += gpu_->made(p) ? 1 : 0;
    return n;
}

int Renderer::programCount() {
    return kPrograms;
}

// The choices here mirror those of submitFrame(). If the two disagreed, a draw would use program
// 0. The lit program is made even for a camera that sees no mesh, since submitFrame() sets its
// uniforms regardless.
bool Renderer::makeProgramsForFrame(std::string& error) {
    Gpu& g = *gpu_;
    const bool particles = g.frame.particles.size() / 8 > 0;
    const bool stars = g.frame.env && g.frame.env->stars > 0;
    for (size_t ci = 0; ci < g.cameras.size(); ++ci) {
        const CameraWork& w = g.work[ci];
        // With shadows on and 4 taps this picks kLit4, which is index 2 of the `lit` array;
        // without shadows it is kLit0 whatever the quality.
        const int lit = w.shadows ? (quality_.shadowTaps > 1 ? kLit4 : kLit1) : kLit0;
        if (!g.makeProgram(lit, error) || (w.shadows && !g.makeProgram(kShadow, error)) ||
            (w.useSky && !g.makeProgram(stars ? kSkyStars : kSky, error)) ||
            (!w.lineIndices.empty() && !g.makeProgram(kLine, error)) ||
            (particles && !g.makeProgram(kParticle, error)))
            return false;
    }
    return true;
}

// Gathers what all cameras share and then prepares each camera. Everything lands in reused
// vectors, which are emptied but keep their memory.
void Renderer::prepareFrame(World& world) {
    Gpu& g = *gpu_;
    FrameWork& f = g.frame;
    // The pointer stays in the frame work for submitFrame(), which runs right after.
    f.env = environment() ? environment() : &g.defaults;
    const Environment& env = *f.env;

    // Insertion sort by depth: stable, and unlike std::stable_sort it never allocates.
    g.cameras.assign(cameras_.items().begin(), cameras_.items().end());
    for (size_t i = 1; i < g.cameras.size(); ++i)
        for (size_t j = i; j > 0 && g.cameras[j]->depth < g.cameras[j - 1]->depth; --j)
            std::swap(g.cameras[j], g.cameras[j - 1]);

    // Lights: the brightest one is the sun (shadows, highlights, the sky's sun); a scene
    // without lights gets a gentle default sun so nothing renders pitch black.
    auto brightness = [](const Light* l) { return l->intensity * luminance(l->color); };
    // Keeps the four brightest lights. The first four are taken as they come; after that a light
    // replaces the dimmest one kept if it is brighter. With brightnesses 1, 2, 3, 4 and then 5,
    // the 5 takes the place of the 1.
    const Light* lights[kMaxLights] = {};
    int lightCount = 0;
    for (const Light* l : lights_.items()) {
        if (lightCount < kMaxLights) {
            lights[lightCount++] = l;
            continue;
        }
        int dimmest = 0;
        for (int i = 1; i < kMaxLights; ++i)
            if (brightness(lights[i]) < brightness(lights[dimmest]))
                dimmest = i;
        if (brightness(l) > brightness(lights[dimmest]))
            lights[dimmest] = l;
    }
    // Brightest first, which puts the sun in slot 0. Equal lights keep their order, so the sun
    // does not flicker between two of the same brightness while the list stays as it is.
    for (int i = 1; i < lightCount; ++i)
        for (int j = i; j > 0 && brightness(lights[j]) > brightness(lights[j - 1]); --j)
            std::swap(lights[j], lights[j - 1]);
    std::fill(std::begin(f.lightDirs), std::end(f.lightDirs), 0.0f);
    std::fill(std::begin(f.lightColors), std::end(f.lightColors), 0.0f);
    f.sunDir = Vec3{0.35f, -0.8f, 0.45f}.normalized();
    f.sunColor = Color{1.0f, 0.96f, 0.88f, 1};
    f.sunShadows = true;
    if (lightCount > 0) {
        f.sunDir = lights[0]->direction().normalized();
        // The plain colour, neither squared nor multiplied by intensity, for the sky's sun. The
        // meshes are lit from lightColors instead.
        f.sunColor = lights[0]->color;
        f.sunShadows = lights[0]->shadows;
    }
    // Runs once even without lights, which is how the default sun gets into the arrays.
    for (int i = 0; i < std::max(lightCount, 1); ++i) {
        Vec3 d = lightCount ? lights[i]->direction().normalized() : f.sunDir;
        // A negative intensity would take light away, so it counts as none.
        Vec3 c = lightCount ? toLinear(lights[i]->color) * std::max(0.0f, lights[i]->intensity)
                            : toLinear(f.sunColor);
        const float v[6] = {d.x, d.y, d.z, c.x, c.y, c.z};
        const auto at = static_cast<ptrdiff_t>(i) * 3;
        std::copy(v, v + 3, f.lightDirs + at);
        std::copy(v + 3, v + 6, f.lightColors + at);
    }
    const float fogRange = env.fogEnd - env.fogStart;
    // A fog from 10 to 60 gives 1 / 50 = 0.02. Disabled fog and an empty or reversed range both
    // give 0, which also avoids dividing by zero.
    f.fogInv = env.fog && fogRange > 0 ? 1.0f / fogRange : 0.0f;
    f.aspect = static_cast<float>(g.sceneW) / static_cast<float>(std::max(g.sceneH, 1));

    // Meshes are gathered once; each camera culls them against its own view.
    g.items.clear();
    for (const MeshRenderer* m : meshes_.items()) {
        Item it;
        it.model = m->entity().transform().localToWorld();
        it.centre = {it.model.at(0, 3), it.model.at(1, 3), it.model.at(2, 3)};
        it.mesh = static_cast<int>(m->mesh);
        // The mesh's own radius is for its unscaled shape. The full-detail entry is used whatever
        // level is drawn later.
        it.radius = g.meshes[it.mesh].radius * maxAxisScale(it.model);
        it.renderer = m;
        // Anything visibly see-through leaves the opaque path: it is sorted by depth, writes no
        // depth and casts no shadow. The small margin keeps colours that are nearly opaque on the
        // cheaper path.
        it.transparent = m->material().color.a < 0.999f;
        g.items.push_back(it);
    }

    // Particles are world-space and face the camera in the shader: one buffer for every camera,
    // blended ones first, then additive ones.
    f.particles.clear();
    f.alphaParticles = 0;
    if (auto* sim = world.service<ParticleSimulator>()) {
        // Two passes over the same list split the buffer in two parts, so each can be drawn with
        // one blend mode and one call.
        for (int pass = 0; pass < 2; ++pass)
            for (const ParticleSystem* ps : sim->systems()) {
                if (ps->additive != (pass == 1))
                    continue;
                for (const auto& p : ps->particles()) {
                    // Age as a fraction of the lifetime drives both colour and size: a particle
                    // aged 0.5 s of 2 s is a quarter of the way from start to end.
                    float t = p.lifetime > 0 ? clamp01(p.age / p.lifetime) : 1.0f;
                    Color c = lerp(ps->startColor, ps->endColor, t);
                    float size = lerp(ps->startSize, ps->endSize, t);
                    const float v[8] = {p.position.x, p.position.y, p.position.z, size,
                                        c.r,          c.g,          c.b,          c.a};
                    f.particles.insert(f.particles.end(), v, v + 8);
                    if (pass == 0)
                        ++f.alphaParticles;
                }
            }
    }

    if (g.work.size() < g.cameras.size())
        g.work.resize(g.cameras.size());
    meshesDrawn_ = 0;
    for (size_t ci = 0; ci < g.cameras.size(); ++ci) {
        prepareCamera(*g.cameras[ci], g.work[ci]);
        // Added up over the cameras, so a mesh seen by two cameras counts twice.
        meshesDrawn_ += static_cast<int>(g.work[ci].instances.size());
    }
}

// Works out one camera's draw lists from the shared items: shadow casters first, then the meshes
// in view, then the line ribbons. Everything in `w` that a later step reads is reset or
// overwritten here, because the object is reused from the frame before.
void Renderer::prepareCamera(Camera& cam, CameraWork& w) {
    Gpu& g = *gpu_;
    const FrameWork& f = g.frame;
    const Transform& ct = cam.entity().transform();
    w.position = ct.position();
    const Quat rot = ct.rotation();
    w.right = rot * Vec3::right();
    w.up = rot * Vec3::up();
    w.forward = rot * Vec3::forward();
    // The clamp keeps the tangent finite and positive; at 180 degrees it would run off to
    // infinity.
    w.tanY = std::tan(std::clamp(cam.fieldOfView, 1.0f, 179.0f) * kDeg2Rad * 0.5f);
    w.viewProj = cam.projectionMatrix(f.aspect) * td::viewMatrix(w.position, rot);
    w.useSky = cam.useSky;
    // A camera with neither sky nor an opaque enough clear colour, meaning alpha 0, draws over the
    // picture of the cameras before it.
    w.clear = !cam.useSky && cam.clearColor.a > 0;
    w.clearColor = cam.clearColor;
    const Frustum frustum = Frustum::fromMatrix(w.viewProj);

    // ---- shadow casters
    w.shadows = quality_.shadowMapSize > 0 && f.sunShadows && g.shadowSize > 0;
    std::fill(std::begin(w.shadowCounts), std::end(w.shadowCounts), 0);
    w.shadowModels.clear();
    w.normalBias = 0;
    if (w.shadows) {
        // Fit a light-space box around the view out to the shadow distance. Its size is
        // rounded up and its centre snapped to whole texels, so shadow edges stay put while
        // the camera travels.
        const float dist = std::min(quality_.shadowDistance, cam.farClip);
        const Mat4 lv = lightView({0, 0, 0}, f.sunDir);
        Vec3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        // The eight corners of the part of the view that can show shadows. At distance z the view
        // is z * tanY high and that times the aspect ratio wide, each measured from the middle.
        for (float z : {cam.nearClip, dist})
            for (float sx : {-1.0f, 1.0f})
                for (float sy : {-1.0f, 1.0f}) {
                    Vec3 corner = w.position + w.forward * z +
                                  w.right * (sx * z * w.tanY * f.aspect) + w.up * (sy * z * w.tanY);
                    Vec3 l = lv.transformPoint(corner);
                    lo = {std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z)};
                    hi = {std::max(hi.x, l.x), std::max(hi.y, l.y), std::max(hi.z, l.z)};
                }
        // Rounded up to a multiple of 4 units, so an extent of 41.3 becomes 44. Small changes
        // while the camera turns then mostly leave the texel size alone.
        const float size = std::ceil(std::max(hi.x - lo.x, hi.y - lo.y) / 4.0f) * 4.0f;
        const float texel = size / static_cast<float>(g.shadowSize);
        // Moving the box by whole texels keeps each world point at the same place within its
        // texel. With a box of 44 units and a 1024 map, a texel is about 0.043 units and the
        // centre moves in steps of that size.
        const float cx = std::floor((lo.x + hi.x) * 0.5f / texel) * texel;
        const float cy = std::floor((lo.y + hi.y) * 0.5f / texel) * texel;
        const float behind = 60; // casters up-light of the view still throw shadows into it
        // Still in light space: centred on the box and 60 units up-light of its nearest corner,
        // which is where the depth range starts.
        const Vec3 el{cx, cy, lo.z - behind};
        // The light's basis is orthonormal: its inverse is the transpose.
        const Vec3 eye{lv.at(0, 0) * el.x + lv.at(1, 0) * el.y + lv.at(2, 0) * el.z,
                       lv.at(0, 1) * el.x + lv.at(1, 1) * el.y + lv.at(2, 1) * el.z,
                       lv.at(0, 2) * el.x + lv.at(1, 2) * el.y + lv.at(2, 2) * el.z};
        // Depth starts at 0 at the eye and ends at the far side of the box, so the 60 units behind
        // the view are part of the range.
        w.lightViewProj = orthographic(size * 0.5f, size * 0.5f, 0, hi.z - lo.z + behind) *
                          lightView(eye, f.sunDir);
        // A little more than one texel, so the offset follows the map's sharpness: texels of 0.043
        // units give about 0.052.
        w.normalBias = texel * 1.2f;
        auto casts = [&](const Item& it) {
            if (!it.renderer->castShadows || it.transparent)
                return false;
            // Tests the bounding sphere against the light's box, widened by the radius on each
            // side. The depth limits match those of the projection above.
            Vec3 l = lv.transformPoint(it.centre);
            return std::fabs(l.x - cx) < size * 0.5f + it.radius &&
                   std::fabs(l.y - cy) < size * 0.5f + it.radius &&
                   l.z > lo.z - behind - it.radius && l.z < hi.z + it.radius;
        };
        // Grouped by mesh: counted first, then written in place.
        for (const Item& it : g.items)
            if (casts(it))
                ++w.shadowCounts[it.mesh];
        // Counts of 2, 0 and 3 give offsets 0, 2, 2 and 5: an empty mesh takes no room, and each
        // group starts where the one before ends.
        w.shadowOffsets[0] = 0;
        for (int k = 0; k < kMeshKindCount; ++k)
            w.shadowOffsets[k + 1] = w.shadowOffsets[k] + w.shadowCounts[k];
        w.shadowModels.resize(static_cast<size_t>(w.shadowOffsets[kMeshKindCount]) * 16);
        int fill[kMeshKindCount];
        std::copy(w.shadowOffsets, w.shadowOffsets + kMeshKindCount, fill);
        // Must accept exactly the items counted above, hence the shared test; one more would be
        // written into the next group or past the end. `fill` holds the next free place of each
        // group.
        for (const Item& it : g.items)
            if (casts(it))
                std::memcpy(&w.shadowModels[static_cast<size_t>(fill[it.mesh]++) * 16], it.model.m,
                            sizeof(it.model.m));
    }

    // ---- meshes in view: opaque grouped by mesh, blended ones back to front. Round meshes
    // that cover little of the view use the low-detail version.
    const float lodScale = 0.06f * w.tanY;
    // Compares the radius with a small share of the view at that depth. At a 60 degree field of
    // view lodScale is about 0.035, so a sphere of radius 0.5 turns to low detail beyond a depth
    // of about 14.4. A centre behind the camera has a negative depth and keeps full detail.
    auto keyFor = [&](const Item& it, float depth) {
        bool round = it.mesh != static_cast<int>(MeshKind::Box) &&
                     it.mesh != static_cast<int>(MeshKind::Quad) &&
                     it.mesh != static_cast<int>(MeshKind::Plane);
        return round && it.radius < depth * lodScale ? lowDetailKey(it.mesh) : it.mesh;
    };
    std::fill(std::begin(w.counts), std::end(w.counts), 0);
    g.visible.clear();
    w.transparent.clear();
    for (int i = 0; i < static_cast<int>(g.items.size()); ++i) {
        const Item& it = g.items[static_cast<size_t>(i)];
        // The sphere test errs on the side of drawing, so a mesh just outside a corner may still
        // get through.
        if (!frustum.intersectsSphere(it.centre, it.radius))
            continue;
        const float depth = dot(it.centre - w.position, w.forward);
        const int key = keyFor(it, depth);
        if (it.transparent) {
            w.transparent.push_back({depth, i, key});
        } else {
            g.visible.push_back({depth, i, key});
            ++w.counts[key];
        }
    }
    // Blended meshes write no depth, so the order alone decides what covers what: the farthest
    // must come first.
    std::sort(w.transparent.begin(), w.transparent.end(),
              [](const Blended& a, const Blended& b) { return a.depth > b.depth; });
    // Opaque ones front to back within each draw, so the depth test turns away hidden pixels
    // before the rasteriser shades them.
    std::sort(g.visible.begin(), g.visible.end(),
              [](const Blended& a, const Blended& b) { return a.depth < b.depth; });
    w.offsets[0] = 0;
    for (int k = 0; k < kMeshKeys; ++k)
        w.offsets[k + 1] = w.offsets[k] + w.counts[k];
    w.opaqueCount = w.offsets[kMeshKeys];
    // Sized once and then written by index: the opaque groups first, then the blended meshes from
    // opaqueCount on.
    w.instances.resize(static_cast<size_t>(w.opaqueCount) + w.transparent.size());
    int fill[kMeshKeys];
    std::copy(w.offsets, w.offsets + kMeshKeys, fill);
    auto write = [](Instance& d, const Item& it) {
        // The material is read anew for each camera that sees the mesh. The texture travels as a
        // float, its number being the layer of the texture array.
        const Material& mat = it.renderer->material();
        const Vec2 off = mat.mainOffset();
        std::memcpy(d.model, it.model.m, sizeof(d.model));
        const float rest[16] = {mat.color.r,
                                mat.color.g,
                                mat.color.b,
                                mat.color.a,
                                mat.tiling.x,
                                mat.tiling.y,
                                off.x,
                                off.y,
                                mat.emission.r,
                                mat.emission.g,
                                mat.emission.b,
                                static_cast<float>(static_cast<int>(mat.texture)),
                                clamp01(mat.glossiness),
                                mat.mapping == TextureMapping::World ? 1.0f : 0.0f,
                                mat.unlit ? 1.0f : 0.0f,
                                it.renderer->receiveShadows ? 1.0f : 0.0f};
        // Four arrays of four: one copy each, never a write past the end of `color`.
        std::copy(rest, rest + 4, d.color);
        std::copy(rest + 4, rest + 8, d.uvTransform);
        std::copy(rest + 8, rest + 12, d.emission);
        std::copy(rest + 12, rest + 16, d.params);
    };
    // The list is sorted front to back over all meshes, and each group is filled in that order, so
    // every group comes out front to back too.
    for (const Blended& v : g.visible)
        write(w.instances[static_cast<size_t>(fill[v.key]++)],
              g.items[static_cast<size_t>(v.item)]);
    for (size_t t = 0; t < w.transparent.size(); ++t)
        write(w.instances[static_cast<size_t>(w.opaqueCount) + t],
              g.items[static_cast<size_t>(w.transparent[t].item)]);

    // ---- lines: camera-facing ribbons, all in one buffer
    w.lineVertices.clear();
    w.lineIndices.clear();
    for (const LineRenderer* lr : lines_.items()) {
        // One point makes no segment, and the code below relies on at least two.
        if (lr->positions.size() < 2)
            continue;
        g.linePoints.clear();
        if (lr->useWorldSpace) {
            g.linePoints.assign(lr->positions.begin(), lr->positions.end());
        } else {
            Mat4 m = lr->entity().transform().localToWorld();
            for (const Vec3& p : lr->positions)
                g.linePoints.push_back(m.transformPoint(p));
        }
        if (lr->loop) {
            // Repeating the first point closes the line: 3 points become 4, joined by 3 segments.
            const Vec3 first = g.linePoints.front();
            g.linePoints.push_back(first);
        }
        const size_t count = g.linePoints.size();
        g.lineLengths.assign(count, 0.0f);
        // Running length up to each point, so width and colour change evenly along the line
        // however unevenly the points are spaced.
        for (size_t i = 1; i < count; ++i)
            g.lineLengths[i] =
                g.lineLengths[i - 1] + distance(g.linePoints[i], g.linePoints[i - 1]);
        // The floor avoids a division by zero when all points coincide.
        const float total = std::max(g.lineLengths.back(), 1e-6f);
        // All lines share one buffer, so the indices of this line have to start after the vertices
        // of those before it.
        const auto firstVertex = static_cast<uint32_t>(w.lineVertices.size());
        const float soft = lr->softEdges ? 1.0f : 0.0f;
        for (size_t i = 0; i < count; ++i) {
            const Vec3 p = g.linePoints[i];
            // Runs from the previous point to the next, which gives a corner the average direction
            // of its two segments. At the ends the point itself stands in for the missing
            // neighbour.
            Vec3 tangent =
                g.linePoints[std::min(i + 1, count - 1)] - g.linePoints[i > 0 ? i - 1 : 0];
            Vec3 side = cross(tangent, w.position - p).normalized();
            // The length tells a real direction, with length 1, from a failed one. The cross
            // product vanishes when the line points straight at the camera or its neighbours
            // coincide; the camera's up axis then serves as the side.
            if (side.lengthSquared() < 0.5f)
                side = w.up;
            const float t = g.lineLengths[i] / total;
            const float half = std::max(0.0f, lerp(lr->startWidth, lr->endWidth, t)) * 0.5f;
            const Color c = lerp(lr->startColor, lr->endColor, t);
            const Vec3 a = p - side * half, b = p + side * half;
            w.lineVertices.push_back({{a.x, a.y, a.z}, {c.r, c.g, c.b, c.a}, {-1, soft}});
            w.lineVertices.push_back({{b.x, b.y, b.z}, {c.r, c.g, c.b, c.a}, {1, soft}});
        }
        // Each point has two vertices, so segment i joins the pairs at v and v + 2 with two
        // triangles. A line of 3 points gives 6 vertices and 12 indices.
        for (uint32_t i = 0; i + 1 < count; ++i) {
            const uint32_t v = firstVertex + i * 2;
            const uint32_t quad[6] = {v, v + 1, v + 3, v, v + 3, v + 2};
            w.lineIndices.insert(w.lineIndices.end(), quad, quad + 6);
        }
    }
}

// Draws what prepareFrame() left behind, per camera in this order: shadow map, clear, opaque
// meshes, sky, blended meshes, lines, particles. Opaque meshes come before the sky so that hidden
// sky is not shaded, and everything blended comes after both because it mixes with what is already
// there.
void Renderer::submitFrame() {
    // llvmpipe compiles and caches shader variants at their first draw and keeps them past exit.
    gl::GlDriverAllocations driver;
    Gpu& g = *gpu_;
    const FrameWork& f = g.frame;
    const Environment& env = *f.env;
    drawCalls_ = 0;
    const int fullW = window_->drawableWidth(), fullH = window_->drawableHeight();
    const int viewX = picture_.x, viewY = picture_.y, viewW = picture_.w, viewH = picture_.h;
    // Framebuffer 0 is the window. A separate target is copied there at the end.
    const GLuint target = g.offscreen ? g.sceneFbo : 0;

    // Whatever an overlay left behind last frame, start from plain state.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_BLEND);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, target);
    glViewport(0, 0, g.sceneW, g.sceneH);
    glDepthMask(GL_TRUE);
    glClearDepthf(1);
    // The picture is cleared by the first camera, after its shadow map: a clear issued before
    // the shadow pass would be a whole rasteriser pass of its own on a software rasteriser.
    if (g.cameras.empty()) {
        glClearColor(0.05f, 0.06f, 0.08f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    const bool clearFirst = framesDrawn_ == 0;
    auto clearPicture = [](const CameraWork& w, bool firstCamera) {
        // Clearing depth obeys the depth mask, so it would do nothing if the mask had been left
        // off.
        glDepthMask(GL_TRUE);
        // Depth goes for every camera, so a later camera's meshes are not hidden behind those of
        // an earlier one.
        GLbitfield clearBits = GL_DEPTH_BUFFER_BIT;
        if (w.clear) {
            glClearColor(w.clearColor.r, w.clearColor.g, w.clearColor.b, 1);
            clearBits |= GL_COLOR_BUFFER_BIT;
        } else if (firstCamera) {
            glClearColor(0.05f, 0.06f, 0.08f, 1);
            clearBits |= GL_COLOR_BUFFER_BIT;
        }
        glClear(clearBits);
    };

    const int totalParticles = static_cast<int>(f.particles.size() / 8);
    if (totalParticles > 0)
        g.particleVbo.write(GL_ARRAY_BUFFER, f.particles.data(),
                            f.particles.size() * sizeof(float));

    for (size_t ci = 0; ci < g.cameras.size(); ++ci) {
        const CameraWork& w = g.work[ci];
        GLsync shadowDone = nullptr;
        // The first picture is cleared ahead of its shadow map: at the first lit draw llvmpipe
        // finishes everything queued, and a clear queued behind the shadow pass made that one
        // more wait for the rasteriser (8-16 ms of the start). Later frames clear after it.
        if (clearFirst)
            clearPicture(w, ci == 0);

        // ---- shadow map: one instanced draw per mesh, at low detail
        if (w.shadows) {
            g.shadowVbo.write(GL_ARRAY_BUFFER, w.shadowModels.data(),
                              w.shadowModels.size() * sizeof(float));
            glBindFramebuffer(GL_FRAMEBUFFER, g.shadowFbo);
            glViewport(0, 0, g.shadowSize, g.shadowSize);
            glDepthMask(GL_TRUE);
            glClear(GL_DEPTH_BUFFER_BIT);
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(GL_LEQUAL);
            // With both sides drawn, the flat meshes cast shadows whichever side faces the light.
            glDisable(GL_CULL_FACE);
            glDisable(GL_BLEND);
            glEnable(GL_POLYGON_OFFSET_FILL);
            // Pushes the stored depth away from the light, more so on steep surfaces, so that lit
            // surfaces do not shadow themselves in stripes.
            glPolygonOffset(1.5f, 3.0f);
            glUseProgram(g.shadow.id);
            glUniformMatrix4fv(g.shadow.lightViewProjection, 1, GL_FALSE, w.lightViewProj.m);
            for (int k = 0; k < kMeshKindCount; ++k) {
                if (!w.shadowCounts[k])
                    continue;
                const GpuMesh& mesh = g.meshes[lowDetailKey(k)]; // shadows need no fine curves
                glBindVertexArray(mesh.vao);
                glBindBuffer(GL_ARRAY_BUFFER, g.shadowVbo.current());
                // The matrix goes in as four vectors with 64 bytes from one instance to the next.
                // OpenGL ES 3.0 draws cannot start at a given instance, so the start of the group
                // goes into the pointer: a group at offset 5 begins at byte 320.
                for (GLuint c = 0; c < 4; ++c)
                    glVertexAttribPointer(
                        3 + c, 4, GL_FLOAT, GL_FALSE, 64,
                        reinterpret_cast<void*>(static_cast<size_t>(w.shadowOffsets[k]) * 64 +
                                                static_cast<size_t>(c) * 16));
                glDrawElementsInstanced(GL_TRIANGLES, mesh.indexCount, GL_UNSIGNED_SHORT, nullptr,
                                        w.shadowCounts[k]);
                ++drawCalls_;
            }
            glDisable(GL_POLYGON_OFFSET_FILL);
            if (g.softwareRasteriser)
                shadowDone = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            // The shadow pass changed both the target and the viewport; the clear and everything
            // after it count on having them back.
            glBindFramebuffer(GL_FRAMEBUFFER, target);
            glViewport(0, 0, g.sceneW, g.sceneH);
        }

        // ---- clear: depth always, colour for the first camera and when there is no sky
        if (!clearFirst)
            clearPicture(w, ci == 0);

        if (!w.instances.empty())
            g.instanceVbo.write(GL_ARRAY_BUFFER, w.instances.data(),
                                w.instances.size() * sizeof(Instance));

        // ---- opaque meshes: one instanced draw per mesh and detail level
        const LitProgram& lit = g.lit[w.shadows ? (quality_.shadowTaps > 1 ? 2 : 1) : 0];
        // Chosen by the same rule as in makeProgramsForFrame(), which has already compiled it.
        glUseProgram(lit.id);
        glUniformMatrix4fv(lit.viewProjection, 1, GL_FALSE, w.viewProj.m);
        glUniformMatrix4fv(lit.lightViewProjection, 1, GL_FALSE, w.lightViewProj.m);
        glUniform1f(lit.normalBias, w.normalBias);
        glUniform1i(lit.textures, 0);
        // The shadow map gets unit 1 because GL does not let samplers of different types share a
        // unit in one draw.
        glUniform1i(lit.shadowMap, 1);
        setVec3(lit.cameraPos, w.position);
        // The sun is the first entry and the fill lights follow it, three floats each. Unused
        // slots were zeroed in prepareFrame().
        glUniform3fv(lit.sunDir, 1, f.lightDirs);
        glUniform3fv(lit.sunColor, 1, f.lightColors);
        glUniform3fv(lit.fillDir, kMaxLights - 1, f.lightDirs + 3);
        glUniform3fv(lit.fillColor, kMaxLights - 1, f.lightColors + 3);
        setVec3(lit.ambientSky, toLinear(env.ambientColor));
        setVec3(lit.ambientGround, toLinear(env.ambientGroundColor));
        setColor3(lit.fogColor, env.fogColor);
        glUniform2f(lit.fog, env.fogStart, f.fogInv);
        // Shadows fade out over the last fifth of their reach.
        const float fadeStart = quality_.shadowDistance * 0.8f;
        // The size of one texel, where the fade starts, and the inverse of its length: a reach of
        // 40 gives a fade from 32 and 1 / 8 = 0.125. The floors avoid dividing by zero.
        // recordLastFrame() repeats this sum and has to change with it.
        glUniform3f(lit.shadow, 1.0f / static_cast<float>(std::max(g.shadowSize, 1)), fadeStart,
                    1.0f / std::max(quality_.shadowDistance - fadeStart, 1e-3f));
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D_ARRAY, g.textures);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, g.shadowTex);
        // Unit 0 is left active, because the sky binds its cloud texture without choosing a unit.
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_BLEND);
        glFrontFace(GL_CW); // outward faces wind clockwise on screen in this left-handed world
        glCullFace(GL_BACK);
        // Draws `count` neighbouring instances of one mesh, starting at `first`. Used for the
        // opaque groups and for the blended runs. Culling is set each time, as the mesh before may
        // have been of the other kind.
        auto drawRun = [&](int key, int first, int count) {
            const GpuMesh& m = g.meshes[key];
            if (m.doubleSided)
                glDisable(GL_CULL_FACE);
            else
                glEnable(GL_CULL_FACE);
            glBindVertexArray(m.vao);
            // Rebound and pointed at anew for each run, since the shadow pass may have aimed
            // locations 3 to 6 of the same vertex array at its own buffer.
            glBindBuffer(GL_ARRAY_BUFFER, g.instanceVbo.current());
            const size_t base = static_cast<size_t>(first) * sizeof(Instance);
            for (GLuint c = 0; c < 8; ++c)
                glVertexAttribPointer(3 + c, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                                      reinterpret_cast<void*>(base + static_cast<size_t>(c) * 16));
            glDrawElementsInstanced(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_SHORT, nullptr, count);
            ++drawCalls_;
        };
        // The picture samples the shadow map just queued behind the frame still drawing.
        // llvmpipe waits for both at the first such draw on some frames and not on others,
        // so frames came out long and short in turn; waiting here every frame keeps them even.
        // Only there: a GPU keeps its own order, and waiting would stall the CPU behind it.
        if (shadowDone) {
            // The flush bit matters: without it the wait could begin before the shadow commands,
            // or the fence itself, were handed to the driver.
            glClientWaitSync(shadowDone, GL_SYNC_FLUSH_COMMANDS_BIT, kFrameWaitNs);
            glDeleteSync(shadowDone);
        }
        for (int k = 0; k < kMeshKeys; ++k)
            if (w.counts[k])
                drawRun(k, w.offsets[k], w.counts[k]);

        // ---- sky, behind everything drawn so far
        if (w.useSky) {
            // Must agree with makeProgramsForFrame(), which made only the build this test picks.
            const SkyProgram& sky = g.sky[env.stars > 0 ? 1 : 0];
            glUseProgram(sky.id);
            // The sky tests depth but does not write it, so blended meshes drawn later are
            // compared with the opaque ones alone.
            glDepthMask(GL_FALSE);
            glDisable(GL_CULL_FACE);
            setVec3(sky.forward, w.forward);
            // Scaled to half the width and height of the view at distance 1, so forward plus or
            // minus these two axes points at the edges of the screen.
            setVec3(sky.right, w.right * (w.tanY * f.aspect));
            setVec3(sky.up, w.up * w.tanY);
            setColor3(sky.top, env.skyTopColor);
            setColor3(sky.horizon, env.skyHorizonColor);
            setColor3(sky.bottom, env.skyBottomColor);
            setColor3(sky.tint, env.skyMaterial().color);
            // sunDir is the way the light travels, so the sun itself stands in the opposite
            // direction.
            setVec3(sky.sunDir, -f.sunDir);
            setColor3(sky.sunColor, f.sunColor);
            glUniform1f(sky.sunSize, std::max(0.0f, env.sunSize));
            const float rot = env.skyMaterial().getFloat("_Rotation") * kDeg2Rad;
            glUniform2f(sky.rotation, std::cos(rot), std::sin(rot));
            glUniform1f(sky.stars, clamp01(env.stars));
            // Ties the clouds' brightness to the upper sky: a luminance of 0.3 gives 0.64. The
            // limits keep clouds faintly visible at night and no brighter than 1 by day.
            glUniform1f(sky.cloudLight,
                        std::clamp(luminance(env.skyTopColor) * 1.8f + 0.1f, 0.2f, 1.0f));
            glUniform1i(sky.clouds, 0);
            glBindTexture(GL_TEXTURE_2D, g.clouds);
            // One triangle drawn without any vertex data; the empty vertex array keeps the
            // attributes of a mesh out of it.
            glBindVertexArray(g.emptyVao);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            ++drawCalls_;
            glDepthMask(GL_TRUE);
        }

        // ---- blended meshes, back to front, in runs of the same mesh
        if (!w.transparent.empty()) {
            // The sky may have switched programs. Uniform values belong to their program, so those
            // set for the opaque meshes still hold.
            glUseProgram(lit.id);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D_ARRAY, g.textures);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Depth is tested but not written, so one blended mesh cannot cut a hole into another
            // one behind or in front of it.
            glDepthMask(GL_FALSE);
            size_t start = 0;
            // Merges only neighbours, because the back-to-front order must hold: keys 1, 1, 8, 1
            // make three draws, not two. The loop goes one step past the end to draw the last run,
            // and the size is tested first so that nothing is read there.
            for (size_t t = 1; t <= w.transparent.size(); ++t) {
                const int key = w.transparent[start].key;
                if (t == w.transparent.size() || w.transparent[t].key != key) {
                    drawRun(key, w.opaqueCount + static_cast<int>(start),
                            static_cast<int>(t - start));
                    start = t;
                }
            }
            glDepthMask(GL_TRUE);
        }
        // Ribbons and particle quads turn towards the camera and have no back side worth skipping.
        glDisable(GL_CULL_FACE);

        // ---- lines, in one draw
        if (!w.lineIndices.empty()) {
            // Bound before the buffers are written, because the index buffer binding made by the
            // write is stored in the bound vertex array.
            glBindVertexArray(g.lineVao);
            g.lineVbo.write(GL_ARRAY_BUFFER, w.lineVertices.data(),
                            w.lineVertices.size() * sizeof(LineVertex));
            g.lineIbo.write(GL_ELEMENT_ARRAY_BUFFER, w.lineIndices.data(),
                            w.lineIndices.size() * sizeof(uint32_t));
            const auto stride = static_cast<GLsizei>(sizeof(LineVertex));
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offsetof(LineVertex, position)));
            glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offsetof(LineVertex, color)));
            glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(offsetof(LineVertex, across)));
            glUseProgram(g.line.id);
            glUniformMatrix4fv(g.line.viewProjection, 1, GL_FALSE, w.viewProj.m);
            setVec3(g.line.cameraPos, w.position);
            glUniform2f(g.line.fog, env.fogStart, f.fogInv);
            setColor3(g.line.fogColor, env.fogColor);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            // Lines are hidden by solid meshes in front of them, but crossing lines do not hide
            // each other through the depth buffer.
            glDepthMask(GL_FALSE);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(w.lineIndices.size()),
                           GL_UNSIGNED_INT, nullptr);
            ++drawCalls_;
            glDepthMask(GL_TRUE);
        }

        // ---- particles: blended ones, then additive ones
        if (totalParticles > 0) {
            glUseProgram(g.particle.id);
            glUniformMatrix4fv(g.particle.viewProjection, 1, GL_FALSE, w.viewProj.m);
            setVec3(g.particle.cameraRight, w.right);
            setVec3(g.particle.cameraUp, w.up);
            setVec3(g.particle.cameraPos, w.position);
            glUniform2f(g.particle.fog, env.fogStart, f.fogInv);
            glBindVertexArray(g.particleVao);
            glBindBuffer(GL_ARRAY_BUFFER, g.particleVbo.current());
            glEnable(GL_BLEND);
            glDepthMask(GL_FALSE);
            // Draws one part of the shared buffer, starting 32 bytes per particle into it. An
            // empty part is skipped, so a scene with one kind of particle costs one draw.
            auto drawParticles = [&](int first, int count, bool additive) {
                if (count <= 0)
                    return;
                // Both modes weigh the particle by its alpha; the additive one keeps all of what
                // is behind and adds to it, so drawing order does not matter there.
                glBlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
                const size_t base = static_cast<size_t>(first) * 32;
                glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, 32, reinterpret_cast<void*>(base));
                glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, 32,
                                      reinterpret_cast<void*>(base + 16));
                glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, count);
                ++drawCalls_;
            };
            drawParticles(0, f.alphaParticles, false);
            drawParticles(f.alphaParticles, totalParticles - f.alphaParticles, true);
            glDepthMask(GL_TRUE);
        }
        glDisable(GL_BLEND);
    }

    // ---- finish in the default framebuffer at full size, ready for overlays
    if (g.offscreen) {
        GLuint src = g.sceneFbo;
        // Resolved one to one first, and the copy to the window then reads the plain result.
        if (g.sceneSamples > 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, g.sceneFbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, g.resolveFbo);
            glBlitFramebuffer(0, 0, g.sceneW, g.sceneH, 0, 0, g.sceneW, g.sceneH,
                              GL_COLOR_BUFFER_BIT, GL_NEAREST);
            src = g.resolveFbo;
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The picture does not fill the window, so the bars beside it are painted black rather
        // than left with old contents.
        if (viewW != fullW || viewH != fullH) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        const bool same = g.sceneW == viewW && g.sceneH == viewH;
        // Places the picture in its band. Equal sizes are copied texel for texel; a scaled picture
        // is smoothed instead.
        glBlitFramebuffer(0, 0, g.sceneW, g.sceneH, viewX, viewY, viewX + viewW, viewY + viewH,
                          GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
    }
    // Leaves the window bound at its full size with plain state, including GL's usual
    // counter-clockwise front faces, so that overlays need not know what was drawn before.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, fullW, fullH);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glFrontFace(GL_CCW);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The first picture goes to the rasteriser now, which draws it while the interface's
    // shaders are compiled for their first draw instead of after.
    if (clearFirst)
        glFlush();
}

// Copies the prepared arrays and recomputes the uniforms that submitFrame() works out on the spot.
// Those sums exist in both places, so a change to the fog, shadow, sky or cloud light values in
// one has to be made in the other.
void Renderer::recordLastFrame(FrameRecord& r) const {
    const Gpu& g = *gpu_;
    const FrameWork& f = g.frame;
    // Before the first prepared frame there is no environment pointer, and the default
    // surroundings are reported.
    const Environment& env = f.env ? *f.env : g.defaults;
    auto put3 = [](float* d, Vec3 v) {
        d[0] = v.x;
        d[1] = v.y;
        d[2] = v.z;
    };
    auto putColor = [](float* d, Color c) {
        d[0] = c.r;
        d[1] = c.g;
        d[2] = c.b;
    };
    r.width = g.sceneW;
    r.height = g.sceneH;
    r.shadowSize = g.shadowSize;
    r.shadowTaps = quality_.shadowTaps;
    r.cloudWidth = g.cloudWidth;
    r.cloudOctaves = g.cloudOctaves;
    r.cloudiness = g.cloudiness;
    r.stars = env.stars > 0;
    std::copy(std::begin(f.lightDirs), std::end(f.lightDirs), r.lightDirs);
    std::copy(std::begin(f.lightColors), std::end(f.lightColors), r.lightColors);
    put3(r.ambientSky, toLinear(env.ambientColor));
    put3(r.ambientGround, toLinear(env.ambientGroundColor));
    putColor(r.fogColor, env.fogColor);
    r.fog[0] = env.fogStart;
    r.fog[1] = f.fogInv;
    const float fadeStart = quality_.shadowDistance * 0.8f;
    const float shadowUniform[3] = {1.0f / static_cast<float>(std::max(g.shadowSize, 1)), fadeStart,
                                    1.0f / std::max(quality_.shadowDistance - fadeStart, 1e-3f)};
    std::copy(shadowUniform, shadowUniform + 3, r.shadow);
    putColor(r.skyTop, env.skyTopColor);
    putColor(r.skyHorizon, env.skyHorizonColor);
    putColor(r.skyBottom, env.skyBottomColor);
    putColor(r.skyTint, env.skyMaterial().color);
    put3(r.sunDir, -f.sunDir);
    putColor(r.sunColor, f.sunColor);
    r.sunSize = std::max(0.0f, env.sunSize);
    const float rot = env.skyMaterial().getFloat("_Rotation") * kDeg2Rad;
    r.rotation[0] = std::cos(rot);
    r.rotation[1] = std::sin(rot);
    r.starAmount = clamp01(env.stars);
    r.cloudLight = std::clamp(luminance(env.skyTopColor) * 1.8f + 0.1f, 0.2f, 1.0f);
    r.particles = f.particles;
    r.alphaParticles = f.alphaParticles;
    r.views.clear();
    for (size_t ci = 0; ci < g.cameras.size(); ++ci) {
        const CameraWork& w = g.work[ci];
        // Appends one view per camera. The reference holds for this round only, since the next
        // append may move the views.
        FrameRecord::View& v = r.views.emplace_back();
        std::copy(w.viewProj.m, w.viewProj.m + 16, v.viewProj);
        std::copy(w.lightViewProj.m, w.lightViewProj.m + 16, v.lightViewProj);
        v.normalBias = w.normalBias;
        put3(v.position, w.position);
        put3(v.forward, w.forward);
        put3(v.right, w.right * (w.tanY * f.aspect));
        put3(v.up, w.up * w.tanY);
        v.shadows = w.shadows;
        v.sky = w.useSky;
        v.shadowModels = w.shadowModels;
        if (w.shadows)
            for (int k = 0; k < kMeshKindCount; ++k)
                if (w.shadowCounts[k])
                    v.shadowDraws.push_back(
                        {lowDetailKey(k), w.shadowOffsets[k], w.shadowCounts[k]});
        // Instance is exactly 32 floats without padding, so the array can be copied as plain
        // numbers. LineVertex is treated the same way below, with 9 floats.
        const auto* first = reinterpret_cast<const float*>(w.instances.data());
        v.instances.assign(first, first + w.instances.size() * 32);
        for (int k = 0; k < kMeshKeys; ++k)
            if (w.counts[k])
                v.opaque.push_back({k, w.offsets[k], w.counts[k]});
        size_t start = 0;
        // The same splitting into runs as in submitFrame(), so the recorded blended draws match
        // the real ones in number and order.
        for (size_t t = 1; t <= w.transparent.size(); ++t) {
            const int key = w.transparent[start].key;
            if (t == w.transparent.size() || w.transparent[t].key != key) {
                v.blended.push_back(
                    {key, w.opaqueCount + static_cast<int>(start), static_cast<int>(t - start)});
                start = t;
            }
        }
        const auto* line = reinterpret_cast<const float*>(w.lineVertices.data());
        v.lineVertices.assign(line, line + w.lineVertices.size() * 9);
        v.lineIndices = w.lineIndices;
    }
}

// Draws a new frame and reads it back from the window's framebuffer, which makes the call wait for
// the rasteriser. The result is the size of the whole window, including any bars.
void Renderer::capture(World& world, std::vector<uint8_t>& rgba, int& width, int& height,
                       bool withOverlays) {
    // The world draws the scene and every overlay over it; a scene alone is this renderer's.
    if (withOverlays)
        world.redraw();
    else
        drawFrame(world);
    window_->makeCurrent();
    width = window_->drawableWidth();
    height = window_->drawableHeight();
    rgba.resize(static_cast<size_t>(width) * height * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Rows are packed without padding, to match the size given to the vector.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's rows start at the bottom; images start at the top.
    const size_t row = static_cast<size_t>(width) * 4;
    std::vector<uint8_t> tmp(row);
    // Swaps rows from the outside in. With an odd height the middle row stays where it is.
    for (int y = 0; y < height / 2; ++y) {
        uint8_t* a = &rgba[static_cast<size_t>(y) * row];
        uint8_t* b = &rgba[static_cast<size_t>(height - 1 - y) * row];
        std::memcpy(tmp.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, tmp.data(), row);
    }
    // Blending leaves varying alpha values in the window, which would show as transparency in a
    // saved image.
    for (size_t i = 3; i < rgba.size(); i += 4)
        rgba[i] = 255;
}

// Returns an empty string on success and the reason otherwise. The picture includes the overlays.
std::string Renderer::screenshot(World& world, const std::string& file) {
    if (file.empty())
        return "a screenshot needs a file name";
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    capture(world, rgba, w, h, true);
    if (!stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4))
        return "cannot write the PNG file '" + file + "'";
    world.log().info("Screenshot saved: " + file);
    return {};
}

// The return value says whether the step was meant for the renderer, not whether it worked: a bad
// file name returns true with `error` set, while a step without a screenshot returns false and
// leaves `error` alone.
bool Renderer::scenarioStep(World& world, const Json& step, std::string& error) {
    if (!step.is_object() || !step.contains("screenshot"))
        return false;
    const Json& f = step["screenshot"];
    if (!f.is_string() || f.get<std::string>().empty()) {
        error = "\"screenshot\" needs a PNG file name";
        return true;
    }
    // On success this stores the empty string, which clears any earlier message.
    error = screenshot(world, f.get<std::string>());
    return true;
}

} // namespace td
