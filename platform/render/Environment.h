#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"
#include "platform/render/Material.h"

namespace td {

/// The scene's surroundings: ambient light, distance fog and the sky. The sky is a gradient
/// from `skyBottomColor` through `skyHorizonColor` to `skyTopColor` with baked clouds and
/// stars; the float "_Rotation" of `skyMaterial()` turns it about the vertical axis, in
/// degrees. One per scene; without one the renderer uses these defaults.
class Environment : public Component {
public:
    /// Ambient light from above and from below (blended by the surface's facing).
    Color ambientColor{0.58f, 0.64f, 0.76f, 1};
    Color ambientGroundColor{0.36f, 0.33f, 0.30f, 1};
    bool fog = true;
    Color fogColor{0.73f, 0.83f, 0.92f, 1};
    /// Distances from the camera where fog begins and where it hides everything.
    float fogStart = 35;
    float fogEnd = 180;
    Color skyTopColor{0.26f, 0.50f, 0.85f, 1};
    Color skyHorizonColor{0.73f, 0.83f, 0.92f, 1};
    Color skyBottomColor{0.45f, 0.48f, 0.52f, 1};
    /// 0 a clear sky, 1 overcast.
    float cloudiness = 0.45f;
    /// 0 none to 1 a full night sky of stars.
    float stars = 0;
    /// Size of the sun's disc (0 hides it).
    float sunSize = 1;

    /// The sky material ("_Rotation" in degrees; its colour tints the whole sky).
    Material& skyMaterial() { return sky_; }
    const Material& skyMaterial() const { return sky_; }
    /// The scene's active environment, or null.
    static Environment* active(World& world);

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<Environment>& t);

private:
    friend class Renderer;
    template <class> friend class RenderList;
    int renderSlot_ = -1;
    Material sky_;
};

} // namespace td
