#pragma once

#include <string>

#include "platform/core/Registry.h"

/// The credits window's link buttons: each opens one fixed page in the system's browser. What
/// this project made itself (the game, its music, its models) is described in the docs folder
/// that ships beside the assets, so those links open those pages as file addresses.
class Website : public td::Component {
public:
    /// The interface font's project page.
    static constexpr const char* kFontUrl = "https://dejavu-fonts.github.io/";
    /// Pages of the docs folder for the game, its music and its models.
    static constexpr const char* kDeveloperPage = "credits.md";
    static constexpr const char* kComposerPage = "audio.md";
    static constexpr const char* kArtistPage = "models.md";

    /// The file address of a page of the docs folder beside `assetDir` ("file:///…/docs/x.md"),
    /// or empty when there is no such page.
    static std::string docsAddress(const std::string& assetDir, const char* page);

    /// Opens the game developer's page.
    void Developer();
    /// Opens the page of the composer of the music.
    void Composer();
    /// Opens the page of the author of the 3D models.
    void Artist();
    /// Opens the page of the interface font.
    void Font();

    static void reflect(td::TypeBuilder<Website>& t);

private:
    void openPage(const char* page);
};
