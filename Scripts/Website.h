#pragma once

#include "platform/core/Registry.h"

/// The credits window's link buttons: each opens one fixed page in the system's browser.
class Website : public td::Component {
public:
    static constexpr const char* kDeveloperUrl = "https://trapdash.games/credits/developer";
    static constexpr const char* kComposerUrl = "https://trapdash.games/credits/music";
    static constexpr const char* kArtistUrl = "https://trapdash.games/credits/art";
    static constexpr const char* kFontUrl = "https://dejavu-fonts.github.io/";

    /// Opens the game developer's page.
    void Developer();
    /// Opens the page of the composer of the music.
    void Composer();
    /// Opens the page of the author of the 3D models.
    void Artist();
    /// Opens the page of the interface font.
    void Font();

    static void reflect(td::TypeBuilder<Website>& t);
};
