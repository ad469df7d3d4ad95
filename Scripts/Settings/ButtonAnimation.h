#pragma once

#include "platform/audio/AudioClip.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"

/// The menu buttons' sounds: a short blip when the pointer enters a button and a click when it
/// is pressed. Buttons call `Hover` from their pointer-enter list and `click` from their
/// click list.
class ButtonAnimation : public td::Component {
public:
    /// The source the sounds play on.
    td::Ref<td::AudioSource> fx;
    td::AudioClipRef hoverFx;
    td::AudioClipRef clicFx;

    /// Plays `hoverFx` once over whatever `fx` plays.
    void Hover();
    /// Plays `clicFx` once over whatever `fx` plays.
    void click();

    static void reflect(td::TypeBuilder<ButtonAnimation>& t);

private:
    void playOnce(const td::AudioClipRef& clip);
    bool reportedMissing_ = false;
};
