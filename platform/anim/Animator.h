#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/Component.h"
#include "platform/core/Registry.h"

namespace td {

/// An entity's animation state machine, driven by named trigger, boolean and float parameters.
/// The states, transitions, clips and events come from assets/anims/<controller>.json.
class Animator : public Component {
public:
    /// Name of the controller asset (assets/anims/<controller>.json).
    std::string controller;
    /// Playback speed multiplier.
    float speed = 1.0f;

    /// Sets a trigger; it stays set until a transition consumes it or it is reset.
    void setTrigger(std::string_view name);
    void resetTrigger(std::string_view name);
    bool getTrigger(std::string_view name) const;
    void setBool(std::string_view name, bool value);
    bool getBool(std::string_view name) const;
    void setFloat(std::string_view name, float value);
    float getFloat(std::string_view name) const;
    /// Name of the state now playing (empty without a controller).
    const std::string& currentState() const { return state_; }

    static void reflect(TypeBuilder<Animator>& t);

protected:
    std::unordered_map<std::string, bool> bools_;
    std::unordered_map<std::string, bool> triggers_;
    std::unordered_map<std::string, float> floats_;
    std::string state_;
};

} // namespace td
