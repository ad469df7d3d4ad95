#include "Scripts/OrientacionJuego.h"

#include "platform/core/World.h"

void OrientacionJuego::start() {
    // A phone turns the screen for us; on a desktop the renderer keeps a landscape picture in
    // whatever shape the window has.
    world().platform().orientation = kOrientation;
}
