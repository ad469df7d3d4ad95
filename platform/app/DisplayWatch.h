#pragma once

struct SDL_Window;

namespace td {

class World;

/// On an X11 desktop, keeps the loss of the display from ending the game without saving. Xlib's
/// own answer to a closed connection (the X server went away, or the window was killed from
/// outside) is to print a line and exit at once, and to an error about a window that another
/// program destroyed, the same. With the watch on, a lost connection flushes `world`'s store
/// and exits with status 0; an error about a destroyed window is noted (`windowLost`) so the
/// main loop can quit and save as usual. Does nothing on other video drivers.
/// A destroyed `window` (the game's own) saves and exits with status 0 at once.
void watchDisplay(World& world, SDL_Window* window);
/// Ends the watch (the world is going away).
void unwatchDisplay();
/// True once the window was destroyed from outside.
bool windowLost();

} // namespace td
