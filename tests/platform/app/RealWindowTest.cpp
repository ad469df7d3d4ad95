// The game in a real X window, as a player runs it: Debian's Xvfb is the display, xdotool
// presses keys and the mouse through the X server, xwd grabs the window's picture. Skipped
// (with the reason) only where Xvfb cannot start.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Log.h"
#include "platform/store/SqliteStore.h"
#include "support/Process.h"

#ifdef TD_TEST_X11
#include <X11/Xlib.h>
#endif

namespace {

using namespace std::chrono_literals;
using testsupport::TempDir;

// A file that is missing or cannot be opened reads as an empty string, with no error raised. The
// polling below depends on that: the exit-status file does not exist until the game ends, and an
// empty result there means "not yet".
std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Returns what the command wrote to standard output. The command's exit status is dropped and a
// failed popen gives an empty string, so callers judge success by the text they get back.
std::string shell(const std::string& cmd) {
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p))
            out += buf;
        pclose(p);
    }
    return out;
}

// Polls with a 50 ms pause between tries and stops at the first success. The last call after the
// deadline catches a condition that became true during the final sleep, and it means a limit of
// zero still tests once. The limit is not exact: a slow `ok`, such as one that grabs pictures, can
// run past it.
bool waitFor(const std::function<bool()>& ok, std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        if (ok())
            return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

/// A window picture read from xwd's file: its size and pixels as 32-bit values.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // An estimate for telling a drawn screen from a flat one. It samples one pixel in seven and
    // keeps the top four bits of each channel, so 0x123456 counts as 0x103050 and near-equal
    // shades fall together.
    int distinctColours() const {
        std::set<uint32_t> seen;
        for (size_t i = 0; i < pixels.size(); i += 7)
            seen.insert(pixels[i] & 0xF0F0F0u);
        return static_cast<int>(seen.size());
    }
};

// Reads four bytes, most significant first; the caller must make sure that `at + 3` is inside the
// string. The cast through unsigned char matters where char is signed: a byte of 0xFF would
// otherwise widen to 0xFFFFFFFF and spoil the other three.
uint32_t be32(const std::string& s, size_t at) {
    auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Decodes a 32-bits-per-pixel xwd dump. The header is 25 big-endian words, hence the 100-byte
// minimum, and the offsets below pick fields out of it. On false, `out` is left as it was.
bool readXwd(const std::string& data, Picture& out) {
    if (data.size() < 100)
        return false;
    uint32_t headerSize = be32(data, 0), width = be32(data, 16), height = be32(data, 20);
    uint32_t byteOrder = be32(data, 28), bpp = be32(data, 44), bytesPerLine = be32(data, 48);
    uint32_t ncolors = be32(data, 76);
    // The pixels follow the header, whose stated size includes the window's name, and a colour
    // table of 12 bytes an entry. A header of 107 bytes with 256 colours puts the first pixel at
    // 107 + 3072 = 3179.
    size_t at = headerSize + static_cast<size_t>(ncolors) * 12;
    if (bpp != 32 || data.size() < at + static_cast<size_t>(bytesPerLine) * height)
        return false;
    out.width = static_cast<int>(width);
    out.height = static_cast<int>(height);
    out.pixels.resize(static_cast<size_t>(width) * height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are stepped by the file's own line length and not by width * 4, because a line
            // may carry padding.
            size_t p = at + y * static_cast<size_t>(bytesPerLine) + static_cast<size_t>(x) * 4;
            // A nonzero byte order means most significant byte first, which be32 reads directly.
            // Otherwise the bytes are swapped: 33 22 11 00 in the file reads as 0x33221100 and
            // becomes 0x00112233.
            uint32_t v = byteOrder ? be32(data, p)
                                   : (be32(data, p) >> 24 | (be32(data, p) >> 8 & 0xFF00) |
                                      (be32(data, p) << 8 & 0xFF0000) | be32(data, p) << 24);
            // The top byte holds no colour at this depth, so it is cleared to keep it out of
            // picture comparisons.
            out.pixels[y * static_cast<size_t>(width) + x] = v & 0xFFFFFFu;
        }
    return true;
}

/// One Xvfb display and one game on it.
class RealWindow : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, while TearDown still runs and finds both
    // pids at 0.
    void SetUp() override {
        // `command -v` prints one line for each tool it finds, so a count of 3 means that none is
        // missing.
        if (shell("for t in Xvfb xdotool xwd; do command -v $t; done | wc -l").find('3') ==
            std::string::npos)
            GTEST_SKIP()
                << "Xvfb, xdotool or xwd is not installed (bash tools/td.sh test installs them)";
        std::string fdFile = dir.file("display", "");
        // With -displayfd the server picks a free display number itself and writes it to
        // descriptor 3, which the shell sends to a file. Tests running in parallel therefore need
        // not agree on numbers. The trailing & lets system() return while the server keeps
        // running, and $! records its pid.
        std::system(("Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>" + fdFile + " >" +
                     dir.file("xvfb.log", "") + " 2>&1 & echo $! >" + dir.file("xvfb.pid", ""))
                        .c_str());
        xvfbPid = std::atoi(readFile(dir.path.string() + "/xvfb.pid").c_str());
        // The newline marks the number as complete; without waiting for it, display 12 could be
        // read as 1.
        if (!waitFor([&] { return readFile(fdFile).find('\n') != std::string::npos; }, 5s))
            GTEST_SKIP() << "Xvfb did not start: " << readFile(dir.path.string() + "/xvfb.log");
        display = ":" + std::to_string(std::atoi(readFile(fdFile).c_str()));
    }
    void TearDown() override {
        // The pid must be above 0, because `kill 0` would signal the whole process group, this
        // test included.
        if (gamePid > 0)
            std::system(("kill " + std::to_string(gamePid) + " 2>/dev/null").c_str());
        if (xvfbPid > 0)
            std::system(("kill " + std::to_string(xvfbPid) + " 2>/dev/null").c_str());
    }

    // The assignment reaches just the first command of a pipeline, so the X client must come first
    // in `cmd`.
    std::string x(const std::string& cmd) { return shell("DISPLAY=" + display + " " + cmd); }

    /// Starts the game with "diamonds" at 3, waits for its window.
    void startGame() {
        std::string data = (dir.path / "data").string();
        std::filesystem::create_directories(data);
        {
            // This block closes the test's store before the game opens the same database. The
            // starting value of 3 is what makes the 2 expected by the quitting tests meaningful.
            td::Log log;
            log.setEchoToStderr(false);
            td::SqliteStore store(data + "/settings.db", log);
            store.setInt("diamonds", 3);
            store.flush();
        }
        logFile = dir.path.string() + "/game.log";
        rcFile = dir.path.string() + "/game.rc";
        // The subshell writes the game's exit status to game.rc after the game ends, so that file
        // doubles as the sign that it has exited. Both output streams go to game.log, which log()
        // reads.
        std::system(("(DISPLAY=" + display +
                     " SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy TRAPDASH_ADS=nofill " TD_BINARY
                     " --data-dir " +
                     data + " >" + logFile + " 2>&1; echo $? >" + rcFile + ") & echo $! >" +
                     dir.path.string() + "/game.pid")
                        .c_str());
        ASSERT_TRUE(waitFor(
            [&] {
                window = x("xdotool search --name '^Trap Dash$' 2>/dev/null | head -1");
                // The id is pasted into the middle of later shell commands, where a trailing
                // newline would cut the command in two.
                while (!window.empty() && (window.back() == '\n'))
                    window.pop_back();
                return !window.empty();
            },
            // A sanitizer build among fifteen parallel tests can take this long to open.
            30s))
            << readFile(logFile);
        gamePid = std::atoi(readFile(dir.path.string() + "/game.pid").c_str());
        std::this_thread::sleep_for(1500ms); // the menu's first frames
    }
    // A failed grab records a test failure and returns an empty 0x0 picture. That holds inside
    // waitFor too: a later good grab does not undo the failure.
    Picture grab() {
        std::string file = dir.path.string() + "/shot.xwd";
        x("xwd -silent -id " + window + " >" + file);
        Picture p;
        EXPECT_TRUE(readXwd(readFile(file), p)) << "xwd gave no picture";
        return p;
    }
    /// A key through the X server to the window under the pointer, as a keyboard would.
    void key(const std::string& k) {
        x("xdotool mousemove --window " + window + " 640 700 key " + k);
        std::this_thread::sleep_for(400ms);
    }
    void startRun() {
        // PLAY, in the home window's left column.
        x("xdotool mousemove --window " + window + " 265 432 click 1");
        // The logged end of the banner ad is taken as the sign that the click on PLAY took effect.
        ASSERT_TRUE(
            waitFor([&] { return log().find("Destroying banner ad.") != std::string::npos; }, 15s))
            << log();
        std::this_thread::sleep_for(500ms);
        // Spends a double-coins power: "diamonds" goes to 2, written but not flushed. A busy
        // machine draws slowly, so the key is pressed a few times; once the power runs, its
        // cooldown ignores the later presses.
        for (int i = 0; i < 4; ++i) {
            key("3");
            std::this_thread::sleep_for(900ms);
        }
    }
    std::string log() { return readFile(logFile); }
    // The file may exist for a moment before the status is written into it; being empty, it still
    // counts as running.
    bool exited() { return !readFile(rcFile).empty(); }
    // Meaningful only after exited() is true: before that the empty text converts to 0, which
    // looks like success.
    int exitStatus() { return std::atoi(readFile(rcFile).c_str()); }
    // Reads the value from disk through a new store, once the game has exited. The default of -1
    // tells a missing key from a real count.
    int storedDiamonds() {
        td::Log l;
        l.setEchoToStderr(false);
        td::SqliteStore store((dir.path / "data/settings.db").string(), l);
        return store.getInt("diamonds", -1);
    }

    TempDir dir{"real-window"};
    std::string display, window, logFile, rcFile;
    // 0 means there is no process to stop.
    int xvfbPid = 0, gamePid = 0;
};

TEST_F(RealWindow, TitleRunJumpPauseAndFullscreenWorkAsAPlayerUsesThem) {
    startGame();
    Picture title;
    // The title may take several frames to appear, so grabs repeat until one has more than 40
    // coarse colours. `title` is declared outside the lambda so that the size checks below use
    // that last picture.
    EXPECT_TRUE(waitFor(
        [&] {
            title = grab();
            return title.distinctColours() > 40;
        },
        20s))
        << "the title screen looks flat";
    EXPECT_EQ(title.width, 1280);
    EXPECT_EQ(title.height, 720);

    startRun();
    key("space");
    EXPECT_FALSE(exited()) << log();
    // Running: the picture moves.
    Picture b;
    // Compares two grabs 200 ms apart. The second stays in `b` as the last running picture, for
    // comparison with the paused one.
    EXPECT_TRUE(waitFor(
        [&] {
            Picture a = grab();
            std::this_thread::sleep_for(200ms);
            b = grab();
            return a.pixels != b.pixels;
        },
        10s));

    // Paused: two pictures in a row are the same (the machine may be busy: wait for it).
    key("Escape");
    Picture p1;
    EXPECT_TRUE(waitFor(
        [&] {
            p1 = grab();
            std::this_thread::sleep_for(400ms);
            return p1.pixels == grab().pixels;
        },
        10s))
        << "paused: nothing moves";
    // The still picture must also differ from the last running one, so a display stuck since
    // before the key press does not pass as a pause.
    EXPECT_NE(p1.pixels, b.pixels);
    key("Escape");
    EXPECT_TRUE(waitFor(
        [&] {
            Picture r1 = grab();
            std::this_thread::sleep_for(200ms);
            return r1.pixels != grab().pixels;
        },
        10s))
        << "resumed: the run moves again";

    // The log line for fullscreen is awaited before F11 is pressed again, so the two switches
    // cannot run together.
    key("F11");
    EXPECT_TRUE(waitFor([&] { return log().find("window: fullscreen") != std::string::npos; }, 10s))
        << log();
    key("F11");
    EXPECT_TRUE(waitFor([&] { return log().find("window: windowed") != std::string::npos; }, 10s))
        << log();
    EXPECT_FALSE(exited());
}

#ifdef TD_TEST_X11
TEST_F(RealWindow, ClosingTheWindowQuitsCleanlyAndSaves) {
    startGame();
    startRun();
    // What a window manager sends for the close button.
    Display* d = XOpenDisplay(display.c_str());
    ASSERT_NE(d, nullptr);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = static_cast<Window>(std::stoul(window));
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 selects the `data.l` array: the first entry names the protocol, the second is its
    // timestamp.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, which is the
    // game.
    XSendEvent(d, ev.xclient.window, False, NoEventMask, &ev);
    XFlush(d);
    XCloseDisplay(d);
    ASSERT_TRUE(waitFor([&] { return exited(); }, 30s)) << log();
    EXPECT_EQ(exitStatus(), 0) << log();
    // The run spent one of the 3 diamonds without a flush, so reading 2 shows that quitting wrote
    // the pending change.
    EXPECT_EQ(storedDiamonds(), 2);
}
#endif

TEST_F(RealWindow, AWindowDestroyedFromOutsideSavesAndExitsCleanly) {
    startGame();
    startRun();
    // Unlike the close button, this destroys the window without asking the game first, so no
    // WM_DELETE_WINDOW message precedes it.
    x("xdotool windowclose " + window);
    ASSERT_TRUE(waitFor([&] { return exited(); }, 30s)) << log();
    EXPECT_EQ(exitStatus(), 0) << log();
    EXPECT_EQ(storedDiamonds(), 2) << log();
}

TEST_F(RealWindow, ADisplayThatGoesAwaySavesAndExitsCleanly) {
    startGame();
    startRun();
    std::system(("kill " + std::to_string(xvfbPid)).c_str());
    // The server has already been told to stop. Clearing the pid keeps TearDown from signalling a
    // number that the system may have given to another process.
    xvfbPid = 0;
    ASSERT_TRUE(waitFor([&] { return exited(); }, 30s)) << log();
    EXPECT_EQ(exitStatus(), 0) << log();
    EXPECT_EQ(storedDiamonds(), 2) << log();
    EXPECT_NE(log().find("display connection was lost; progress saved"), std::string::npos)
        << log();
}

} // namespace
