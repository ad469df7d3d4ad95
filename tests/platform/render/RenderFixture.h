#pragma once
// A world with the renderer drawing offscreen, and helpers to read back what it drew.
#include <memory>
#include <string>
#include <vector>

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/render/Camera.h"
#include "platform/render/Environment.h"
#include "platform/render/Light.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/Module.h"
#include "platform/render/ParticleSimulator.h"
#include "platform/render/ParticleSystem.h"
#include "platform/render/Renderer.h"
#include "support/Frame.h"

namespace rendertest {

struct Pixel {
    int r, g, b;
};

/// A frame read back from the renderer.
struct Image : testsupport::Frame {
    /// The pixel at a fraction of the width and height (0, 0 is the top left).
    Pixel at(float fx, float fy) const {
        int x = std::clamp(static_cast<int>(fx * static_cast<float>(width)), 0, width - 1);
        int y = std::clamp(static_cast<int>(fy * static_cast<float>(height)), 0, height - 1);
        const uint8_t* p = pixel(x, y);
        return {p[0], p[1], p[2]};
    }
};

/// Reddish: red clearly above green and blue.
inline bool isRed(Pixel p) {
    return p.r > 120 && p.r > p.g * 2 && p.r > p.b * 2;
}
inline bool isBlue(Pixel p) {
    return p.b > 100 && p.b > p.r + 30;
}

/// A world with a particle simulator and an offscreen renderer of the given size.
struct RenderWorld {
    std::unique_ptr<td::World> world = std::make_unique<td::World>();
    td::Renderer* renderer = nullptr;
    td::ParticleSimulator* particles = nullptr;
    std::string error;

    explicit RenderWorld(int width = 320, int height = 180) {
        td::render::registerTypes(world->types());
        world->log().setEchoToStderr(false);
        particles = &world->addService(std::make_unique<td::ParticleSimulator>());
        td::RendererOptions o;
        o.width = width;
        o.height = height;
        o.headless = true;
        auto r = td::Renderer::create(o, error);
        if (r)
            renderer = &world->addService(std::move(r));
    }
    bool load(const std::string& json) { return world->loadSceneFromText(json, "Fixture"); }
    Image frame() {
        world->frame(1.0 / 60);
        return capture();
    }
    /// What the last world frame left on screen, read back without drawing again.
    Image shown() {
        Image img;
        img.width = renderer->window().drawableWidth();
        img.height = renderer->window().drawableHeight();
        img.rgba.resize(static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, img.width, img.height, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
        // GL's rows start at the bottom.
        const size_t row = static_cast<size_t>(img.width) * 4;
        for (size_t y = 0; y < static_cast<size_t>(img.height / 2); ++y)
            std::swap_ranges(img.rgba.begin() + static_cast<std::ptrdiff_t>(y * row),
                             img.rgba.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                             img.rgba.end() - static_cast<std::ptrdiff_t>((y + 1) * row));
        return img;
    }
    Image capture() {
        Image img;
        renderer->capture(*world, img.rgba, img.width, img.height, false);
        return img;
    }
};

} // namespace rendertest
