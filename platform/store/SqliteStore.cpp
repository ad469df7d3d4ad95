#include "platform/store/SqliteStore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sqlite3.h>
#include <unistd.h>

namespace td {

namespace fs = std::filesystem;

namespace {

constexpr const char* kColumns = "("
                                 " key TEXT PRIMARY KEY NOT NULL,"
                                 " kind INTEGER NOT NULL CHECK (kind IN (0, 1)),"
                                 " ivalue INTEGER,"
                                 " fvalue REAL)";

// The files SQLite keeps beside the store; they belong to it and move with it.
constexpr const char* kSideFiles[] = {"-wal", "-shm", "-journal"};

// A small WAL is checkpointed often and stays small; each flush touches one or two pages.
constexpr int kCheckpointPages = 100;

// While running from memory a flush tries the file once and waits only briefly for a lock, so a
// store that stays locked does not stall every scene load.
constexpr int kRetryBusyMs = 50;

struct Query {
    sqlite3_stmt* s = nullptr;
    int rc = SQLITE_OK;
    Query(sqlite3* db, const char* sql) { rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Query() { sqlite3_finalize(s); }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;
    int step() { return rc = sqlite3_step(s); }
    std::string text(int col) const {
        auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        return t ? t : "";
    }
};

bool fileExists(const std::string& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

} // namespace

SqliteStore::SqliteStore(std::string path, Log& log) : SqliteStore(std::move(path), log, {}) {}

SqliteStore::SqliteStore(std::string path, Log& log, Options options)
    : path_(std::move(path)), log_(log), options_(options) {
    attach(true);
}

SqliteStore::~SqliteStore() {
    closeDb();
}

// Opens the file and reads it into memory, dealing with every kind of unusable file. Values
// already in memory (changes made while running from memory) give way to the file's.
bool SqliteStore::attach(bool atStart) {
    // A second pass after a file was moved aside opens the fresh store.
    for (int pass = 0; pass < 2; ++pass) {
        Attempt a{Outcome::Failed, {}};
        int attempts = atStart ? std::max(1, options_.startAttempts) : 1;
        for (int i = 0; i < attempts; ++i) {
            a = tryOpen(atStart ? options_.busyTimeoutMs
                                : std::min(options_.busyTimeoutMs, kRetryBusyMs));
            if (a.outcome != Outcome::Busy)
                break;
            closeDb();
        }
        switch (a.outcome) {
        case Outcome::Ready:
            sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
            if (detached_)
                log_.info("Settings store " + path_ +
                          " can be used again; its saved values are back and changes are saved");
            detached_ = false;
            return true;
        case Outcome::Damaged:
        case Outcome::Foreign:
            closeDb();
            if (moveAside(a))
                continue;
            break;
        case Outcome::Busy:
            closeDb();
            if (!detached_)
                log_.error("Settings store " + path_ + " is locked by another process (" + a.cause +
                           "); running from memory and leaving the file alone");
            break;
        case Outcome::Failed:
            closeDb();
            removeIfCreatedEmpty();
            if (!detached_)
                log_.error("Settings store " + path_ + " cannot be used (" + a.cause +
                           "); running from memory until it can be written");
            break;
        }
        detached_ = true;
        return false;
    }
    detached_ = true;
    return false;
}

SqliteStore::Attempt SqliteStore::failure(int rc) const {
    std::string cause = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return {Outcome::Busy, cause};
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return {Outcome::Damaged, cause};
    default:
        return {Outcome::Failed, cause};
    }
}

SqliteStore::Attempt SqliteStore::tryOpen(int busyMs) {
    std::error_code ec;
    auto dir = fs::path(path_).parent_path();
    if (!dir.empty())
        fs::create_directories(dir, ec);

    bool existed = fileExists(path_);
    createdFile_ = false;
    if (existed) {
        // Look before SQLite writes anything: a file that is not a database stays as it is.
        std::ifstream in(path_, std::ios::binary);
        if (!in)
            return {Outcome::Failed, std::string("cannot read the file: ") + std::strerror(errno)};
        char head[16] = {};
        in.read(head, sizeof head);
        auto got = in.gcount();
        // An empty file is a new database (SQLite makes one so); anything else needs the header.
        if (got > 0 && (got < 16 || std::memcmp(head, "SQLite format 3", 16) != 0))
            return {Outcome::Foreign, "it is not an SQLite database"};
    }

    int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                             options_.vfs);
    createdFile_ = !existed && fileExists(path_);
    if (rc != SQLITE_OK)
        return failure(rc);
    sqlite3_extended_result_codes(db_, 1);
    // Until the file is known to be ours, closing it must not checkpoint or delete its log.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_busy_timeout(db_, busyMs);
    if (sqlite3_db_readonly(db_, "main") == 1)
        return {Outcome::Failed, "the file is read-only"};

    {
        Query check(db_, "PRAGMA quick_check");
        if (check.rc != SQLITE_OK)
            return failure(check.rc);
        if (check.step() != SQLITE_ROW)
            return failure(check.rc);
        auto verdict = check.text(0);
        if (verdict != "ok")
            return {Outcome::Damaged, "integrity check: " + verdict};
    }

    // Ours is a database with a prefs table, or an empty one. Anything else belongs to another
    // program: it is not touched (no table added, no journal mode changed).
    bool hasPrefs = false;
    std::string others;
    {
        Query q(db_, "SELECT type, name, tbl_name FROM sqlite_schema"
                     " WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
        if (q.rc != SQLITE_OK)
            return failure(q.rc);
        while (q.step() == SQLITE_ROW) {
            if (q.text(0) == "table" && q.text(1) == "prefs")
                hasPrefs = true;
            else if (q.text(2) != "prefs")
                others += (others.empty() ? "" : ", ") + q.text(1);
        }
        if (q.rc != SQLITE_DONE)
            return failure(q.rc);
    }
    if (!hasPrefs && !others.empty())
        return {Outcome::Foreign,
                "it is another program's database (" + others + "; no prefs table)"};
    if (hasPrefs) {
        Query cols(db_, "SELECT count(*) FROM pragma_table_info('prefs')"
                        " WHERE name IN ('key', 'kind', 'ivalue', 'fvalue')");
        if (cols.rc != SQLITE_OK || cols.step() != SQLITE_ROW)
            return failure(cols.rc);
        if (sqlite3_column_int(cols.s, 0) != 4)
            return {Outcome::Foreign,
                    "its prefs table lacks the columns key, kind, ivalue and fvalue"};
    }
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);

    // WAL with FULL sync: a completed flush survives power loss as well as a crash, and costs
    // one sync of the log instead of the rollback journal's several.
    {
        Query mode(db_, "PRAGMA journal_mode=WAL");
        if (mode.rc != SQLITE_OK || mode.step() != SQLITE_ROW)
            return failure(mode.rc);
    }
    std::string pragmas =
        "PRAGMA synchronous=FULL; PRAGMA wal_autocheckpoint=" + std::to_string(kCheckpointPages);
    rc = sqlite3_exec(db_, pragmas.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return failure(rc);
    if (!hasPrefs) {
        // Another game started on the same new folder may have made the table meanwhile: the
        // same table, so it is used as it is.
        const std::string create = std::string("CREATE TABLE IF NOT EXISTS prefs ") + kColumns;
        rc = sqlite3_exec(db_, create.c_str(), nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            return failure(rc);
    } else if (auto shape = checkPrefsTable(); shape.outcome != Outcome::Ready) {
        return shape;
    }
    if (auto prepared = prepareStatements(); prepared.outcome != Outcome::Ready)
        return prepared;
    return loadAll();
}

// The writes rely on the prefs table's unique key. A table that lost it is rebuilt with it,
// keeping the last row of each key.
SqliteStore::Attempt SqliteStore::checkPrefsTable() {
    {
        Query key(db_, "SELECT count(*) FROM pragma_index_list('prefs') AS il"
                       " WHERE il.\"unique\" = 1 AND il.partial = 0"
                       " AND (SELECT group_concat(name) FROM pragma_index_info(il.name)) = 'key'");
        if (key.rc != SQLITE_OK || key.step() != SQLITE_ROW)
            return failure(key.rc);
        if (sqlite3_column_int(key.s, 0) > 0)
            return {Outcome::Ready, {}};
    }
    std::string rebuild =
        std::string(
            "BEGIN IMMEDIATE; ALTER TABLE prefs RENAME TO prefs_without_key; CREATE TABLE prefs ") +
        kColumns +
        "; INSERT INTO prefs (key, kind, ivalue, fvalue)"
        " SELECT key, CASE kind WHEN 0 THEN 0 ELSE 1 END, ivalue, fvalue FROM prefs_without_key"
        " WHERE rowid IN (SELECT max(rowid) FROM prefs_without_key WHERE key IS NOT NULL"
        " GROUP BY CAST(key AS TEXT));"
        " DROP TABLE prefs_without_key; COMMIT";
    int rc = sqlite3_exec(db_, rebuild.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        auto why = failure(rc);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return why;
    }
    log_.info("Settings store " + path_ +
              ": its prefs table had no unique key, so no change could be saved; rebuilt it with "
              "the key, keeping the last value of each key");
    return {Outcome::Ready, {}};
}

SqliteStore::Attempt SqliteStore::prepareStatements() {
    struct Want {
        sqlite3_stmt** stmt;
        const char* sql;
    };
    const Want wants[] = {
        {&begin_, "BEGIN IMMEDIATE"},
        {&commit_, "COMMIT"},
        {&rollback_, "ROLLBACK"},
        {&upsert_, "INSERT INTO prefs (key, kind, ivalue, fvalue) VALUES (?1, ?2, ?3, ?4) "
                   "ON CONFLICT(key) DO UPDATE SET kind = ?2, ivalue = ?3, fvalue = ?4"},
        {&erase_, "DELETE FROM prefs WHERE key = ?1"},
        {&clear_, "DELETE FROM prefs"},
    };
    for (const auto& w : wants) {
        int rc = sqlite3_prepare_v3(db_, w.sql, -1, SQLITE_PREPARE_PERSISTENT, w.stmt, nullptr);
        if (rc != SQLITE_OK)
            return failure(rc);
    }
    return {Outcome::Ready, {}};
}

SqliteStore::Attempt SqliteStore::loadAll() {
    Query q(db_, "SELECT key, kind, ivalue, fvalue FROM prefs");
    if (q.rc != SQLITE_OK)
        return failure(q.rc);
    while (q.step() == SQLITE_ROW) {
        auto* k = reinterpret_cast<const char*>(sqlite3_column_text(q.s, 0));
        if (!k)
            continue;
        Value v = sqlite3_column_int(q.s, 1) == 0
                      ? Value(static_cast<int32_t>(sqlite3_column_int64(q.s, 2)))
                      : Value(static_cast<float>(sqlite3_column_double(q.s, 3)));
        values_.insert_or_assign(std::string(k), v);
        if (auto it = pending_.find(std::string_view(k)); it != pending_.end())
            pending_.erase(it);
    }
    if (q.rc != SQLITE_DONE)
        return failure(q.rc);
    // An entry for every stored key, ready for the first time it is written.
    spareEntries_.reserve(spareEntries_.size() + values_.size());
    for (const auto& [key, value] : values_)
        if (pending_.find(key) == pending_.end())
            spareEntries_.push_back(pending_.extract(pending_.emplace(key).first));
    // A clear asked for while the file was out of reach never saw the file's values.
    clearAll_ = false;
    dirty_ = !pending_.empty();
    return {Outcome::Ready, {}};
}

// Keeps an unusable file (and the files SQLite keeps beside it) under a name no other file has.
bool SqliteStore::moveAside(const Attempt& why) {
    auto stamp = std::chrono::system_clock::now().time_since_epoch() / std::chrono::seconds(1);
    std::string base = path_ + (why.outcome == Outcome::Damaged ? ".corrupt-" : ".foreign-") +
                       std::to_string(stamp);
    std::string dest;
    std::string err;
    for (int n = 0; dest.empty() && err.empty(); ++n) {
        std::string candidate = n == 0 ? base : base + "-" + std::to_string(n);
        bool taken = fileExists(candidate);
        for (const char* side : kSideFiles)
            taken = taken || fileExists(candidate + side);
        if (taken)
            continue;
        // A hard link claims the name atomically (it never replaces a file); where links are
        // not supported, a rename after the check above does.
        if (::link(path_.c_str(), candidate.c_str()) == 0) {
            ::unlink(path_.c_str());
            dest = candidate;
        } else if (errno != EEXIST) {
            if (std::rename(path_.c_str(), candidate.c_str()) == 0)
                dest = candidate;
            else
                err = std::strerror(errno);
        }
    }
    if (!err.empty()) {
        log_.error("Settings store " + path_ + " is not usable (" + why.cause +
                   ") and cannot be moved aside (" + err + "); running from memory");
        return false;
    }
    // A log or journal left beside the fresh store would be replayed into it.
    for (const char* side : kSideFiles) {
        std::error_code ec;
        if (fileExists(path_ + side))
            fs::rename(path_ + side, dest + side, ec);
    }
    movedAside_ = dest;
    if (why.outcome == Outcome::Damaged)
        log_.error("Settings store " + path_ + " is damaged (" + why.cause + "); moved it to " +
                   dest + " and started with an empty store");
    else
        log_.error("Settings store " + path_ + " is not a settings store (" + why.cause +
                   "); kept it as " + dest + " and started with an empty store");
    return true;
}

void SqliteStore::closeDb() {
    for (sqlite3_stmt** s : {&begin_, &commit_, &rollback_, &upsert_, &erase_, &clear_}) {
        sqlite3_finalize(*s);
        *s = nullptr;
    }
    if (db_)
        sqlite3_close(db_);
    db_ = nullptr;
}

// The empty file SQLite made a moment ago is ours and holds nothing; leave no trace of it.
void SqliteStore::removeIfCreatedEmpty() {
    std::error_code ec;
    if (!createdFile_ || fs::file_size(path_, ec) != 0 || ec)
        return;
    fs::remove(path_, ec);
    for (const char* side : kSideFiles)
        fs::remove(path_ + side, ec);
    createdFile_ = false;
}

bool SqliteStore::run(sqlite3_stmt* s) {
    int rc = sqlite3_step(s);
    bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok)
        lastError_ = sqlite3_errmsg(db_);
    sqlite3_reset(s);
    return ok;
}

void SqliteStore::markDirty(std::string_view key) {
    if (pending_.find(key) != pending_.end())
        return;
    // A kept entry whose text has room for the key, so that taking it needs no memory either.
    for (size_t i = spareEntries_.size(); i-- > 0;) {
        if (spareEntries_[i].value().capacity() < key.size())
            continue;
        auto entry = std::move(spareEntries_[i]);
        spareEntries_[i] = std::move(spareEntries_.back());
        spareEntries_.pop_back();
        entry.value().assign(key);
        pending_.insert(std::move(entry));
        return;
    }
    pending_.emplace(key);
}

void SqliteStore::keepPendingEntries() {
    spareEntries_.reserve(spareEntries_.size() + pending_.size());
    while (!pending_.empty())
        spareEntries_.push_back(pending_.extract(pending_.begin()));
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
    if (!dirty_)
        return;
    if (!db_ && !attach(false))
        return;
    if (!dirty_)
        return;
    bool ok = run(begin_);
    if (ok && clearAll_)
        ok = run(clear_);
    for (auto it = pending_.begin(); ok && it != pending_.end(); ++it) {
        auto v = values_.find(*it);
        sqlite3_stmt* s = v == values_.end() ? erase_ : upsert_;
        sqlite3_bind_text(s, 1, it->data(), static_cast<int>(it->size()), SQLITE_STATIC);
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
        ok = run(s);
    }
    if (ok)
        ok = run(commit_);
    if (!ok) {
        // Keep everything pending so the next flush tries again; nothing acknowledged is lost.
        std::string cause = lastError_;
        if (!sqlite3_get_autocommit(db_))
            run(rollback_);
        log_.error("Settings store " + path_ + ": flush failed (" + cause +
                   "); the changes stay pending for the next flush");
        return;
    }
    keepPendingEntries();
    clearAll_ = false;
    dirty_ = false;
}

} // namespace td
