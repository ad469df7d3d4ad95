/*
 * Writes baked data files into temporary folders and checks what reading, fetching and mip
 * building make of them. The read test damages copies of one good file and compares the exact
 * reason given for refusing them, first with plain reads and then with the same paths read ahead.
 * The fetch tests count calls to a make callback, which shows whether the data came from a file or
 * was made afresh. The long fetch test is one running story: its steps rely on the files and the
 * count left by the steps before them.
 */
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Baked.h"
#include "support/Process.h"

using namespace td;
namespace fs = std::filesystem;

namespace {

// Values wrap modulo 256, so pattern(1000, 3) starts 3, 34, 65. Seeds that differ modulo 256 give
// arrays that differ at every index, which lets a test tell which source its bytes came from.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 31 + seed);
    return v;
}

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened gives an empty
// string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}
void spit(const fs::path& p, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the whole file is written out
    // before a later read opens it.
    std::ofstream(p, std::ios::binary) << bytes;
}

} // namespace

TEST(BakedFiles, ReadRefusesEveryDamagedOrForeignFileAndNamesWhy) {
    testsupport::TempDir dir("baked");
    const uint64_t key = baked::key("test data v1");
    const std::vector<uint8_t> data = pattern(1000, 3);
    const fs::path good = dir.path / "good.bin";
    std::string error;
    ASSERT_TRUE(baked::write(good.string(), key, data, error)) << error;
    const std::string bytes = slurp(good);

    std::vector<uint8_t> out;
    std::string why;
    ASSERT_TRUE(baked::read(good.string(), key, data.size(), out, why)) << why;
    EXPECT_EQ(out, data);
    // Cleared so that the next comparison cannot pass on bytes left by the first read.
    out.clear();
    ASSERT_TRUE(baked::read(good.string(), key, baked::kAnySize, out, why)) << why;
    EXPECT_EQ(out, data);

    std::string flipped = bytes;
    // The payload alone is 1000 bytes, so the middle of the file lies inside it. Magic, key and
    // length stay right, which leaves the checksum as the only thing to catch the changed bit.
    flipped[bytes.size() / 2] ^= 0x10;
    std::string badMagic = bytes;
    badMagic[0] = 'X';
    // A header claiming a terabyte: refused before anything is allocated for it.
    std::string huge = bytes;
    const uint64_t terabyte = uint64_t{1} << 40;
    // The payload length sits at byte 16 of the header. Read with kAnySize, there is no expected
    // size to contradict the claim, so the file's real length has to.
    std::memcpy(huge.data() + 16, &terabyte, sizeof terabyte);
    // The name is both the trace label and the file's stem. The key and size are what the reader
    // asks for, so "other key" and "other size" use undamaged bytes with a different request: 1004
    // bytes wanted where the file holds 1000.
    struct Case {
        const char* name;
        std::string content; // empty name: no file at all
        uint64_t key;
        size_t size;
        const char* why;
    } cases[] = {
        {"missing", "", key, data.size(), "missing"},
        {"empty", "", key, data.size(), "cut short"},
        {"header cut", bytes.substr(0, 20), key, data.size(), "cut short"},
        {"payload cut", bytes.substr(0, bytes.size() - 1), key, data.size(), "cut short"},
        {"trailing bytes", bytes + "x", key, data.size(), "longer than its header says"},
        {"foreign file", std::string(2000, 'a'), key, data.size(), "not a baked data file"},
        {"bad magic", badMagic, key, data.size(), "not a baked data file"},
        {"other key", bytes, baked::key("test data v2"), data.size(), "made for other inputs"},
        {"other size", bytes, key, data.size() + 4, "made for other inputs"},
        {"flipped byte", flipped, key, data.size(), "damaged (checksum)"},
        {"any size, claims a terabyte", huge, key, baked::kAnySize, "cut short"},
        {"any size, payload cut", bytes.substr(0, bytes.size() - 1), key, baked::kAnySize,
         "cut short"},
        {"any size, trailing bytes", bytes + "x", key, baked::kAnySize,
         "longer than its header says"},
        {"any size, flipped byte", flipped, key, baked::kAnySize, "damaged (checksum)"},
    };
    // The good file comes first, so the file of cases[i] is paths[i + 1].
    std::vector<std::string> paths{good.string()};
    for (const Case& c : cases) {
        fs::path p = dir.path / (std::string(c.name) + ".bin");
        if (std::string(c.name) != "missing")
            spit(p, c.content);
        paths.push_back(p.string());
    }
    // Files read ahead on the start-up thread are judged exactly as files read when asked for.
    for (bool ahead : {false, true}) {
        SCOPED_TRACE(ahead ? "read ahead" : "read when asked");
        // Lives for one pass of the loop. The read calls below are the same in both passes and are
        // not handed this object.
        std::unique_ptr<baked::Prefetch> prefetch;
        if (ahead)
            prefetch = std::make_unique<baked::Prefetch>(paths);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            // Starts from a filled output and an empty reason, so a reason left by the case before
            // cannot pass for this one.
            out.assign(3, 7);
            why.clear();
            EXPECT_FALSE(baked::read(paths[i + 1], c.key, c.size, out, why));
            EXPECT_EQ(why, c.why);
        }
        out.clear();
        ASSERT_TRUE(baked::read(good.string(), key, data.size(), out, why)) << why;
        EXPECT_EQ(out, data);
        // Taken once; asking again reads the file.
        out.clear();
        ASSERT_TRUE(baked::read(good.string(), key, data.size(), out, why)) << why;
        EXPECT_EQ(out, data);
    }
}

TEST(BakedFiles, FetchPrefersTheShippedFileThenTheCacheAndRemakesWhatIsBad) {
    testsupport::TempDir dir("baked");
    BakedPlaces places{(dir.path / "shipped").string(), (dir.path / "cache").string()};
    const uint64_t key = baked::key("fetch test");
    const std::vector<uint8_t> data = pattern(4096, 9);
    int made = 0;
    // Counts its calls across the whole test, so an unchanged count after a fetch proves that a
    // file served the data.
    auto make = [&](std::vector<uint8_t>& v) {
        ++made;
        v = data;
    };
    std::vector<uint8_t> out;
    std::string note;

    // Nothing anywhere: made, kept in the cache, nothing worth a log line.
    baked::fetch(places, "x.bin", key, data.size(), out, make, note);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(out, data);
    EXPECT_EQ(note, "");
    EXPECT_TRUE(fs::exists(dir.path / "cache/x.bin"));
    EXPECT_FALSE(fs::exists(dir.path / "shipped")) << "the shipped folder is never written";

    // Second start: from the cache.
    out.clear();
    baked::fetch(places, "x.bin", key, data.size(), out, make, note);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(out, data);

    // A truncated cache file is noticed, remade and replaced, and the log hears of it.
    fs::resize_file(dir.path / "cache/x.bin", 100);
    out.clear();
    baked::fetch(places, "x.bin", key, data.size(), out, make, note);
    EXPECT_EQ(made, 2);
    EXPECT_EQ(out, data);
    EXPECT_NE(note.find("cut short"), std::string::npos) << note;
    std::string why;
    // Reading the cache file directly shows that the remade data was also stored, which the
    // fetched bytes alone would not.
    EXPECT_TRUE(baked::read((dir.path / "cache/x.bin").string(), key, data.size(), out, why));

    // A good shipped file wins over the cache; a shipped file for other inputs is passed over.
    std::string error;
    // Seed 77 instead of 9 makes this differ from the cached data at every byte, so the output
    // shows which file won.
    const std::vector<uint8_t> shipped = pattern(4096, 77);
    ASSERT_TRUE(baked::write((dir.path / "shipped/x.bin").string(), key, shipped, error));
    baked::fetch(places, "x.bin", key, data.size(), out, make, note);
    EXPECT_EQ(out, shipped);
    ASSERT_TRUE(
        baked::write((dir.path / "shipped/x.bin").string(), baked::key("old"), shipped, error));
    // The shipped file's key no longer matches, so the intact cache file serves and the count
    // stays at 2.
    baked::fetch(places, "x.bin", key, data.size(), out, make, note);
    EXPECT_EQ(out, data);
    EXPECT_EQ(made, 2);

    // No cache folder at all: made every time, nothing written.
    testsupport::TempDir bare("baked");
    // The output already holds this same data from the call before, so it is the count of 3 that
    // shows a fresh make.
    baked::fetch({"", ""}, "x.bin", key, data.size(), out, make, note);
    EXPECT_EQ(made, 3);
    EXPECT_EQ(out, data);
    EXPECT_TRUE(fs::is_empty(bare.path));
}

TEST(BakedFiles, AnUnwritableCacheStillGivesTheDataAndSaysSo) {
    testsupport::TempDir dir("baked");
    // The cache "folder" is a file: nothing can be written under it.
    std::string blocker = dir.file("blocker", "not a folder");
    std::vector<uint8_t> out;
    std::string note;
    // Failing to store the result must not lose it: the caller still gets the made bytes, and the
    // failure is reported only through the note.
    baked::fetch(
        {"", blocker}, "x.bin", baked::key("k"), 64, out,
        [](std::vector<uint8_t>& v) { v = pattern(64, 1); }, note);
    EXPECT_EQ(out, pattern(64, 1));
    EXPECT_NE(note.find("cannot write"), std::string::npos) << note;
}

TEST(BakedFiles, MipChainAveragesEachTwoByTwoBlockDownToOneTexelPerLayer) {
    // Two 4x4 layers: the first a gradient, the second flat.
    std::vector<uint8_t> rgba(size_t{4} * 4 * 4 * 2);
    for (size_t t = 0; t < 16; ++t)
        for (size_t c = 0; c < 4; ++c) {
            // Adding the channel number gives each channel its own mean, so mixed-up channels
            // would show. The largest value is 153, which fits a byte.
            rgba[t * 4 + c] = static_cast<uint8_t>(t * 10 + c);
            // Layer 1 starts at byte 64, after the 16 texels of 4 bytes in layer 0.
            rgba[64 + t * 4 + c] = 200;
        }
    // Grows the array in place. Levels follow one another, and each level holds both layers side
    // by side: 128 bytes, then 32, then 8, which is 168 bytes or 42 texels.
    baked::appendMipChain(4, 2, rgba);
    ASSERT_EQ(rgba.size(), baked::mipChainTexels(4, 2) * 4);
    EXPECT_EQ(baked::mipChainTexels(4, 2), size_t{16 + 4 + 1} * 2);
    // Level 1, layer 0, texel (1, 0): texels 2, 3, 6, 7 of level 0 -> (20+30+60+70)/4 = 45.
    const size_t level1 = size_t{16} * 4 * 2, texel1 = level1 + 4;
    EXPECT_EQ(rgba[texel1 + 0], 45);
    EXPECT_EQ(rgba[texel1 + 3], 48);
    // Level 1 of the flat layer stays flat.
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(rgba[level1 + 16 + i], 200);
    // Level 2: the whole of layer 0 -> mean of 0..150 step 10 = 75; layer 1 flat.
    const size_t level2 = level1 + size_t{4} * 4 * 2;
    // Level 2 starts at byte 160. The four level 1 texels of layer 0 are 25, 45, 105 and 125,
    // whose mean is 75; layer 1 follows 4 bytes later.
    EXPECT_EQ(rgba[level2 + 0], 75);
    EXPECT_EQ(rgba[level2 + 4], 200);
}
