/*
 * Stores generated data in checked files and makes it again when no stored copy fits. `fetch`
 * tries the shipped file, then the cached one, and otherwise calls the maker and writes the cache.
 * A file is a fixed header followed by its payload, and it counts only if the magic, key, sizes
 * and checksum agree. A `Prefetch` may load files on a thread of its own beforehand; `read` finds
 * it through a global pointer and takes the bytes from there instead of the disk. The mip helpers
 * at the end lay out and fill texture levels for such payloads.
 */
#include "platform/core/Baked.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace td::baked {

namespace {

constexpr char kMagic[8] = {'T', 'D', 'B', 'A', 'K', 'E', 'D', '1'};

// Written and read as raw memory, so field order and the machine's byte order are part of the file
// format.
struct Header {
    char magic[8];
    uint64_t key;
    uint64_t size;
    uint64_t checksum;
};
static_assert(sizeof(Header) == 32);

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// `h` is the starting value, so passing one call's result to the next chains several pieces into
// one hash. Eleven bytes are taken as one eight-byte word and three single bytes.
uint64_t hash(const void* data, size_t size, uint64_t h) {
    // FNV-1a over eight bytes at a time: a start checks megabytes with it.
    const auto* p = static_cast<const uint8_t*>(data);
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        h ^= w;
        h *= 0x100000001b3ull;
        // Multiplying carries changes only towards the high bits; this brings them back down so
        // they affect the low ones too.
        h ^= h >> 29;
    }
    for (; i < size; ++i) {
        h ^= p[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

uint64_t key(std::string_view recipe) {
    // The mip code below shapes what is stored too.
    std::string_view own = TD_BAKED_SOURCE;
    // The source text's hash seeds the recipe's, so a change to either gives a new key and older
    // files stop matching.
    return hash(recipe.data(), recipe.size(), hash(own.data(), own.size()));
}

namespace {

// Sets `why` only on failure. `fetch` compares these reasons as text, so the wording for other
// inputs must stay the same in both places.
bool headerFits(const Header& h, uint64_t k, size_t size, std::string& why) {
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
        why = "not a baked data file";
        return false;
    }
    if (h.key != k || (size != kAnySize && h.size != size)) {
        why = "made for other inputs";
        return false;
    }
    return true;
}

} // namespace

/// Files read ahead by a `Prefetch`, waiting for `read` to ask for them.
struct Ahead {
    // `opened` false means the file could not be opened, and `whole` false that its header or
    // payload could not be fully read. The results count only once `done` is set.
    struct Item {
        std::string path;
        bool done = false, taken = false, opened = false, whole = false;
        Header header{};
        std::vector<uint8_t> payload;
        uint64_t checksum = 0;
    };
    // Guards the fields of the items. The list itself does not grow once the reader runs, so
    // references into it stay valid while `take` waits.
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<Item> items;
    std::thread reader;

    // Goes through the items in order and holds the lock only to copy a path out and to put a
    // result in, so `take` is not blocked during disk reads.
    void readAll() {
        for (size_t i = 0;; ++i) {
            std::string path;
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (i == items.size())
                    return;
                path = items[i].path;
            }
            Item got;
            File f(std::fopen(path.c_str(), "rb"));
            if (f) {
                got.opened = true;
                long start = -1, end = -1;
                got.whole = std::fread(&got.header, sizeof got.header, 1, f.get()) == 1 &&
                            (start = std::ftell(f.get())) >= 0 &&
                            std::fseek(f.get(), 0, SEEK_END) == 0 &&
                            (end = std::ftell(f.get())) >= start &&
                            std::fseek(f.get(), start, SEEK_SET) == 0;
                if (got.whole) {
                    // The payload is sized by what the file holds after the header, not by what
                    // the header claims: a 1032-byte file gives 1000 bytes. `readAhead` compares
                    // the two later.
                    got.payload.resize(static_cast<size_t>(end - start));
                    got.whole = got.payload.empty() ||
                                std::fread(got.payload.data(), 1, got.payload.size(), f.get()) ==
                                    got.payload.size();
                    got.checksum = hash(got.payload.data(), got.payload.size());
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            Item& it = items[i];
            it.opened = got.opened;
            it.whole = got.whole;
            it.header = got.header;
            it.payload = std::move(got.payload);
            it.checksum = got.checksum;
            it.done = true;
            // Callers may be waiting for different items, so all are woken and each checks its
            // own.
            ready.notify_all();
        }
    }

    /// The file read ahead for `path`, waiting for the reader to come to it; false when the
    /// file was not asked for ahead or was taken already.
    bool take(const std::string& path, Item& out) {
        std::unique_lock<std::mutex> lock(mutex);
        for (Item& it : items)
            if (it.path == path && !it.taken) {
                // Marked before the wait, which releases the mutex: a second caller for the same
                // path then gets false at once and reads the disk itself. A path listed twice can
                // serve two reads.
                it.taken = true;
                ready.wait(lock, [&] { return it.done; });
                out.opened = it.opened;
                out.whole = it.whole;
                out.header = it.header;
                out.checksum = it.checksum;
                out.payload.swap(it.payload); // the bytes go with the caller
                return true;
            }
        return false;
    }
};

namespace {

// Guards the pointer below and stays held through the whole of `take`, wait included, so a
// `Prefetch` cannot be destroyed under a waiting read. It is locked before the item mutex; the
// reader thread takes only the latter, so it can still finish the item being waited for.
std::mutex gAheadMutex;
Ahead* gAhead = nullptr;

// `found` tells "not read ahead" from "read ahead but unusable". Only the first sends `read` to
// the disk; the second is a final answer with its reason in `why`.
bool readAhead(const std::string& path, uint64_t k, size_t size, std::vector<uint8_t>& out,
               std::string& why, bool& found) {
    Ahead::Item item;
    {
        std::lock_guard<std::mutex> lock(gAheadMutex);
        found = gAhead && gAhead->take(path, item);
    }
    if (!found)
        return false;
    if (!item.opened) {
        why = "missing";
        return false;
    }
    if (!item.whole) {
        why = "cut short";
        return false;
    }
    if (!headerFits(item.header, k, size, why))
        return false;
    // `headerFits` compares the header with the caller's wish, and not even that for `kAnySize`,
    // so the bytes really read are checked here.
    if (item.payload.size() != item.header.size) {
        why = item.payload.size() < item.header.size ? "cut short" : "longer than its header says";
        return false;
    }
    if (item.checksum != item.header.checksum) {
        why = "damaged (checksum)";
        return false;
    }
    out = std::move(item.payload);
    return true;
}

} // namespace

// The list is complete before the thread starts. A later `Prefetch` replaces an earlier one as the
// one that `read` consults.
Prefetch::Prefetch(std::vector<std::string> paths) : ahead_(std::make_unique<Ahead>()) {
    for (std::string& p : paths)
        ahead_->items.emplace_back().path = std::move(p);
    {
        std::lock_guard<std::mutex> lock(gAheadMutex);
        gAhead = ahead_.get();
    }
    ahead_->reader = std::thread([a = ahead_.get()] { a->readAll(); });
}

Prefetch::~Prefetch() {
    {
        std::lock_guard<std::mutex> lock(gAheadMutex);
        // A newer `Prefetch` may have taken the place, and its pointer must stay.
        if (gAhead == ahead_.get())
            gAhead = nullptr;
    }
    // The reader has no early stop, so this waits until every listed file has been read. It must
    // end before the items are freed.
    ahead_->reader.join();
}

bool read(const std::string& path, uint64_t k, size_t size, std::vector<uint8_t>& out,
          std::string& why) {
    bool ahead = false;
    // The call sets `ahead` before the condition tests it.
    if (bool ok = readAhead(path, k, size, out, why, ahead); ahead)
        return ok;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        why = "missing";
        return false;
    }
    Header h{};
    if (std::fread(&h, sizeof h, 1, f.get()) != 1) {
        why = "cut short";
        return false;
    }
    if (!headerFits(h, k, size, why))
        return false;
    // The header's size is not trusted with an allocation before the file is seen to hold it.
    long start = std::ftell(f.get());
    if (start < 0 || std::fseek(f.get(), 0, SEEK_END) != 0) {
        why = "cut short";
        return false;
    }
    long end = std::ftell(f.get());
    if (end < start || std::fseek(f.get(), start, SEEK_SET) != 0) {
        why = "cut short";
        return false;
    }
    const auto held = static_cast<uint64_t>(end - start);
    if (held < h.size) {
        why = "cut short";
        return false;
    }
    if (held > h.size) {
        why = "longer than its header says";
        return false;
    }
    // With `kAnySize` the length comes from the header, by now known to match what the file holds.
    size = static_cast<size_t>(h.size);
    out.resize(size);
    if (size && std::fread(out.data(), 1, size, f.get()) != size) {
        why = "cut short";
        return false;
    }
    // Catches a file that grew after it was measured.
    if (std::fgetc(f.get()) != EOF) {
        why = "longer than its header says";
        return false;
    }
    if (hash(out.data(), out.size()) != h.checksum) {
        why = "damaged (checksum)";
        return false;
    }
    return true;
}

// On failure `error` says what went wrong, the temporary file is removed if it was created, and
// any earlier file at `path` stays as it was.
bool write(const std::string& path, uint64_t k, const std::vector<uint8_t>& data,
           std::string& error) {
    std::error_code ec;
    std::filesystem::path target(path);
    // A failure here is not checked, because opening the temporary file then fails and reports it.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // Another process may write the same file at the same time: each writes its own temporary
    // file, and the rename puts one whole file in place.
    std::string temp = path + ".tmp" + std::to_string(getpid());
    {
        File f(std::fopen(temp.c_str(), "wb"));
        if (!f) {
            error = "cannot write " + temp;
            return false;
        }
        Header h{};
        std::memcpy(h.magic, kMagic, sizeof kMagic);
        h.key = k;
        h.size = data.size();
        h.checksum = hash(data.data(), data.size());
        bool ok =
            std::fwrite(&h, sizeof h, 1, f.get()) == 1 &&
            (data.empty() || std::fwrite(data.data(), 1, data.size(), f.get()) == data.size());
        // Buffered bytes may fail only when flushed, and the closer ignores the result of
        // `fclose`. The flush stands first so that it runs even after a failed write.
        ok = std::fflush(f.get()) == 0 && ok;
        if (!ok) {
            f.reset();
            std::filesystem::remove(temp, ec);
            error = "cannot write " + temp;
            return false;
        }
    }
    // The block above has closed the file by now, so its contents are complete before it takes the
    // final name.
    std::filesystem::rename(temp, target, ec);
    if (ec) {
        std::filesystem::remove(temp, ec);
        error = "cannot put " + path + " in place";
        return false;
    }
    return true;
}

// Always leaves data in `out` by one of the three routes; `note` stays empty unless the cache
// could not be written or a bad cached file was replaced.
void fetch(const BakedPlaces& places, const std::string& name, uint64_t k, size_t size,
           std::vector<uint8_t>& out, const std::function<void(std::vector<uint8_t>&)>& make,
           std::string& note) {
    note.clear();
    std::string why;
    if (!places.shipped.empty() && read(places.shipped + "/" + name, k, size, out, why))
        return;
    std::string cached = places.cache.empty() ? std::string() : places.cache + "/" + name;
    if (!cached.empty() && read(cached, k, size, out, why))
        return;
    // With a cache path set, `why` comes from the cached read, not the shipped one. A missing or
    // outdated file is ordinary and not worth a note.
    bool replaced = !cached.empty() && why != "missing" && why != "made for other inputs";
    // `out` may still hold bytes from a read that failed its checksum, so the maker cannot count
    // on an empty vector.
    make(out);
    if (size != kAnySize)
        out.resize(size);
    if (cached.empty())
        return;
    std::string error;
    // A failed write costs only the work of making the data again; `out` is good either way.
    if (!write(cached, k, out, error))
        note = "baked data: " + error + "; " + name + " is made again at the next start";
    else if (replaced)
        note = "baked data: the cached " + name + " was " + why + "; made afresh";
}

// Size 4 with 2 layers gives 32 + 8 + 2 = 42 texels; size 0 gives none.
size_t mipChainTexels(int size, int layers) {
    size_t texels = 0;
    for (int s = size; s >= 1; s /= 2)
        texels += static_cast<size_t>(s) * static_cast<size_t>(s) * static_cast<size_t>(layers);
    return texels;
}

// Expects the full-size level of all layers at the front of `rgba`. Levels follow from largest to
// smallest, each with its layers back to back: for size 4 and 2 layers they start at bytes 0, 128
// and 160 of 168. With an odd size the last row and column are left out of the next level.
void appendMipChain(int size, int layers, std::vector<uint8_t>& rgba) {
    // Resizing may move the buffer, so it comes before any pointer into it is taken.
    rgba.resize(mipChainTexels(size, layers) * 4);
    size_t from = 0;
    size_t to =
        static_cast<size_t>(size) * static_cast<size_t>(size) * 4 * static_cast<size_t>(layers);
    for (int s = size; s > 1; s /= 2) {
        const auto above = static_cast<size_t>(s), below = above / 2;
        for (int layer = 0; layer < layers; ++layer) {
            const uint8_t* src = &rgba[from + static_cast<size_t>(layer) * above * above * 4];
            uint8_t* dst = &rgba[to + static_cast<size_t>(layer) * below * below * 4];
            for (size_t y = 0; y < below; ++y)
                for (size_t x = 0; x < below; ++x)
                    for (size_t c = 0; c < 4; ++c) {
                        const uint8_t* a = src + ((2 * y) * above + 2 * x) * 4 + c;
                        const uint8_t* b = a + above * 4;
                        unsigned sum = unsigned{a[0]} + a[4] + b[0] + b[4];
                        // Adding 2 rounds to nearest: 1, 2, 2 and 2 sum to 7 and give 2, where
                        // plain division would give 1.
                        dst[(y * below + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
                    }
        }
        // The level just written is the source of the next.
        from = to;
        to += below * below * 4 * static_cast<size_t>(layers);
    }
}

} // namespace td::baked
