#pragma once

#include "platform/core/Registry.h"

/// Flings a piece away from where it was placed every time it is activated: it flies with
/// `velocity` (world units per second, in its parent's axes), falls with `gravity` and tumbles
/// at `spin` degrees a second. Broken walls use it for their debris.
class Debris : public td::Component {
public:
    td::Vec3 velocity{6, 3, 0};
    float gravity = 9.81f;
    float spin = 360;

    void onCreate() override;
    void onEnable() override;
    void update() override;

    static void reflect(td::TypeBuilder<Debris>& t);

private:
    td::Vec3 home_;
    td::Quat homeRotation_;
    td::Vec3 v_;
    bool created_ = false;
};
