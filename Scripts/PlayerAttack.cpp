#include "Scripts/PlayerAttack.h"

#include "Scripts/Traps/Wall.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"

namespace {

/// Calls a no-argument operation on the component named `type`, when the entity has one. The
/// enemies' health is looked up by name so this code needs none of their headers.
void callOn(td::Entity& e, const char* type, const char* operation) {
    if (td::Component* c = e.getComponent(type)) {
        std::string err = td::callMethod(*c, operation, td::Value{});
        if (!err.empty())
            e.world().log().error("PlayerAttack: " + err);
    }
}

} // namespace

void PlayerAttack::onEnable() {
    td::InputAction* action = attack.get(world());
    if (!action)
        return;
    subscribed_ = action;
    handler_ = action->performed().add([this](const td::InputContext&) { PerformAttack(); });
}

void PlayerAttack::onDisable() {
    if (subscribed_)
        subscribed_->performed().remove(handler_);
    subscribed_ = nullptr;
    handler_ = 0;
}

void PlayerAttack::start() {
    if (auto* a = entity().getComponentInChildren<td::Animator>(true))
        anim = a;
    // The first request of the run swings at once.
    lastSwing_ = world().time().time - cooldown;
    tiempoUltimoAtaque = static_cast<float>(lastSwing_);
    hits_.reserve(32);
}

void PlayerAttack::PerformAttack() {
    // Something else (a scene, the scenario player) set the field: that time counts.
    if (tiempoUltimoAtaque != static_cast<float>(lastSwing_))
        lastSwing_ = tiempoUltimoAtaque;
    const double now = world().time().time;
    if (static_cast<double>(cooldown) <= now - lastSwing_) {
        RealizarAtaque();
        lastSwing_ = now;
        tiempoUltimoAtaque = static_cast<float>(now);
    }
}

void PlayerAttack::RealizarAtaque() {
    if (auto* s = getComponent<td::AudioSource>())
        s->playOneShot("axe_swing");
    if (td::Animator* a = anim.get())
        a->setTrigger("Attack");
    auto* physics = world().service<td::PhysicsWorld>();
    if (!physics)
        return;
    const td::Transform& t = transform();
    // One unit ahead, whatever the box size.
    td::Vec3 centre = t.position() + t.forward().normalized();
    hits_.clear();
    physics->overlapBox(centre, tamanioCaja * 0.5f, t.rotation(), enemigoLayer, hits_);
    for (td::Collider* c : hits_) {
        td::Entity& e = c->entity();
        if (e.compareTag("Enemy"))
            callOn(e, "HealthEnemy", "TakeDamage");
        else if (e.compareTag("wall")) {
            if (Wall* wall = e.getComponent<Wall>())
                wall->Active();
        }
    }
}

void PlayerAttack::reflect(td::TypeBuilder<PlayerAttack>& t) {
    t.field("tamanioCaja", &PlayerAttack::tamanioCaja)
        .field("enemigoLayer", &PlayerAttack::enemigoLayer)
        .field("cooldown", &PlayerAttack::cooldown)
        .field("anim", &PlayerAttack::anim)
        .field("tiempoUltimoAtaque", &PlayerAttack::tiempoUltimoAtaque)
        .field("attack", &PlayerAttack::attack)
        .method("PerformAttack", &PlayerAttack::PerformAttack)
        .method("RealizarAtaque", &PlayerAttack::RealizarAtaque);
}
