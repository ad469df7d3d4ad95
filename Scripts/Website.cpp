#include "Scripts/Website.h"

#include "platform/core/World.h"

void Website::Developer() {
    world().openUrl(kDeveloperUrl);
}
void Website::Composer() {
    world().openUrl(kComposerUrl);
}
void Website::Artist() {
    world().openUrl(kArtistUrl);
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
