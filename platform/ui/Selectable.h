#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"
#include "platform/ui/UiCall.h"

namespace td {

class Image;

/// What an interactive element shows: the pointer is away, over it, pressing it, or it is
/// switched off.
enum class SelectionState { Normal, Highlighted, Pressed, Disabled };

/// The shared part of buttons and sliders: the clickable state, the colour tints for each
/// state (applied to an image), keyboard navigation and the pointer-enter event.
class Selectable : public Component {
public:
    /// The clickable state. Off: the element shows `disabledColor` and ignores input.
    bool interactable = true;
    /// The entity whose image is tinted; none means this entity's image (for a slider, the
    /// handle's image).
    EntityRef targetGraphic;
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.88f, 0.88f, 0.88f, 1};
    Color pressedColor{0.72f, 0.72f, 0.72f, 1};
    Color disabledColor{0.62f, 0.62f, 0.62f, 0.55f};
    /// Seconds a tint takes to change (real time, so it works while the game is paused).
    float fadeDuration = 0.1f;
    /// Arrow keys and the d-pad can select it. Turn off for in-game buttons that the movement
    /// keys must not reach.
    bool navigation = true;
    /// The element Enter (or the controller's south button) presses, and the first arrow press
    /// selects, while nothing is selected yet: a new player's first key does the obvious thing.
    bool firstSelected = false;
    std::vector<UiCall> onPointerEnter;

    /// Sets the clickable state.
    void setInteractable(bool on) { interactable = on; }
    bool getInteractable() const { return interactable; }
    /// Clickable now: the flag is on, the component enabled and active, and no opacity group
    /// above it turns interaction off.
    bool isInteractable() const;
    SelectionState state() const;
    bool hovered() const { return hovered_; }
    bool pressed() const { return pressed_; }
    /// Chosen by keyboard or controller navigation.
    bool selected() const { return selected_; }
    /// The tint currently applied (it fades toward the state's colour).
    Color currentTint() const { return tint_; }
    /// The visual scale currently applied about the element's centre.
    float currentScale() const { return scale_; }
    /// The image that shows the tint, or null.
    Image* graphic() const;

    void onEnable() override;
    void onDisable() override;

    // --- driven by the interface system
    void setHovered(bool on) { hovered_ = on; }
    void setPressed(bool on) { pressed_ = on; }
    void setSelected(bool on) { selected_ = on; }
    /// Moves the tint and the scale toward the current state over `fadeDuration`.
    /// `groupsInteractable` says whether the opacity groups above allow interaction (the
    /// interface system knows it from its layout).
    void updateVisuals(float realDt, bool groupsInteractable);
    void updateVisuals(float realDt) { updateVisuals(realDt, groupsAllowInteraction()); }
    /// Jumps to the current state's tint and scale.
    void snapVisuals();

protected:
    template <class T> static void reflectSelectable(TypeBuilder<T>& t) {
        t.field("interactable", &Selectable::interactable)
            .field("targetGraphic", &Selectable::targetGraphic)
            .field("normalColor", &Selectable::normalColor)
            .field("highlightedColor", &Selectable::highlightedColor)
            .field("pressedColor", &Selectable::pressedColor)
            .field("disabledColor", &Selectable::disabledColor)
            .field("fadeDuration", &Selectable::fadeDuration)
            .field("navigation", &Selectable::navigation)
            .field("firstSelected", &Selectable::firstSelected)
            .field("onPointerEnter", &Selectable::onPointerEnter)
            .method("setInteractable", &Selectable::setInteractable);
    }
    virtual Image* defaultGraphic() const;
    /// The entity other than this one that `defaultGraphic` looks at, if any.
    virtual const Entity* graphicSource() const { return nullptr; }
    /// Visual scale for a state (1 for every state unless a subclass says otherwise).
    virtual float scaleFor(SelectionState) const { return 1.0f; }

private:
    bool groupsAllowInteraction() const;
    SelectionState stateWith(bool groupsInteractable) const;
    Color tintFor(SelectionState s) const;
    bool hovered_ = false;
    bool pressed_ = false;
    bool selected_ = false;
    Color tint_{1, 1, 1, 1};
    Color tintFrom_{1, 1, 1, 1};
    Color tintTo_{1, 1, 1, 1};
    float scale_ = 1, scaleFrom_ = 1, scaleTo_ = 1;
    float fade_ = 1; // 0..1 progress of the current change
    bool snapped_ = false;
    // The last answer of `graphic` and what it was found from.
    mutable Image* graphic_ = nullptr;
    mutable uint64_t graphicStamp_ = ~uint64_t{0};
    mutable const Entity* graphicTarget_ = nullptr;
    mutable const Entity* graphicSource_ = nullptr;
};

} // namespace td
