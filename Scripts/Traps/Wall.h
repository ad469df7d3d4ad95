#pragma once

#include "Scripts/Traps/WallHandler.h"
#include "platform/core/Registry.h"

/// The part of a breakable wall that the player, the axe and the attack hit (tag "wall"):
/// every hit asks the wall's WallHandler to break it.
class Wall : public td::Component {
public:
    /// The entity carrying the wall's WallHandler.
    td::EntityRef scriptObject;
    /// Looked up on `scriptObject` at start.
    td::Ref<WallHandler> wallScript;

    void start() override;
    void onCollisionEnter(const td::Collision& collision) override;

    /// Breaks the wall; the player's attack calls this.
    void Active();

    static void reflect(td::TypeBuilder<Wall>& t);
};
