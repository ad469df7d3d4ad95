/*
 * Turns the camera's pose and lens fields into matrices, maps world points to the viewport and
 * picks a world's main camera. Enabled cameras register with the renderer, so main() walks the
 * renderer's list and searches the scene only when the world has no renderer.
 */
#include "platform/render/Camera.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/RenderMath.h"
#include "platform/render/Renderer.h"

namespace td {

Mat4 Camera::viewMatrix() const {
    const Transform& t = entity().transform();
    return td::viewMatrix(t.position(), t.rotation());
}

Mat4 Camera::projectionMatrix(float aspect) const {
    float nearC = std::max(nearClip, 1e-4f);
    // Keeps the depth range from collapsing: near 10 and far 5 give a far plane of 10.01.
    float farC = std::max(farClip, nearC * 1.001f);
    return perspective(std::clamp(fieldOfView, 1.0f, 179.0f), aspect > 0 ? aspect : 1.0f, nearC,
                       farC);
}

Vec3 Camera::worldToViewportPoint(Vec3 world, float aspect) const {
    Mat4 view = viewMatrix();
    Vec3 v = view.transformPoint(world);
    Vec3 ndc = projectPoint(projectionMatrix(aspect), v);
    // Moves x and y from -1..1 to 0..1, so 0.5 becomes 0.75; z skips the projection to stay a
    // signed distance.
    return {ndc.x * 0.5f + 0.5f, ndc.y * 0.5f + 0.5f, v.z};
}

Camera* Camera::main(World& world) {
    Camera* best = nullptr;
    bool bestTagged = false;
    auto consider = [&](Camera* c) {
        if (!c->isActiveAndEnabled())
            return;
        bool tagged = c->entity().compareTag("MainCamera");
        // A tagged camera beats an untagged one at whatever depth; on equal depth the strict
        // comparison keeps the first one met.
        if (!best || (tagged && !bestTagged) || (tagged == bestTagged && c->depth < best->depth)) {
            best = c;
            bestTagged = tagged;
        }
    };
    if (Renderer* r = world.service<Renderer>()) {
        for (Camera* c : r->cameras())
            consider(c);
        return best;
    }
    // Without a renderer the scene is searched; the list keeps its room between calls, so
    // asking every frame touches no heap.
    static thread_local std::vector<Camera*> found;
    found.clear();
    world.findObjectsOfType(found);
    for (Camera* c : found)
        consider(c);
    // Leaves no camera pointers behind that could dangle later.
    found.clear();
    return best;
}

void Camera::onEnable() {
    if (Renderer* r = world().service<Renderer>())
        r->add(*this);
}

void Camera::onDisable() {
    if (Renderer* r = world().service<Renderer>())
        r->remove(*this);
}

void Camera::reflect(TypeBuilder<Camera>& t) {
    t.field("fieldOfView", &Camera::fieldOfView)
        .field("nearClip", &Camera::nearClip)
        .field("farClip", &Camera::farClip)
        .field("clearColor", &Camera::clearColor)
        .field("useSky", &Camera::useSky)
        .field("depth", &Camera::depth);
}

} // namespace td
