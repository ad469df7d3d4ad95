/*
 * Holds settings in a map whose values remember whether they are an integer or a float, with reads
 * that do not convert between the two and writes that raise the dirty flag.
 */
#include "platform/core/Store.h"

namespace td {

int32_t MemoryStore::getInt(std::string_view key, int32_t def) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return def;
    // After setFloat of 2.5, getInt with default 7 gives 7, not 2.
    if (auto* v = std::get_if<int32_t>(&it->second))
        return *v;
    return def;
}

float MemoryStore::getFloat(std::string_view key, float def) const {
    auto it = values_.find(key);
    if (it == values_.end())
        return def;
    if (auto* v = std::get_if<float>(&it->second))
        return *v;
    return def;
}

bool MemoryStore::hasKey(std::string_view key) const {
    return values_.find(key) != values_.end();
}

bool MemoryStore::holdsFloat(std::string_view key) const {
    auto it = values_.find(key);
    return it != values_.end() && std::holds_alternative<float>(it->second);
}

void MemoryStore::setInt(std::string_view key, int32_t value) {
    // The new value replaces the old kind too, so a key that held a float holds an integer
    // afterwards.
    values_.insert_or_assign(std::string(key), Value(value));
    dirty_ = true;
}

void MemoryStore::setFloat(std::string_view key, float value) {
    values_.insert_or_assign(std::string(key), Value(value));
    dirty_ = true;
}

void MemoryStore::deleteKey(std::string_view key) {
    auto it = values_.find(key);
    // Deleting an absent key leaves the store clean, whereas deleteAll marks it dirty even when
    // empty.
    if (it != values_.end()) {
        values_.erase(it);
        dirty_ = true;
    }
}

void MemoryStore::deleteAll() {
    values_.clear();
    dirty_ = true;
}

} // namespace td
