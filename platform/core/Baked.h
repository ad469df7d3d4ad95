#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace td {

/// Data the game computes from code alone (procedural textures, the icon sheet, cloud layers):
/// made once and kept in files, so a start does not spend its time on it. A file holds one
/// blob behind a header naming its key (a hash of everything the bytes depend on), its size and
/// a checksum; a file that is missing, cut short, damaged or made for another key is never
/// used, the data is made afresh instead.
struct BakedPlaces {
    /// Read-only folder of files made with the build, beside the executable ("" for none).
    std::string shipped;
    /// The per-user cache folder, read and written ("" for none: nothing is kept).
    std::string cache;
};

namespace baked {

/// A 64-bit hash of `data` (FNV-1a, eight bytes a step), continuing from `h`.
uint64_t hash(const void* data, size_t size, uint64_t h = 0xcbf29ce484222325ull);
/// The key of a recipe text: what the data is, its parameters, and the version of the code
/// that makes it.
uint64_t key(std::string_view recipe);

/// As a size: data whose length only the file knows (it is still checked against the file).
inline constexpr size_t kAnySize = static_cast<size_t>(-1);

/// Reads `path` into `out` if it holds `key` with exactly `size` bytes (or any, `kAnySize`)
/// and an intact checksum. Otherwise false, with the reason in `why` ("missing", "cut short" ...).
bool read(const std::string& path, uint64_t key, size_t size, std::vector<uint8_t>& out,
          std::string& why);
struct Ahead;

/// Reads files on a thread of its own from the moment it is made, so that a start that opens
/// the window and the graphics driver first finds its data files read when it asks: `read`
/// of one of `paths` takes what was read ahead (waiting for it if it is being read) and checks
/// it as it checks a file. Each file is taken once; what was not taken goes with the object.
class Prefetch {
public:
    explicit Prefetch(std::vector<std::string> paths);
    ~Prefetch();
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;

private:
    std::unique_ptr<Ahead> ahead_;
};

/// Writes `data` under `key` to `path`, whole or not at all (a temporary file renamed into
/// place), creating the folder. False with the reason in `error`.
bool write(const std::string& path, uint64_t key, const std::vector<uint8_t>& data,
           std::string& error);

/// `name`'s data of `size` bytes for `key`: from the shipped folder, else the cache, else made
/// by `make` (which fills the vector with `size` bytes, or as many as it likes for `kAnySize`) and
/// kept in the cache. `note` gets a line worth logging when a cache file had to be replaced or
/// could not be written; empty when all went as expected.
void fetch(const BakedPlaces& places, const std::string& name, uint64_t key, size_t size,
           std::vector<uint8_t>& out, const std::function<void(std::vector<uint8_t>&)>& make,
           std::string& note);

/// Texel count of a full mip chain of `layers` square `size` images (size a power of two).
size_t mipChainTexels(int size, int layers);
/// Appends the smaller mip levels to `rgba`, which holds level 0 of `layers` square RGBA8
/// images of `size` (a power of two), layer after layer. Each level is the 2x2 box average of
/// the one above, stored like level 0 after the previous level, down to 1x1.
void appendMipChain(int size, int layers, std::vector<uint8_t>& rgba);

} // namespace baked
} // namespace td
