// The floor for a store flush: a bare SQLite program doing the store's work with nothing of
// ours in the way. WAL with synchronous FULL, statements prepared once, every key written in
// one transaction. It uses SQLite alone, so what the store adds shows as the ratio.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sqlite3.h>

class StoreFloor {
public:
    explicit StoreFloor(const std::string& path) {
        check(sqlite3_open(path.c_str(), &db_), "open");
        check(sqlite3_exec(db_,
                           "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                           "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL,"
                           " kind INTEGER NOT NULL, ivalue INTEGER, fvalue REAL)",
                           nullptr, nullptr, nullptr),
              "set up");
        prepare(&begin_, "BEGIN IMMEDIATE");
        prepare(&commit_, "COMMIT");
        prepare(&upsert_, "INSERT INTO prefs (key, kind, ivalue, fvalue) VALUES (?1, 0, ?2, NULL) "
                          "ON CONFLICT(key) DO UPDATE SET kind = 0, ivalue = ?2, fvalue = NULL");
    }
    ~StoreFloor() {
        for (sqlite3_stmt* s : {begin_, commit_, upsert_})
            sqlite3_finalize(s);
        sqlite3_close(db_);
    }
    StoreFloor(const StoreFloor&) = delete;
    StoreFloor& operator=(const StoreFloor&) = delete;

    /// Writes every key with `value` in one durable transaction.
    void write(const std::vector<std::string>& keys, int value) {
        step(begin_);
        for (const auto& k : keys) {
            sqlite3_bind_text(upsert_, 1, k.data(), static_cast<int>(k.size()), SQLITE_STATIC);
            sqlite3_bind_int64(upsert_, 2, value);
            step(upsert_);
        }
        step(commit_);
    }

private:
    void check(int rc, const char* what) {
        if (rc != SQLITE_OK) {
            std::fprintf(stderr, "store floor: %s failed: %s\n", what, sqlite3_errmsg(db_));
            std::exit(1);
        }
    }
    void prepare(sqlite3_stmt** s, const char* sql) {
        check(sqlite3_prepare_v2(db_, sql, -1, s, nullptr), sql);
    }
    void step(sqlite3_stmt* s) {
        int rc = sqlite3_step(s);
        sqlite3_reset(s);
        check(rc == SQLITE_DONE ? SQLITE_OK : rc, "write");
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* begin_ = nullptr;
    sqlite3_stmt* commit_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
};
