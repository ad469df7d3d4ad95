#pragma once

#include <set>
#include <string>

#include "platform/core/Log.h"
#include "platform/core/Store.h"

struct sqlite3;

namespace td {

/// The settings store on SQLite: every value lives in memory, and `flush` writes the pending
/// changes in one transaction, so after a crash the file holds the last completed flush.
class SqliteStore : public MemoryStore {
public:
    /// Opens (or creates) the store file. A file that is not a valid store is moved aside and an
    /// empty store is used.
    SqliteStore(std::string path, Log& log);
    ~SqliteStore() override;

    void setInt(std::string_view key, int32_t value) override;
    void setFloat(std::string_view key, float value) override;
    void deleteKey(std::string_view key) override;
    void deleteAll() override;
    void flush() override;

    const std::string& path() const { return path_; }
    /// Where a damaged file was moved, if one was.
    const std::string& movedAside() const { return movedAside_; }
    /// False when the file could not be opened at all (values then live in memory only).
    bool open() const { return db_ != nullptr; }

private:
    bool openDb();
    bool loadAll();
    void closeDb();
    void markDirty(std::string_view key);
    void put(std::string_view key, Value value);

    std::string path_;
    Log& log_;
    sqlite3* db_ = nullptr;
    std::set<std::string, std::less<>> pending_;
    bool clearAll_ = false;
    std::string movedAside_;
};

} // namespace td
