/*
 * Finds the renderer once, then sets the texture's v offset from the game clock in each update.
 */
#include "Scripts/Traps/MoveTextures.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void MoveTextures::start() {
    rend = getComponent<td::MeshRenderer>();
}

void MoveTextures::update() {
    // The offset is computed afresh, not accumulated: at 30 seconds and speed 0.1 it is 3.
    if (td::MeshRenderer* r = rend.get())
        r->material().setTextureOffset("_MainTex",
                                       {0, static_cast<float>(world().time().time * scrollSpeed)});
}

void MoveTextures::reflect(td::TypeBuilder<MoveTextures>& t) {
    t.field("scrollSpeed", &MoveTextures::scrollSpeed).field("rend", &MoveTextures::rend);
}
