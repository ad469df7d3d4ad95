#pragma once

#include <vector>

#include "platform/core/Event.h"
#include "platform/ui/Selectable.h"

namespace td {

/// A pressable element: a press and release over it (or Enter on the selected button) runs
/// its `onClick` list. It tints its image by state and swells a little under the pointer.
class Button : public Selectable {
public:
    std::vector<UiCall> onClick;
    /// Visual scale while the pointer is over it or it is selected (does not move its rect).
    float highlightedScale = 1.04f;
    /// Visual scale while pressed.
    float pressedScale = 0.95f;
    /// The least visual scale while selected by keyboard or controller.
    static constexpr float kFocusScale = 1.08f;
    /// Raised after the `onClick` list, for listeners in code.
    Event<> clicked;

    static void reflect(TypeBuilder<Button>& t);

    /// Clicks the button as a player would: nothing happens unless it is interactable.
    void click();

protected:
    float scaleFor(SelectionState s) const override;
};

} // namespace td
