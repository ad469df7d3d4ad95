#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "platform/core/Store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace td {

/// The settings store on SQLite: every value lives in memory, and `flush` writes the pending
/// changes in one transaction, so after a crash the file holds the last completed flush.
///
/// At start the file is checked before anything is written to it. A damaged store is moved
/// aside (`<file>.corrupt-<time>`), a file that is not a settings store (another program's
/// database, or not a database at all) is kept aside untouched (`<file>.foreign-<time>`), and
/// a fresh store takes its place. A store that is locked by another process, or that cannot be
/// written (disk full, read-only), is left alone: the store runs from memory and every later
/// flush tries to reach the file again.
class SqliteStore : public MemoryStore {
public:
    struct Options {
        /// How long one attempt waits for a lock held by another process.
        int busyTimeoutMs = 500;
        /// Attempts on a locked file at start before running from memory.
        int startAttempts = 4;
        /// The SQLite VFS to open the file with; nullptr is the platform's own. Tests pass a
        /// VFS that injects faults.
        const char* vfs = nullptr;
    };

    /// Opens (or creates) the store file; see the class comment for files that are not usable.
    SqliteStore(std::string path, Log& log);
    SqliteStore(std::string path, Log& log, Options options);
    ~SqliteStore() override;
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    void setInt(std::string_view key, int32_t value) override;
    void setFloat(std::string_view key, float value) override;
    void deleteKey(std::string_view key) override;
    void deleteAll() override;
    /// Writes the pending changes in one transaction. While running from memory it first tries
    /// to reach the file again; a failure keeps every change pending for the next flush.
    void flush() override;

    const std::string& path() const { return path_; }
    /// Where the last unusable file was moved, if one was.
    const std::string& movedAside() const { return movedAside_; }
    /// False while the store runs from memory (the file could not be opened or is locked).
    bool open() const { return db_ != nullptr; }

private:
    enum class Outcome { Ready, Busy, Failed, Damaged, Foreign };
    struct Attempt {
        Outcome outcome;
        std::string cause;
    };

    bool attach(bool atStart);
    Attempt tryOpen(int busyMs);
    Attempt failure(int rc) const;
    Attempt checkPrefsTable();
    Attempt prepareStatements();
    Attempt loadAll();
    bool moveAside(const Attempt& why);
    void closeDb();
    void removeIfCreatedEmpty();
    bool run(sqlite3_stmt* s);
    void markDirty(std::string_view key);
    /// Moves the pending entries to the kept ones (after a flush wrote them).
    void keepPendingEntries();
    void put(std::string_view key, Value value);

    std::string path_;
    Log& log_;
    Options options_;
    sqlite3* db_ = nullptr;
    // Kept prepared for the store's life: a flush only binds and steps.
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* rollback_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* erase_ = nullptr;
    sqlite3_stmt* clear_ = nullptr;
    std::set<std::string, std::less<>> pending_;
    // Entries of keys no longer pending, kept so that a key written again after a flush takes
    // no memory; one per stored key is made when the store is read.
    std::vector<std::set<std::string, std::less<>>::node_type> spareEntries_;
    bool clearAll_ = false;
    bool createdFile_ = false;
    bool detached_ = false;
    std::string lastError_;
    std::string movedAside_;
};

} // namespace td
