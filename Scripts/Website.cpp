/*
 * Opens credits pages in the browser. The local pages go through openPage, which has docsAddress
 * check the file and build its address, and logs an error if that comes back empty; the font link
 * is opened directly.
 */
#include "Scripts/Website.h"

#include <cstdio>
#include <filesystem>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

// assetDir must not end in a slash: the parent of "/a/assets/" is "/a/assets", so docs would be
// sought inside the assets folder.
std::string Website::docsAddress(const std::string& assetDir, const char* page) {
    namespace fs = std::filesystem;
    // With an error code the file system calls report failure here instead of throwing, and the
    // caller gets an empty address.
    std::error_code ec;
    // The docs folder sits beside the assets folder (both are linked beside the executable).
    fs::path file = fs::absolute(fs::path(assetDir), ec).parent_path() / "docs" / page;
    if (ec || !fs::is_regular_file(file, ec))
        return {};
    fs::path real = fs::canonical(file, ec);
    if (ec)
        return {};
    std::string out = "file://";
    // The bytes are read as unsigned so that those above 127 do not turn negative and print as
    // more than two hex digits.
    for (unsigned char c : real.generic_string()) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            // Room for the percent sign, two digits and the closing null: a space becomes %20.
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

void Website::openPage(const char* page) {
    std::string url = docsAddress(world().assetDir(), page);
    if (url.empty()) {
        world().log().error("Website: no page docs/" + std::string(page) +
                            " beside the assets in " + world().assetDir());
        return;
    }
    world().openUrl(url);
}

void Website::Developer() {
    openPage(kDeveloperPage);
}
void Website::Composer() {
    openPage(kComposerPage);
}
void Website::Artist() {
    openPage(kArtistPage);
}
void Website::Font() {
    world().openUrl(kFontUrl);
}

void Website::reflect(td::TypeBuilder<Website>& t) {
    t.method("Developer", &Website::Developer)
        .method("Composer", &Website::Composer)
        .method("Artist", &Website::Artist)
        .method("Font", &Website::Font);
}
