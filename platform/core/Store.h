#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace td {

/// The persistent key-value store of 32-bit integers and floats. Writes are visible at once and
/// stay pending until `flush`.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;
    /// The stored integer, or `def` when the key is absent or holds a float.
    virtual int32_t getInt(std::string_view key, int32_t def = 0) const = 0;
    /// The stored float, or `def` when the key is absent or holds an integer.
    virtual float getFloat(std::string_view key, float def = 0.0f) const = 0;
    virtual bool hasKey(std::string_view key) const = 0;
    /// True when the key holds a float (false when absent or an integer).
    virtual bool holdsFloat(std::string_view key) const = 0;
    virtual void setInt(std::string_view key, int32_t value) = 0;
    virtual void setFloat(std::string_view key, float value) = 0;
    virtual void deleteKey(std::string_view key) = 0;
    virtual void deleteAll() = 0;
    /// Writes every pending change to persistent storage, all or nothing.
    virtual void flush() = 0;
    /// True while some change has not been flushed.
    virtual bool dirty() const = 0;
};

/// The in-memory twin: same semantics, nothing written to disk.
class MemoryStore : public SettingsStore {
public:
    using Value = std::variant<int32_t, float>;
    int32_t getInt(std::string_view key, int32_t def = 0) const override;
    float getFloat(std::string_view key, float def = 0.0f) const override;
    bool hasKey(std::string_view key) const override;
    bool holdsFloat(std::string_view key) const override;
    void setInt(std::string_view key, int32_t value) override;
    void setFloat(std::string_view key, float value) override;
    void deleteKey(std::string_view key) override;
    void deleteAll() override;
    void flush() override {
        dirty_ = false;
        ++flushes_;
    }
    bool dirty() const override { return dirty_; }
    int flushCount() const { return flushes_; }
    const std::map<std::string, Value, std::less<>>& values() const { return values_; }

protected:
    std::map<std::string, Value, std::less<>> values_;
    bool dirty_ = false;
    int flushes_ = 0;
};

} // namespace td
