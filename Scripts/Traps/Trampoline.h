#pragma once

#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

namespace td {
class Rigidbody;
}

/// Throws the player upward when a contact with them begins, then squashes itself toward half
/// size over `shrinkDuration` seconds and springs back; while squashing it ignores contacts.
class Trampoline : public td::Component {
public:
    /// Size of the upward impulse.
    float jumpForce = 10;
    /// Seconds the squash lasts.
    float shrinkDuration = 1;
    /// Local scale when it started.
    td::Vec3 originalScale{1, 1, 1};
    /// True while the squash runs.
    bool isScaling = false;
    /// The bounce sound; optional.
    td::Ref<td::AudioSource> audioSource;

    void start() override;
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<Trampoline>& t);

private:
    td::Routine PerformJumpAnimation();
    void ApplyJumpForce(td::Rigidbody* body);
};
