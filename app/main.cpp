/*
 * Starts the platform with the game's hooks, or default ones without a game.
 */
#include "platform/app/App.h"

#ifdef TD_HAS_GAME
#include "Scripts/Game.h"
#endif

int main(int argc, char** argv) {
    td::GameHooks hooks;
#ifdef TD_HAS_GAME
    hooks = game::hooks();
#endif
    return td::runMain(argc, argv, std::move(hooks));
}
