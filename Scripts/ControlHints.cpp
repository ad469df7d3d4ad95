#include "Scripts/ControlHints.h"

#include <cstdlib>

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/input/Input.h"

void ControlHints::onEnable() {
    // A phone starts on touch, everything else on the keyboard, until the player shows otherwise.
    device_ = world().platform().mobile ? Device::Touch : Device::Keyboard;
    dirty_ = true;
    auto* input = world().service<td::Input>();
    if (!input)
        return;
    eventHook_ = input->sdlEvents().add([this](const SDL_Event& e) {
        switch (e.type) {
        case SDL_KEYDOWN:
        case SDL_MOUSEBUTTONDOWN:
            // SDL also reports a finger as a mouse click; that click is the touch's.
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.which == SDL_TOUCH_MOUSEID)
                break;
            device_ = Device::Keyboard;
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            device_ = Device::Controller;
            break;
        case SDL_CONTROLLERAXISMOTION:
            // A resting stick drifts a little; only a real push counts.
            if (std::abs(static_cast<int>(e.caxis.value)) > 16000)
                device_ = Device::Controller;
            break;
        default:
            break;
        }
    });
    touchHook_ = input->touchChanged().add([this](const td::Touch& t) {
        // On a desktop the held mouse button is a touch too; the mouse counts as the keyboard.
        if (t.phase == td::TouchPhase::Began && world().platform().mobile)
            device_ = Device::Touch;
    });
}

void ControlHints::onDisable() {
    if (auto* input = world().service<td::Input>()) {
        if (eventHook_)
            input->sdlEvents().remove(eventHook_);
        if (touchHook_)
            input->touchChanged().remove(touchHook_);
    }
    eventHook_ = touchHook_ = 0;
}

void ControlHints::start() {
    if (!label)
        label = getComponent<td::Text>();
    if (!label)
        reportMissing(*this, "label");
    show();
}

void ControlHints::update() {
    if (dirty_ || device_ != shown_)
        show();
}

void ControlHints::show() {
    td::Text* t = label.get();
    if (!t)
        return;
    const std::string& text = device_ == Device::Controller ? controllerText
                              : device_ == Device::Touch    ? touchText
                                                            : keyboardText;
    t->setText(text);
    shown_ = device_;
    dirty_ = false;
}

void ControlHints::reflect(td::TypeBuilder<ControlHints>& t) {
    t.field("keyboardText", &ControlHints::keyboardText)
        .field("controllerText", &ControlHints::controllerText)
        .field("touchText", &ControlHints::touchText)
        .field("label", &ControlHints::label);
}
