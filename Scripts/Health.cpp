/*
 * Keeps a character's health and carries it from hit to game over. TakeDamage either starts the
 * Invulnerability routine, which blocks further damage while the model flashes red, or, at zero
 * health, switches off the listed components, stops the runner and sets `dead`. Fall reaches the
 * same dead state without the sound and animation. GameOver and Deactivate are not called from
 * here but exposed by name in reflect.
 */
#include "Scripts/Health.h"

#include <algorithm>

#include "Scripts/Player_running.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/physics/PhysicsWorld.h"

namespace {
// The layers whose 2D collisions pause during the invulnerable window.
constexpr int kFlashLayerA = 10;
constexpr int kFlashLayerB = 11;
} // namespace

// The values from varValues replace the scene's health; if that reference is missing, the scene's
// own numbers stay in force.
void Health::start() {
    if (varValues* v = VarsValues.get()) {
        startingHealth = static_cast<float>(v->healthPlayer);
        currentHealth = startingHealth;
    } else {
        reportMissing(*this, "VarsValues");
    }
    // Characters are often a collider entity with the model below it; a scene value is kept
    // only when the character has neither.
    if (auto* a = entity().getComponentInChildren<td::Animator>(true))
        anim = a;
    if (auto* r = entity().getComponentInChildren<td::MeshRenderer>(true))
        meshRenderer = r;
    // flashParts_ and partGlow_ are filled in step, so index i means the same renderer in both.
    // The glow is recorded before any flash, to be put back afterwards.
    std::vector<td::MeshRenderer*> parts;
    entity().getComponentsInChildren(parts, true);
    for (td::MeshRenderer* r : parts) {
        flashParts_.emplace_back(r);
        partGlow_.push_back(r->material().emission);
    }
    if (!controllerUI)
        reportMissing(*this, "controllerUI");
    if (!playerRunningComponent)
        reportMissing(*this, "playerRunningComponent");
}

// With health 2, a hit of 1 leaves 1: sound, flash and shake, then return. Another hit of 1 gives
// exactly 0, which is not below zero but fails the `> 0` test, so it falls through to the death
// steps.
void Health::TakeDamage(float _damage) {
    ControllerUI* hud = controllerUI.get();
    if (invulnerable || (hud && hud->isInvulnerable))
        return;
    float h = currentHealth - _damage;
    if (h < 0) {
        currentHealth = 0;
    } else {
        // The upper bound matters for negative damage, which heals but not past startingHealth.
        currentHealth = std::min(h, startingHealth);
        if (currentHealth > 0) {
            playSound("hit");
            startRoutine(Invulnerability());
            if (td::CameraShaker* shaker = MyShaker.get())
                shaker->shakeOnce(ShakePreset);
            return;
        }
    }
    // Keeps the death sound and trigger from running twice, also after Fall.
    if (dead)
        return;
    playSound("death");
    switchOffComponents();
    if (Player_running* runner = playerRunningComponent.get())
        runner->StopMovement();
    if (td::Animator* a = anim.get())
        a->setTrigger("die");
    dead = true;
}

// Leaves `dead` alone, so healing does not revive the character.
void Health::AddHealth(float _value) {
    currentHealth = std::clamp(currentHealth + _value, 0.0f, startingHealth);
}

// currentHealth is not changed, so a headless run that ends by falling can still report health
// above 0.
void Health::Fall() {
    switchOffComponents();
    dead = true;
}

void Health::GameOver() {
    if (td::Entity* e = healthCanvas.get())
        e->setActive(false);
    if (td::Entity* e = OverCanvas.get())
        e->setActive(true);
    else
        reportMissing(*this, "OverCanvas");
    if (ControllerUI* hud = controllerUI.get())
        hud->UpdateDataDead();
}

// Destroys the whole entity rather than switching it off; the headless report takes a vanished
// player as the end of the run.
void Health::Deactivate() {
    world().destroy(entity());
}

void Health::switchOffComponents() {
    for (auto& c : components)
        if (td::Component* comp = c.get())
            comp->setEnabled(false);
}

// Green tells the two flash colours apart: {1, 0, 0} has 0 and counts as red, white has 1 and
// restores the recorded glow.
void Health::setFlashColour(td::Color c) {
    if (td::MeshRenderer* r = meshRenderer.get())
        r->material().setColor(c);
    // A tint of one part at half opacity is easy to miss: the whole model glows red with it.
    const bool red = c.g < 0.5f;
    for (size_t i = 0; i < flashParts_.size(); ++i)
        if (td::MeshRenderer* r = flashParts_[i].get())
            r->material().emission = red ? td::Color{0.85f, 0.08f, 0.06f, 1} : partGlow_[i];
}

void Health::playSound(const char* clip) {
    if (auto* s = getComponent<td::AudioSource>())
        s->playOneShot(clip);
}

// Acts on whole layers, not just this character, so every `true` needs a matching `false`.
void Health::ignoreInvulnerableLayers(bool ignore) {
    if (auto* physics = world().service<td::PhysicsWorld>())
        physics->ignoreLayerCollision2D(kFlashLayerA, kFlashLayerB, ignore);
}

// With iFramesDuration 2 and 4 flashes, `half` is 2 / 8 = 0.25, and 4 rounds of red and white last
// 2 seconds. With 0 flashes the loop, and its division, is skipped and the window closes at once.
td::Routine Health::Invulnerability() {
    invulnerable = true;
    flashing_ = true;
    ignoreInvulnerableLayers(true);
    for (int i = 0; static_cast<float>(i) < numberofFlashes; ++i) {
        const float half = iFramesDuration / (numberofFlashes * 2);
        setFlashColour({1, 0, 0, 0.5f});
        co_await td::Seconds(half);
        setFlashColour({1, 1, 1, 1});
        co_await td::Seconds(half);
    }
    ignoreInvulnerableLayers(false);
    invulnerable = false;
    flashing_ = false;
}

// If the entity is still active, as when this component alone is disabled, nothing is undone here.
// flashing_ is tested rather than `invulnerable`, which is a reflected field that can be set
// without a flash.
void Health::onDisable() {
    // Deactivating the character ends the flash routine; undo what it would have undone, so a
    // character that comes back is neither stuck invulnerable nor stuck red.
    if (flashing_ && !entity().activeInHierarchy()) {
        flashing_ = false;
        setFlashColour({1, 1, 1, 1});
        ignoreInvulnerableLayers(false);
        invulnerable = false;
    }
}

void Health::reflect(td::TypeBuilder<Health>& t) {
    t.field("VarsValues", &Health::VarsValues)
        .field("startingHealth", &Health::startingHealth)
        .field("currentHealth", &Health::currentHealth)
        .field("anim", &Health::anim)
        .field("dead", &Health::dead)
        .field("iFramesDuration", &Health::iFramesDuration)
        .field("numberofFlashes", &Health::numberofFlashes)
        .field("meshRenderer", &Health::meshRenderer)
        .field("components", &Health::components)
        .field("invulnerable", &Health::invulnerable)
        .field("MyShaker", &Health::MyShaker)
        .field("ShakePreset", &Health::ShakePreset)
        .field("controllerUI", &Health::controllerUI)
        .field("OverCanvas", &Health::OverCanvas)
        .field("healthCanvas", &Health::healthCanvas)
        .field("playerRunningComponent", &Health::playerRunningComponent)
        .method("TakeDamage", &Health::TakeDamage)
        .method("current", &Health::current)
        .method("AddHealth", &Health::AddHealth)
        .method("Fall", &Health::Fall)
        .method("GameOver", &Health::GameOver)
        .method("Deactivate", &Health::Deactivate);
}
