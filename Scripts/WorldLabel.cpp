/*
 * Pins an interface element to a scene point by projecting that point through the camera each
 * frame. It runs in lateUpdate, after the frame's ordinary updates, and reuses the cached camera
 * and canvas until they need another lookup. The projected depth then decides both whether the
 * label shows and how large it is.
 */
#include "Scripts/WorldLabel.h"

#include <algorithm>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RectTransform.h"

void WorldLabel::start() {
    if (auto* rt = getComponent<td::RectTransform>())
        rt->setAnchors({0, 0}, {0, 0});
}

void WorldLabel::lateUpdate() {
    auto* rt = getComponent<td::RectTransform>();
    td::Entity* t = target.get();
    td::Camera* cam = camera_.get();
    if (!cam || !cam->isActiveAndEnabled())
        camera_ = cam = td::Camera::main(world());
    // The nearest canvas among the ancestors wins; the label's own entity is not searched.
    if (!canvas_)
        for (td::Entity* p = entity().parent(); p && !canvas_; p = p->parent())
            canvas_ = p->getComponent<td::Canvas>();
    td::Canvas* canvas = canvas_.get();
    if (!rt || !t || !cam || !canvas)
        return;
    const td::PlatformState& screen = world().platform();
    // A screen without height, such as a minimized window, would divide by zero, so 16:9 stands
    // in.
    const float aspect = screen.screenHeight > 0 ? static_cast<float>(screen.screenWidth) /
                                                       static_cast<float>(screen.screenHeight)
                                                 : 16.0f / 9.0f;
    const td::Vec3 vp = cam->worldToViewportPoint(t->transform().position(), aspect);
    // Scaling to zero hides the label but leaves this component running, so it can show it again
    // later.
    if (vp.z < minDistance || vp.z > maxDistance) {
        transform().setLocalScale({0, 0, 1});
        return;
    }
    const td::UiRect r = canvas->rect();
    rt->setAnchoredPosition({vp.x * r.width(), vp.y * r.height()});
    // With the default settings, depth 25 gives 0.8, while depth 10 gives 2 and is held at 1.6.
    const float s = std::clamp(referenceDistance / vp.z, minScale, maxScale);
    transform().setLocalScale({s, s, 1});
}

void WorldLabel::reflect(td::TypeBuilder<WorldLabel>& t) {
    // It only places a label on the picture.
    t.drawnOnly()
        .field("target", &WorldLabel::target)
        .field("minDistance", &WorldLabel::minDistance)
        .field("maxDistance", &WorldLabel::maxDistance)
        .field("referenceDistance", &WorldLabel::referenceDistance)
        .field("minScale", &WorldLabel::minScale)
        .field("maxScale", &WorldLabel::maxScale);
}
