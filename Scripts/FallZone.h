#pragma once

#include "platform/core/Ref.h"
#include "platform/core/Registry.h"
#include "platform/core/Routine.h"

class Health;

/// A trigger volume below the track: a player who falls into it is finished. The character is
/// switched off at once (`Health.Fall`), the game-over panel comes up `delay` seconds later and
/// the character is then removed, so the camera stops where it was instead of following it down.
class FallZone : public td::Component {
public:
    /// Seconds of game time between the fall and the game-over panel.
    float delay = 0.6f;
    /// Removes the character once the panel is up.
    bool removePlayer = true;

    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<FallZone>& t);

private:
    td::Routine FinishRun(td::Ref<Health> health);
};
