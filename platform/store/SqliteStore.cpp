#include "platform/store/SqliteStore.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include <sqlite3.h>

namespace td {

namespace {

// Statements are prepared once per flush; keys are always bound, never spliced into SQL.
constexpr const char* kSchema = "CREATE TABLE IF NOT EXISTS prefs ("
                                " key TEXT PRIMARY KEY NOT NULL,"
                                " kind INTEGER NOT NULL CHECK (kind IN (0, 1)),"
                                " ivalue INTEGER,"
                                " fvalue REAL)";

struct Stmt {
    sqlite3_stmt* s = nullptr;
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Stmt() { sqlite3_finalize(s); }
    explicit operator bool() const { return s != nullptr; }
};

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

SqliteStore::SqliteStore(std::string path, Log& log) : path_(std::move(path)), log_(log) {
    if (openDb() && loadAll())
        return;
    // Not a store we can read: keep the file for inspection, start empty.
    closeDb();
    std::error_code ec;
    if (std::filesystem::exists(path_, ec)) {
        auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
        movedAside_ = path_ + ".corrupt-" + std::to_string(stamp);
        std::filesystem::rename(path_, movedAside_, ec);
        for (const char* side : {"-journal", "-wal", "-shm"})
            std::filesystem::rename(path_ + side, movedAside_ + side, ec);
        log_.error("Settings store " + path_ + " is not a valid store; moved it to " + movedAside_ +
                   " and started with an empty store");
    }
    values_.clear();
    if (!openDb() || !loadAll()) {
        closeDb();
        log_.error("Settings store " + path_ + " cannot be opened; settings will not be saved");
    }
}

SqliteStore::~SqliteStore() {
    closeDb();
}

bool SqliteStore::openDb() {
    std::error_code ec;
    auto dir = std::filesystem::path(path_).parent_path();
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        closeDb();
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    // FULL sync: a completed flush survives power loss, not only a crash.
    return exec(db_, "PRAGMA journal_mode=DELETE") && exec(db_, "PRAGMA synchronous=FULL");
}

void SqliteStore::closeDb() {
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

bool SqliteStore::loadAll() {
    Stmt check(db_, "PRAGMA quick_check");
    if (!check || sqlite3_step(check.s) != SQLITE_ROW)
        return false;
    auto* ok = reinterpret_cast<const char*>(sqlite3_column_text(check.s, 0));
    if (!ok || std::string(ok) != "ok")
        return false;
    if (!exec(db_, kSchema))
        return false;
    Stmt q(db_, "SELECT key, kind, ivalue, fvalue FROM prefs");
    if (!q)
        return false;
    values_.clear();
    int rc;
    while ((rc = sqlite3_step(q.s)) == SQLITE_ROW) {
        auto* k = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
        if (!k)
            continue;
        if (sqlite3_column_int(q.s, 1) == 0)
            values_[k] = static_cast<int32_t>(sqlite3_column_int64(q.s, 2));
        else
            values_[k] = static_cast<float>(sqlite3_column_double(q.s, 3));
    }
    return rc == SQLITE_DONE;
}

void SqliteStore::markDirty(std::string_view key) {
    if (pending_.find(key) == pending_.end())
        pending_.emplace(key);
}

void SqliteStore::put(std::string_view key, Value value) {
    auto it = values_.find(key);
    if (it != values_.end())
        it->second = value;
    else
        values_.emplace(std::string(key), value);
    dirty_ = true;
    markDirty(key);
}

void SqliteStore::setInt(std::string_view key, int32_t value) {
    put(key, value);
}

void SqliteStore::setFloat(std::string_view key, float value) {
    put(key, value);
}

void SqliteStore::deleteKey(std::string_view key) {
    MemoryStore::deleteKey(key);
    markDirty(key);
}

void SqliteStore::deleteAll() {
    values_.clear();
    pending_.clear();
    clearAll_ = true;
    dirty_ = true;
}

void SqliteStore::flush() {
    ++flushes_;
    if (!dirty_ || !db_)
        return;
    bool ok = exec(db_, "BEGIN IMMEDIATE");
    if (ok && clearAll_)
        ok = exec(db_, "DELETE FROM prefs");
    if (ok) {
        Stmt put(db_, "INSERT INTO prefs (key, kind, ivalue, fvalue) VALUES (?1, ?2, ?3, ?4) "
                      "ON CONFLICT(key) DO UPDATE SET kind = ?2, ivalue = ?3, fvalue = ?4");
        Stmt del(db_, "DELETE FROM prefs WHERE key = ?1");
        ok = put && del;
        for (auto it = pending_.begin(); ok && it != pending_.end(); ++it) {
            auto v = values_.find(*it);
            sqlite3_stmt* s = v == values_.end() ? del.s : put.s;
            sqlite3_reset(s);
            sqlite3_clear_bindings(s);
            sqlite3_bind_text(s, 1, it->data(), static_cast<int>(it->size()), SQLITE_TRANSIENT);
            if (v != values_.end()) {
                if (auto* i = std::get_if<int32_t>(&v->second)) {
                    sqlite3_bind_int(s, 2, 0);
                    sqlite3_bind_int64(s, 3, *i);
                    sqlite3_bind_null(s, 4);
                } else {
                    sqlite3_bind_int(s, 2, 1);
                    sqlite3_bind_null(s, 3);
                    sqlite3_bind_double(s, 4, static_cast<double>(std::get<float>(v->second)));
                }
            }
            ok = sqlite3_step(s) == SQLITE_DONE;
        }
    }
    if (ok)
        ok = exec(db_, "COMMIT");
    if (!ok) {
        // Keep everything pending so the next flush tries again; nothing acknowledged is lost.
        std::string err = sqlite3_errmsg(db_);
        exec(db_, "ROLLBACK");
        log_.error("Settings store flush failed: " + err);
        return;
    }
    pending_.clear();
    clearAll_ = false;
    dirty_ = false;
}

} // namespace td
