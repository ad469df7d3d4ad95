/*
 * Turns the input flags of an interactive element into one SelectionState and eases its tint and
 * scale toward that state. The setters record hover, press and selection; updateVisuals then
 * derives the state, restarts the fade when the wanted look changes, and writes the tint to the
 * image that graphic finds. The scale is stored here for currentScale to report. The first update
 * after enabling jumps straight to the state's look.
 */
#include "platform/ui/Selectable.h"

#include "platform/core/Entity.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"

namespace td {

bool Selectable::groupsAllowInteraction() const {
    // The walk starts at this entity, so a group beside this component counts too; a disabled
    // group is ignored.
    for (const Entity* e = &entity(); e; e = e->parent())
        for (auto& c : e->components())
            if (auto* g = dynamic_cast<const CanvasGroup*>(c.get()))
                if (g->enabled() && !g->interactable)
                    return false;
    return true;
}

bool Selectable::isInteractable() const {
    return interactable && isActiveAndEnabled() && groupsAllowInteraction();
}

SelectionState Selectable::state() const {
    return stateWith(groupsAllowInteraction());
}

SelectionState Selectable::stateWith(bool groupsInteractable) const {
    if (!interactable || !isActiveAndEnabled() || !groupsInteractable)
        return SelectionState::Disabled;
    // A press dragged off the element falls through to Highlighted until the pointer comes back.
    if (pressed_ && hovered_)
        return SelectionState::Pressed;
    if (hovered_ || selected_ || pressed_)
        return SelectionState::Highlighted;
    return SelectionState::Normal;
}

Image* Selectable::defaultGraphic() const {
    return getComponent<Image>();
}

Image* Selectable::graphic() const {
    // Asked every frame; the answer only changes with the components or the entities named.
    const Entity* target = targetGraphic.get();
    const Entity* source = graphicSource();
    // A null result is cached as well, since the match rests on the stamp and the two entities.
    if (graphicStamp_ == Entity::structureStamp() && graphicTarget_ == target &&
        graphicSource_ == source)
        return graphic_;
    graphic_ = target ? target->getComponent<Image>() : defaultGraphic();
    graphicStamp_ = Entity::structureStamp();
    graphicTarget_ = target;
    graphicSource_ = source;
    return graphic_;
}

Color Selectable::tintFor(SelectionState s) const {
    switch (s) {
    case SelectionState::Highlighted:
        return highlightedColor;
    case SelectionState::Pressed:
        return pressedColor;
    case SelectionState::Disabled:
        return disabledColor;
    default:
        return normalColor;
    }
}

void Selectable::onEnable() {
    snapped_ = false;
}

void Selectable::onDisable() {
    hovered_ = pressed_ = selected_ = false;
    snapped_ = false;
}

void Selectable::snapVisuals() {
    SelectionState s = state();
    tint_ = tintFrom_ = tintTo_ = tintFor(s);
    scale_ = scaleFrom_ = scaleTo_ = scaleFor(s);
    fade_ = 1;
    snapped_ = true;
    if (Image* g = graphic())
        g->setTint(tint_);
}

void Selectable::updateVisuals(float realDt, bool groupsInteractable) {
    if (!snapped_) {
        // The first frame shows the state at once: no fade in from white.
        snapVisuals();
        return;
    }
    SelectionState s = stateWith(groupsInteractable);
    Color want = tintFor(s);
    float wantScale = scaleFor(s);
    // Compared with the target, not the current tint, or an unfinished fade would restart on every
    // update. Starting from the current mix avoids a jump.
    if (!(want == tintTo_) || wantScale != scaleTo_) {
        tintFrom_ = tint_;
        tintTo_ = want;
        scaleFrom_ = scale_;
        scaleTo_ = wantScale;
        fade_ = 0;
    }
    // With a duration of 0.1 and updates of 0.025 s, each adds a quarter; a duration of zero or
    // less finishes at once and avoids the division.
    if (fade_ < 1)
        fade_ = fadeDuration > 0 ? std::min(1.0f, fade_ + realDt / fadeDuration) : 1.0f;
    tint_ = lerp(tintFrom_, tintTo_, fade_);
    // The swell eases out, so a press feels immediate.
    scale_ = lerp(scaleFrom_, scaleTo_, fade_ * (2 - fade_));
    if (Image* g = graphic())
        g->setTint(tint_);
}

} // namespace td
