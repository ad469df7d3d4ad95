/*
 * Checks a laser gate that switches its beam on and off by a countdown shown on a label, and the
 * harm the beam does to a player. gateScene() builds the gate with the two phase lengths a test
 * asks for, and GateWorld reads the label and the beam back. The tests follow the sequence frame
 * by frame, pause it, give it phases of zero length, and place the player in the beam. The number
 * formatting is tested apart, without a world.
 */
#include <string>
#include <vector>

#include "Scripts/GameWorld.h"
#include "Scripts/Health.h"
#include "Scripts/Traps/Laser.h"
#include "Scripts/Traps/LaserControl.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Text.h"

using namespace gametest;

namespace {

// The first length goes to tiempoEncendido, the countdown that runs while the beam is off, and the
// second to tiempoRecarga, which runs while it is on. Swapping them would turn every timing below
// around. The optional player stands inside the beam's box, so it is hit without moving.
std::string gateScene(float off, float on, bool withPlayer = false) {
    std::string player = withPlayer ? R"(
      {"name": "Vars", "components": [{"type": "varValues"}]},
      {"name": "Player", "tag": "Player", "position": [0, 0.5, 0], "components": [
        {"type": "Rigidbody", "useGravity": false}, {"type": "BoxCollider"},
        {"type": "Health", "VarsValues": "Vars"}]},)"
                                    : "";
    return R"({"entities": [)" + player + R"(
      {"name": "Label", "components": [{"type": "Text"}]},
      {"name": "Beam", "active": false, "components": [
        {"type": "BoxCollider", "isTrigger": true, "size": [0.2, 2, 6]}, {"type": "Laser"}]},
      {"name": "Gate", "components": [{"type": "LaserControl", "tiempoEncendido": )" +
           std::to_string(off) + R"(, "tiempoRecarga": )" + std::to_string(on) +
           R"(, "textoTiempo": "Label", "laser": "Beam"}]}]})";
}

class GateWorld : public GameWorld {
public:
    td::Text& label() { return get<td::Text>("Label"); }
    LaserControl& gate() { return get<LaserControl>("Gate"); }
    bool beamOn() { return at("Beam").activeSelf(); }
};

using LaserGate = Fixture<GateWorld>;

struct Shown {
    std::string text;
    bool red;
    bool beam;
};

} // namespace

TEST_F(LaserGate, CountsDownRedWhileOffAndWhiteWhileOnThenStartsAgain) {
    load(gateScene(5, 10));
    std::vector<Shown> shown;
    for (int i = 0; i < 60 * 32; ++i) {
        frames(1);
        const td::Text& t = label();
        // Frames that repeat the last text and beam state are dropped, so an index is a place in
        // the sequence, not a time. One cycle takes 5 + 10 = 15 s, so 32 s covers two.
        if (shown.empty() || shown.back().text != t.text || shown.back().beam != beamOn())
            shown.push_back({t.text, t.color.g == 0 && t.color.b == 0, beamOn()});
    }
    // Off: 5.0, 4.9 ... 0.1, 0.0 in red (51 values); on: 10.0 ... 0.1 in white (100 values).
    ASSERT_GE(shown.size(), 152u);
    // Entries 0 to 50 are the red phase, 51 to 150 the white one, and 151 opens the next cycle.
    // White ends at 0.1, because the label goes straight on to 5.0.
    EXPECT_EQ(shown[0].text, "5.0");
    EXPECT_TRUE(shown[0].red);
    EXPECT_FALSE(shown[0].beam);
    EXPECT_EQ(shown[1].text, "4.9");
    EXPECT_EQ(shown[50].text, "0.0");
    EXPECT_TRUE(shown[50].red);
    EXPECT_EQ(shown[51].text, "10.0");
    EXPECT_FALSE(shown[51].red);
    EXPECT_TRUE(shown[51].beam) << "the beam comes on as the white countdown starts";
    EXPECT_EQ(shown[150].text, "0.1");
    EXPECT_TRUE(shown[150].beam);
    EXPECT_EQ(shown[151].text, "5.0");
    EXPECT_TRUE(shown[151].red);
    EXPECT_FALSE(shown[151].beam);
    for (size_t i = 1; i < 151; ++i)
        EXPECT_EQ(shown[i].red, i <= 50) << i;
}

TEST_F(LaserGate, TheCountdownStandsStillWhilePaused) {
    load(gateScene(5, 10));
    // Only 1.05 + 4.1 = 5.15 s of running time count towards the 5 s off phase; the 3 s at time
    // scale 0 must add nothing.
    seconds(1.05);
    std::string before = label().text;
    w.setTimeScale(0);
    seconds(3);
    EXPECT_EQ(label().text, before);
    EXPECT_FALSE(beamOn());
    w.setTimeScale(1);
    seconds(4.1);
    EXPECT_TRUE(beamOn());
}

TEST(LaserLabel, WritesOneDecimalWithTheSeparatorAsked) {
    char buf[24];
    struct Case {
        float value;
        char sep;
        const char* text;
    } cases[] = {{4.9f, '.', "4.9"},
                 {4.9f, ',', "4,9"},
                 {10, '.', "10.0"},
                 {1e-7f, ',', "0,0"},
                 {0.099999f, '.', "0.1"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The returned length marks the end of the text in buf. Values are rounded, not cut:
        // 0.099999 gives 0.1, and 1e-7 gives a plain zero without an exponent.
        int n = formatTenths(c.value, c.sep, buf);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.text);
    }
    // The game runs in the C locale unless told otherwise.
    EXPECT_EQ(localeDecimalSeparator(), '.');
}

TEST_F(LaserGate, HurtsOnceWhenTheBeamComesOnAroundThePlayerAndAtEachNewEntry) {
    withPhysics();
    load(gateScene(1, 3, true));
    Health& hp = get<Health>("Player");
    // The beam is on from 1 s to 4 s. The checks fall at 0.9, 1.2 and 2.7 s, and the player is
    // back inside by 3.1 s, so the second hit can only come from the new entry.
    seconds(0.9);
    EXPECT_EQ(hp.currentHealth, 3) << "the beam is still off";
    seconds(0.3);
    ASSERT_TRUE(beamOn());
    EXPECT_EQ(hp.currentHealth, 2) << "switching on around the player counts as an entry";
    seconds(1.5);
    EXPECT_EQ(hp.currentHealth, 2) << "staying in the beam does no more";
    // Out of the beam and back in while it is on: a new entry.
    at("Player").transform().setPosition({5, 0.5f, 0});
    seconds(0.2);
    at("Player").transform().setPosition({0, 0.5f, 0});
    seconds(0.2);
    EXPECT_EQ(hp.currentHealth, 1);
}

TEST_F(LaserGate, BothPhasesAtZeroSwitchOncePerFrameWithOneErrorAndTheGameGoesOn) {
    // Capturing starts before the load, so an error logged while loading would be counted too.
    td::LogCapture log(w.log());
    load(gateScene(0, -1));
    bool last = beamOn();
    int switches = 0;
    for (int i = 0; i < 30; ++i) {
        frames(1);
        switches += beamOn() != last;
        last = beamOn();
    }
    // Up to two of the 30 frames may pass without a switch. A gate that kept switching until some
    // time was left would never finish the frame, as neither phase has any.
    EXPECT_GE(switches, 28);
    int errors = 0;
    for (auto& line : log.lines())
        if (line.level == td::LogLevel::Error) {
            ++errors;
            EXPECT_NE(line.text.find("'Gate'"), std::string::npos) << line.text;
        }
    EXPECT_EQ(errors, 1);
    // One phase at zero is simply skipped: the other one sets the pace.
    GateWorld g;
    g.load(gateScene(0, 2));
    g.frames(1);
    EXPECT_TRUE(g.beamOn()) << "no off phase: on at once";
    EXPECT_EQ(g.label().text, "2.0");
}
