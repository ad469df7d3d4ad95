/*
 * Both button events go through playOnce, which plays the clip as a one-shot on the shared source,
 * or logs the missing source the first time and stays silent after that.
 */
#include "Scripts/Settings/ButtonAnimation.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"

void ButtonAnimation::playOnce(const td::AudioClipRef& clip) {
    td::AudioSource* source = fx.get();
    if (!source) {
        // Once: every hover would otherwise repeat the same line.
        if (!reportedMissing_)
            reportMissing(*this, "fx");
        reportedMissing_ = true;
        return;
    }
    // Either sound may be left unset; nothing is then played or logged.
    if (!clip.empty())
        source->playOneShot(clip.name);
}

void ButtonAnimation::Hover() {
    playOnce(hoverFx);
}

void ButtonAnimation::click() {
    playOnce(clicFx);
}

void ButtonAnimation::reflect(td::TypeBuilder<ButtonAnimation>& t) {
    t.field("fx", &ButtonAnimation::fx)
        .field("hoverFx", &ButtonAnimation::hoverFx)
        .field("clicFx", &ButtonAnimation::clicFx)
        .method("Hover", &ButtonAnimation::Hover)
        .method("click", &ButtonAnimation::click);
}
