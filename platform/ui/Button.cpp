#include "platform/ui/Button.h"

#include <algorithm>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace td {

void Button::reflect(TypeBuilder<Button>& t) {
    reflectSelectable(t);
    t.field("onClick", &Button::onClick)
        .field("highlightedScale", &Button::highlightedScale)
        .field("pressedScale", &Button::pressedScale)
        .method("click", &Button::click);
}

void Button::click() {
    if (!isInteractable())
        return;
    invokeCalls(world(), onClick, Value{}, entity(), "onClick");
    clicked.raise();
}

float Button::scaleFor(SelectionState s) const {
    switch (s) {
    case SelectionState::Highlighted:
        // Keyboard and controller focus swells a little more than a hover: it has no pointer
        // beside it to show where it is.
        return selected() ? std::max(highlightedScale, kFocusScale) : highlightedScale;
    case SelectionState::Pressed:
        return pressedScale;
    default:
        return 1.0f;
    }
}

} // namespace td
