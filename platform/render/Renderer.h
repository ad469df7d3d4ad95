#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Baked.h"
#include "platform/core/World.h"
#include "platform/render/RenderList.h"
#include "platform/render/RenderQuality.h"
#include "platform/render/Window.h"

namespace td {

class Camera;
class Environment;
class Light;
class LineRenderer;
class MeshRenderer;

/// What the last frame drew, in the terms of the GL calls that drew it: for benchmarks that
/// replay the same draw list on bare GL. Instances are the lit shader's per-instance floats (32
/// each), shadow casters a matrix each; a draw names a mesh (full detail 0-6, low 7-13) and a
/// run of instances.
struct FrameRecord {
    struct Draw {
        int mesh = 0, first = 0, count = 0;
    };
    struct View {
        float viewProj[16] = {}, lightViewProj[16] = {};
        float normalBias = 0;
        float position[3] = {}, forward[3] = {}, right[3] = {}, up[3] = {}; // sky axes scaled
        bool shadows = false, sky = false;
        std::vector<float> shadowModels, instances, lineVertices; // line: 9 floats a vertex
        std::vector<uint32_t> lineIndices;
        std::vector<Draw> shadowDraws, opaque, blended;
    };
    int width = 0, height = 0, shadowSize = 0, shadowTaps = 0;
    int cloudWidth = 0, cloudOctaves = 0;
    float cloudiness = 0;
    bool stars = false;
    // Uniforms shared by the frame.
    float lightDirs[12] = {}, lightColors[12] = {}, ambientSky[3] = {}, ambientGround[3] = {},
          fogColor[3] = {}, fog[2] = {}, shadow[3] = {};
    float skyTop[3] = {}, skyHorizon[3] = {}, skyBottom[3] = {}, skyTint[3] = {}, sunDir[3] = {},
          sunColor[3] = {}, sunSize = 0, rotation[2] = {}, starAmount = 0, cloudLight = 0;
    std::vector<float> particles; // 8 floats a particle, blended ones first
    int alphaParticles = 0;
    std::vector<View> views;
};

struct RendererOptions {
    int width = 1280;
    int height = 720;
    /// Draw offscreen (tests, benchmarks, CI) instead of in a desktop window.
    bool headless = true;
    std::string title = "Trap Dash";
    /// Where baked textures and cloud layers are found and kept.
    BakedPlaces baked;
};

/// Draws every camera's view of the scene with OpenGL ES 3: lit, shadowed and fogged meshes
/// batched into instanced draws, the sky, lines and particles. `renderScene` leaves the
/// finished scene in the default framebuffer for overlays drawn after it; `endFrame` presents.
class Renderer : public Service {
public:
    /// Opens the window (or offscreen surface) and builds the GL resources; null with `error`
    /// set when that fails.
    static std::unique_ptr<Renderer> create(const RendererOptions& options, std::string& error);
    ~Renderer() override;

    Phases phases() const override { return {Phase::Input, Phase::RenderScene, Phase::EndOfFrame}; }
    void pollInput(World& world) override;
    /// Draws the scene.
    void renderScene(World& world) override;
    /// Presents the frame.
    void endFrame(World& world) override;
    /// Understands {"screenshot": "file.png"}.
    bool scenarioStep(World& world, const Json& step, std::string& error) override;

    /// Draw calls issued for the last frame.
    int drawCalls() const { return drawCalls_; }
    /// Meshes drawn in the last frame (after culling, over every camera).
    int meshesDrawn() const { return meshesDrawn_; }
    /// Draws the current state again (this renderer only, or every service's overlay too) and
    /// reads it back: RGBA8, top row first.
    void capture(World& world, std::vector<uint8_t>& rgba, int& width, int& height,
                 bool withOverlays = true);
    /// Draws the current state with overlays and writes it to a PNG file; returns an error text.
    std::string screenshot(World& world, const std::string& file);

    Window& window() { return *window_; }
    /// Window events (resize, F11, close); the input service forwards them.
    void handleEvent(World& world, const SDL_Event& event);
    /// Pump SDL events in `pollInput` (when no input service does).
    void setPumpEvents(bool on) { pumpEvents_ = on; }
    /// The quality settings in force.
    const RenderQuality& quality() const { return quality_; }

    /// Registration of the components drawn; they call these when enabled and disabled.
    void add(Camera& c);
    void remove(Camera& c);
    void add(Light& l);
    void remove(Light& l);
    void add(Environment& e);
    void remove(Environment& e);
    void add(MeshRenderer& m);
    void remove(MeshRenderer& m);
    void add(LineRenderer& l);
    void remove(LineRenderer& l);

    /// The active cameras, in no particular order.
    const std::vector<Camera*>& cameras() const { return cameras_.items(); }
    /// The scene's environment (the first active one), or null.
    Environment* environment() const;

    /// Milliseconds the last frame spent culling, sorting and batching on the CPU, before any
    /// GL call.
    double prepareMilliseconds() const { return prepareMs_; }
    /// Shader programs made so far, of `programCount()`: a frame makes those it draws with,
    /// and each frame from the second on one more.
    int programsMade() const;
    static int programCount();
    /// Copies what the last frame drew into `record`.
    void recordLastFrame(FrameRecord& record) const;

private:
    Renderer();
    struct Gpu;
    struct FrameWork;
    struct CameraWork;
    struct Blended;
    void drawFrame(World& world);
    void applySettings(World& world);
    void prepareFrame(World& world);
    void prepareCamera(Camera& camera, CameraWork& work);
    /// Makes the programs this frame draws with that are not made yet.
    bool makeProgramsForFrame(std::string& error);
    void submitFrame();

    std::unique_ptr<Window> window_;
    std::unique_ptr<Gpu> gpu_;
    RenderList<Camera> cameras_;
    RenderList<Light> lights_;
    RenderList<Environment> environments_;
    RenderList<MeshRenderer> meshes_;
    RenderList<LineRenderer> lines_;
    RenderQuality quality_;
    int qualityLevel_ = -1;
    /// Where the picture goes in the window this frame (a band of a portrait-shaped window).
    struct {
        int x = 0, y = 0, w = 1, h = 1;
    } picture_;
    bool pumpEvents_ = false;
    int drawCalls_ = 0;
    int meshesDrawn_ = 0;
    double prepareMs_ = 0;
    int framesDrawn_ = 0;
    /// A program would not build: nothing is drawn any more (the log says why, once).
    bool programsFailed_ = false;
};

/// Whether the driver's renderer string (GL_RENDERER) names a rasteriser that runs on the CPU.
/// Null (no answer from the driver) counts as not.
bool isSoftwareRasteriser(const char* renderer);

} // namespace td
