#pragma once

#include "Scripts/ControllerUI.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// What `Coin` and `Diamond` share: collected when the player enters the trigger volume, it
/// adds to its currency in the store (twice as much under double coins), refreshes the HUD
/// label, plays its sound once, adds 5 points and disappears 0.15 s later.
class Pickup : public td::Component {
public:
    /// The HUD label that shows this currency's count.
    td::Ref<td::Text> barCoin1;
    /// The count stored by the last collection.
    int coins1 = 0;
    /// The run HUD, found at start.
    td::Ref<ControllerUI> controllerUI;
    /// The pickup sound (optional).
    td::Ref<td::AudioSource> audioSource;
    /// True once the sound has played; never reset.
    bool isAudioPlayed = false;

    void start() override;
    void onTriggerEnter(td::Collider& other) override;

    /// The store key of this pickup's currency.
    virtual const char* storeKey() const = 0;

    template <class T> static void reflectPickup(td::TypeBuilder<T>& t) {
        t.field("barCoin1", &T::barCoin1)
            .field("coins1", &T::coins1)
            .field("controllerUI", &T::controllerUI)
            .field("audioSource", &T::audioSource)
            .field("isAudioPlayed", &T::isAudioPlayed);
    }

protected:
    void collect();
    td::Routine DeactivateObject();
};
