#pragma once

#include <string>

#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// The title's control hints, for the device the player used last: keys on a keyboard, buttons
/// on a controller, the screen's halves and buttons on a touch screen. The text changes as soon
/// as the player picks up another device.
class ControlHints : public td::Component {
public:
    enum class Device { Keyboard, Controller, Touch };

    std::string keyboardText;
    std::string controllerText;
    std::string touchText;
    /// The label; left empty, the Text on the same entity.
    td::Ref<td::Text> label;

    /// The device the hints are for now.
    Device device() const { return device_; }

    void start() override;
    void update() override;
    void onEnable() override;
    void onDisable() override;

    static void reflect(td::TypeBuilder<ControlHints>& t);

private:
    void show();
    Device device_ = Device::Keyboard;
    Device shown_ = Device::Keyboard;
    bool dirty_ = true;
    int eventHook_ = 0;
    int touchHook_ = 0;
};
