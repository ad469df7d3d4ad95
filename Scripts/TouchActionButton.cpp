#include "Scripts/TouchActionButton.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"
#include "platform/ui/Button.h"

void TouchActionButton::start() {
    if (touchOnly && !world().platform().mobile) {
        entity().setActive(false);
        return;
    }
    if (!action)
        reportMissing(*this, "action");
    if (!getComponent<td::Button>())
        world().log().error("TouchActionButton on '" + entity().path() +
                            "' needs a Button on its entity");
}

void TouchActionButton::onEnable() {
    // A tap can go down and up between two frames; its click still fires the action once.
    if (auto* b = getComponent<td::Button>())
        clickedHandler_ = b->clicked.add([this] {
            if (!firedForPress_)
                fire();
            firedForPress_ = false;
        });
}

void TouchActionButton::onDisable() {
    if (auto* b = getComponent<td::Button>(); b && clickedHandler_)
        b->clicked.remove(clickedHandler_);
    clickedHandler_ = 0;
    firedForPress_ = false;
}

// Fired on the press, not on the release: a jump must not wait for the finger to lift.
void TouchActionButton::update() {
    auto* b = getComponent<td::Button>();
    if (!b)
        return;
    if (b->pressed() && b->isInteractable()) {
        if (!firedForPress_)
            fire();
        firedForPress_ = true;
    } else {
        firedForPress_ = false;
    }
}

void TouchActionButton::fire() {
    if (auto* input = world().service<td::Input>(); input && action)
        input->injectPerformed(action.name);
}

void TouchActionButton::reflect(td::TypeBuilder<TouchActionButton>& t) {
    t.field("action", &TouchActionButton::action).field("touchOnly", &TouchActionButton::touchOnly);
}
