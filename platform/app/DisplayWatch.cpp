// Xlib's error handlers are process-wide, so the watch is too: it keeps the one world whose
// store must be flushed. The handlers run on the main thread, inside whatever X call failed.
#include "platform/app/DisplayWatch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <SDL.h>

#include "platform/core/World.h"

// Xlib (through SDL's window information) last: its macros (None, Status ...) would clash
// with names in our headers.
#include <SDL_syswm.h>

#ifdef TD_HAVE_X11
#include <X11/Xlib.h>
#endif

namespace td {

namespace {

World* gWatched = nullptr;
std::atomic<bool> gWindowLost{false};
unsigned long gWindowId = 0;

void saveAndLeave(const char* why) {
    if (gWatched) {
        gWatched->log().error(why);
        gWatched->store().flush();
    }
    std::fflush(nullptr);
    std::_Exit(0);
}

#ifdef TD_HAVE_X11
int onXError(Display*, XErrorEvent* e) {
    // Our own window is no longer there: someone destroyed it. The graphics driver may not
    // survive its next frame on it, so save now and leave. Errors about other resources are
    // not fatal to the game and are ignored.
    if ((e->error_code == BadWindow || e->error_code == BadDrawable) && gWindowId != 0 &&
        e->resourceid == gWindowId) {
        gWindowLost = true;
        saveAndLeave(
            "window: the game window was destroyed from outside; progress saved, quitting");
    }
    return 0;
}

int onXIOError(Display*) {
    // The connection is gone and Xlib will not let the program go on: save, then leave.
    saveAndLeave("window: the display connection was lost; progress saved, quitting");
    return 0;
}
#endif

} // namespace

void watchDisplay(World& world, SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0)
        return;
    gWatched = &world;
#ifdef TD_HAVE_X11
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        gWindowId = info.info.x11.window;
#else
    (void)window;
#endif
#ifdef TD_HAVE_X11
    XSetErrorHandler(onXError);
    XSetIOErrorHandler(onXIOError);
#endif
}

void unwatchDisplay() {
    gWatched = nullptr;
}

bool windowLost() {
    return gWindowLost;
}

} // namespace td
