/*
 * Turns the command line into an AppOptions and holds the help text. parseOptions walks the
 * arguments from left to right, and each option that needs a value takes the next argument with
 * it. The first argument it can't use ends the walk with a one-line error; fields filled before
 * that stay set, so `out` is only meaningful on success. A repeated option overwrites its earlier
 * value. The helpers report failure as false and leave the wording to parseOptions, which knows
 * the option's name.
 */
#include "platform/app/Options.h"

#include <charconv>
#include <cmath>

#include "platform/ads/HouseAds.h"

namespace td {

namespace {

// Numbers on the command line are plain decimal: no sign for whole numbers, no spaces, no
// trailing characters; anything that does not fit its type is refused, never wrapped.
bool parseU64(const std::string& s, uint64_t& v) {
    // from_chars stops at the first character that doesn't belong, so comparing `p` with the end
    // is what refuses "12abc".
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

// Exponents such as "1e3" are accepted. from_chars also reads "inf" and "nan", which the isfinite
// test turns away; it comes last, so `v` is looked at only after a successful parse.
bool parseDouble(const std::string& s, double& v) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size() && !s.empty() && std::isfinite(v);
}

// A headless run without a scenario plays at most a day of game time, like a scenario.
constexpr double kMaxSeconds = 24 * 3600.0;

// Splits at the first 'x': "1280x720" gives 1280 and 720, while "1280x720x2" fails because "720x2"
// is not a number. `w` and `h` are written only when both halves pass.
bool parseSize(const std::string& s, int& w, int& h) {
    auto x = s.find('x');
    uint64_t a, b;
    if (x == std::string::npos || !parseU64(s.substr(0, x), a) || !parseU64(s.substr(x + 1), b))
        return false;
    // The range is checked on the 64-bit values, so the casts to int below cannot lose anything.
    if (a < 64 || b < 64 || a > 16384 || b > 16384)
        return false;
    w = static_cast<int>(a);
    h = static_cast<int>(b);
    return true;
}

} // namespace

bool sceneIndexArg(const std::string& arg, int& index) {
    // A number too large for int gives an error code, not a wrapped index. The test for '-' is
    // needed because from_chars accepts a minus sign for a signed type.
    auto [p, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), index);
    return !arg.empty() && arg[0] != '-' && ec == std::errc() && p == arg.data() + arg.size();
}

std::string usageText() {
    return "Usage: trapdash [options]\n"
           "\n"
           "Plays Trap Dash in a window, or offscreen with --headless (also when there is no "
           "display).\n"
           "\n"
           "Options:\n"
           "  --help               show this text and exit\n"
           "  --headless           run offscreen at a fixed 1/60 s frame step\n"
           "  --scene INDEX|NAME   start in this scene (build index or name; default 0)\n"
           "  --seed N             seed the random numbers (default: from the clock)\n"
           "  --seconds N          how many seconds of game time a headless run plays (default "
           "60)\n"
           "  --scenario FILE      play a scenario file headless and print JSON lines\n"
           "  --screenshot FILE    save the last frame as a PNG file\n"
           "  --data-dir DIR       where the settings store lives (also TRAPDASH_DATA_DIR)\n"
           "  --asset-dir DIR      where the game's assets are (default: next to the executable)\n"
           "  --touch              steer with touches (and the mouse as a touch) on desktop\n"
           "  --size WxH           window or offscreen size (default 1280x720)\n"
           "  --no-render          headless without drawing (simulation only)\n"
           "  --ads SWITCH         how the offline advert network answers: fill, nofill, "
           "failopen,\n"
           "                       frames=N, close=S, comma separated (also TRAPDASH_ADS)\n";
}

std::optional<std::string> parseOptions(const std::vector<std::string>& args, AppOptions& out) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` onto the value, so the loop's own increment then passes it. A leading dash
        // doesn't matter: "--seconds -5" reaches the range check and is reported with its value.
        // At the end of the list `v` stays empty.
        auto value = [&](std::string& v) -> bool {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            out.help = true;
        } else if (a == "--headless") {
            out.headless = true;
        } else if (a == "--touch") {
            out.touch = true;
        } else if (a == "--no-render") {
            out.noRender = true;
        } else if (a == "--scene") {
            if (!value(v) || v.empty())
                return "--scene needs a build index or a scene name";
            int index;
            // Digits alone always mean an index, so "99999999999" is refused here and not kept as
            // a scene name. Text with another character in it, such as "level2", is kept as a
            // name.
            if (v.find_first_not_of("0123456789") == std::string::npos && !sceneIndexArg(v, index))
                return "--scene: build index '" + v + "' is out of range";
            out.scene = v;
        } else if (a == "--seed") {
            uint64_t s;
            if (!value(v) || !parseU64(v, s))
                return "--seed needs a whole number from 0 to 18446744073709551615, not '" + v +
                       "'";
            out.seed = s;
        } else if (a == "--seconds") {
            double s;
            // The order matters: `s` has no value until parseDouble succeeds.
            if (!value(v) || !parseDouble(v, s) || s <= 0 || s > kMaxSeconds)
                return "--seconds needs a number above 0 and at most 86400, not '" + v + "'";
            out.seconds = s;
            out.secondsSet = true;
        } else if (a == "--scenario") {
            if (!value(v) || v.empty())
                return "--scenario needs a file";
            out.scenario = v;
        } else if (a == "--screenshot") {
            if (!value(v) || v.empty())
                return "--screenshot needs a file";
            out.screenshot = v;
        } else if (a == "--data-dir") {
            if (!value(v) || v.empty())
                return "--data-dir needs a folder";
            out.dataDir = v;
        } else if (a == "--asset-dir") {
            if (!value(v) || v.empty())
                return "--asset-dir needs a folder";
            out.assetDir = v;
        } else if (a == "--size") {
            if (!value(v) || !parseSize(v, out.width, out.height))
                return "--size needs WIDTHxHEIGHT (64 to 16384 each), not '" + v + "'";
        } else if (a == "--ads") {
            // Only a trial parse: `check` is thrown away and the text itself is stored, so a bad
            // switch is reported at the command line.
            HouseAdOptions check;
            std::string error;
            if (!value(v))
                return "--ads needs a switch (fill, nofill, failopen, frames=N, close=S)";
            if (!parseHouseAdSwitch(v, check, error))
                return "--ads: " + error;
            out.ads = v;
        } else {
            return "unknown argument '" + a + "' (see --help)";
        }
    }
    return std::nullopt;
}

} // namespace td
