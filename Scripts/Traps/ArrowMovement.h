#pragma once

#include "Scripts/Traps/FlechaDestroyed.h"
#include "platform/core/Registry.h"
#include "platform/physics/Rigidbody.h"

/// An arrow: when activated it flies off along its own up axis; the first solid contact hurts
/// the player if it was the player, and puts the arrow away. Every deactivation tells the
/// launchers registered on `OnFlechaDestroyed`.
class ArrowMovement : public td::Component {
public:
    /// Launch speed in units per second.
    float velocidadFlecha = 10;
    /// The arrow's own rigid body, taken when created.
    td::Ref<td::Rigidbody> rb;
    /// Called at every deactivation of the arrow.
    FlechaDestroyed OnFlechaDestroyed;

    void onCreate() override;
    void onEnable() override;
    void onDisable() override;
    void onCollisionEnter(const td::Collision& collision) override;

    static void reflect(td::TypeBuilder<ArrowMovement>& t);
    /// A recycled arrow keeps the memory of its handler list.
    static void swapWorkingMemory(ArrowMovement& a, ArrowMovement& b) {
        a.OnFlechaDestroyed.swapEmptied(b.OnFlechaDestroyed);
    }
    /// The room `onCreate` makes for its launcher.
    static void prepareWorkingMemory(ArrowMovement& a) { a.OnFlechaDestroyed.reserve(2); }
};
