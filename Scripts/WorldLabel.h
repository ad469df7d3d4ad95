#pragma once

#include "platform/core/Registry.h"
#include "platform/render/Camera.h"
#include "platform/ui/Canvas.h"

/// Keeps an interface element over a point of the scene: every frame it is placed where
/// `target` shows on screen, larger as the camera closes in, and hidden behind the camera or
/// beyond `maxDistance`. The element's canvas must fill the screen; the element's anchors are
/// set to the canvas's bottom-left corner. Laser gates float their countdowns with it.
class WorldLabel : public td::Component {
public:
    /// The point to follow.
    td::EntityRef target;
    /// Nearest and farthest distance from the camera at which the element shows.
    float minDistance = 4;
    float maxDistance = 75;
    /// Distance at which the element has its authored size; nearer it grows, up to `maxScale`.
    float referenceDistance = 20;
    float minScale = 0.55f;
    float maxScale = 1.6f;

    void start() override;
    void lateUpdate() override;

    static void reflect(td::TypeBuilder<WorldLabel>& t);

private:
    // Looked up once (finding the main camera builds a list), and again only when it goes.
    td::Ref<td::Camera> camera_;
    td::Ref<td::Canvas> canvas_;
};
