#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/store/SqliteStore.h"

#if !defined(__SANITIZE_ADDRESS__)
#include "support/AllocCounter.h"
#endif

using namespace td;
namespace fs = std::filesystem;

namespace {

struct StoreFiles : ::testing::Test {
    fs::path dir;
    Log log;
    std::string file() const { return (dir / "settings.db").string(); }
    void SetUp() override {
        log.setEchoToStderr(false);
        dir = fs::temp_directory_path() /
              ("td-store-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::vector<std::string> filesInDir() const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A plain SQLite connection, the way another program would use the file.
struct RawDb {
    sqlite3* db = nullptr;
    explicit RawDb(const std::string& p, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) {
        EXPECT_EQ(sqlite3_open_v2(p.c_str(), &db, flags, nullptr), SQLITE_OK);
    }
    ~RawDb() { sqlite3_close(db); }
    int exec(const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }
    std::string text(const char* sql) {
        sqlite3_stmt* s = nullptr;
        std::string out;
        int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_step(s);
        if (rc == SQLITE_ROW && sqlite3_column_text(s, 0))
            out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            out = std::string("error: ") + sqlite3_errmsg(db);
        sqlite3_finalize(s);
        return out;
    }
};

int errorLines(const LogCapture& cap) {
    int n = 0;
    for (auto& l : cap.lines())
        n += l.level == LogLevel::Error;
    return n;
}

// A VFS over the platform's own whose writes fail with "disk full" while `full` is set: the
// disk-full cases without filling a disk.
std::atomic<bool> full{false};
sqlite3_vfs fullVfs;
// SQLite gives the store and its journal files different methods; each gets its patched twin.
struct Patched {
    sqlite3_io_methods methods;
    const sqlite3_io_methods* real;
};
Patched patched[4];
int patchedCount = 0;

int fullWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 off) {
    if (full)
        return SQLITE_FULL;
    for (int i = 0; i < patchedCount; ++i)
        if (f->pMethods == &patched[i].methods)
            return patched[i].real->xWrite(f, data, n, off);
    return SQLITE_IOERR_WRITE;
}

int fullOpen(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
    int rc = real->xOpen(real, name, f, flags, outFlags);
    if (rc != SQLITE_OK || !f->pMethods)
        return rc;
    int i = 0;
    while (i < patchedCount && patched[i].real != f->pMethods)
        ++i;
    if (i == patchedCount) {
        if (patchedCount == 4)
            return rc;
        patched[i].real = f->pMethods;
        patched[i].methods = *f->pMethods;
        patched[i].methods.xWrite = fullWrite;
        ++patchedCount;
    }
    f->pMethods = &patched[i].methods;
    return rc;
}

const char* fullVfsName() {
    static bool registered = [] {
        sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
        fullVfs = *real;
        fullVfs.zName = "td-test-full";
        fullVfs.pAppData = real;
        fullVfs.xOpen = fullOpen;
        fullVfs.pNext = nullptr;
        return sqlite3_vfs_register(&fullVfs, 0) == SQLITE_OK;
    }();
    EXPECT_TRUE(registered);
    return "td-test-full";
}

SqliteStore::Options quick(const char* vfs = nullptr) {
    SqliteStore::Options o;
    o.busyTimeoutMs = 50;
    o.startAttempts = 2;
    o.vfs = vfs;
    return o;
}

} // namespace

TEST_F(StoreFiles, ReadsDefaultsWritesAtOnceAndKeepsTypesApart) {
    SqliteStore s(file(), log);
    EXPECT_EQ(s.getInt("coins1"), 0);
    EXPECT_EQ(s.getInt("coins1", 5), 5);
    EXPECT_FLOAT_EQ(s.getFloat("music", 0.65f), 0.65f);
    EXPECT_FALSE(s.hasKey("SelectedFPS"));
    s.setInt("SelectedFPS", 0);
    EXPECT_TRUE(s.hasKey("SelectedFPS"));
    EXPECT_EQ(s.getInt("SelectedFPS", 2), 0); // a stored 0 is not the default
    s.setFloat("sound", 0.25f);
    // Reading a key stored with the other type gives the default passed.
    EXPECT_EQ(s.getInt("sound", 9), 9);
    EXPECT_FLOAT_EQ(s.getFloat("SelectedFPS", 1.5f), 1.5f);
    // Keys are exact, case included.
    EXPECT_FALSE(s.hasKey("selectedfps"));
    s.setInt("ownSkin10", 1);
    EXPECT_EQ(s.getInt("ownSkin10"), 1);
    EXPECT_EQ(s.getInt("ownSkin1"), 0);
}

TEST_F(StoreFiles, AStoredKeyWrittenAgainTakesNoMemoryBeforeOrAfterAFlush) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build does not count allocations";
#else
    // Longer than a short string, so that its text would need memory of its own.
    const std::string key = "coinsCollectedOverEveryRunSoFar";
    {
        SqliteStore first(file(), log);
        first.setInt(key, 1);
        first.setInt("music", 3);
        first.flush();
    }
    SqliteStore s(file(), log);
    testsupport::countThisThread();
    long before = testsupport::allocations();
    s.setInt(key, 2); // the first write since the store was read
    s.setInt("music", 4);
    s.setInt(key, 3);
    EXPECT_EQ(testsupport::allocations() - before, 0);
    testsupport::countThisThread(false);
    s.flush();
    testsupport::countThisThread();
    before = testsupport::allocations();
    s.setInt(key, 4); // the first write since the flush
    EXPECT_EQ(testsupport::allocations() - before, 0);
    testsupport::countThisThread(false);
    s.flush();
    EXPECT_EQ(SqliteStore(file(), log).getInt(key), 4);
#endif
}

TEST_F(StoreFiles, FlushedValuesReachAnotherProcess) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Log quiet;
        quiet.setEchoToStderr(false);
        SqliteStore s(file(), quiet);
        s.setInt("coins1", 42);
        s.setFloat("music", 0.3f);
        s.setInt("it's \"quoted\"; DROP TABLE prefs;--", 7); // keys are bound, never spliced
        s.flush();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    SqliteStore s(file(), log);
    EXPECT_EQ(s.getInt("coins1"), 42);
    EXPECT_FLOAT_EQ(s.getFloat("music"), 0.3f);
    EXPECT_EQ(s.getInt("it's \"quoted\"; DROP TABLE prefs;--"), 7);
}

TEST_F(StoreFiles, GamesStartedTogetherOnAFreshFolderAllGetTheFile) {
    // Two games started at once on a new folder both found no table and both made it; the
    // slower one gave up on the file ("table prefs already exists") and ran from memory for
    // the whole session.
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const auto go = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        std::vector<pid_t> kids;
        for (int k = 0; k < 6; ++k) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                Log quiet;
                quiet.setEchoToStderr(false);
                LogCapture cap(quiet);
                while (std::chrono::steady_clock::now() < go) {
                }
                SqliteStore st(file(), quiet);
                st.setInt("coins1", k);
                st.flush();
                // Finding the file locked by a neighbour is the store's ordinary wait (it
                // runs from memory and reaches the file later); giving up on it is not.
                int given = 0;
                for (auto& l : cap.lines())
                    if (l.level == LogLevel::Error &&
                        l.text.find("cannot be used") != std::string::npos) {
                        std::fprintf(stderr, "game %d: %s\n", k, l.text.c_str());
                        ++given;
                    }
                _exit(given == 0 ? 0 : 1);
            }
            kids.push_back(pid);
        }
        for (pid_t pid : kids) {
            int status = 0;
            waitpid(pid, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        SqliteStore st(file(), log);
        EXPECT_TRUE(st.open());
        EXPECT_GE(st.getInt("coins1", -1), 0);
    }
}

TEST_F(StoreFiles, AKillBetweenFlushesKeepsOnlyTheFlushedState) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        Log quiet;
        quiet.setEchoToStderr(false);
        SqliteStore s(file(), quiet);
        s.setInt("coins1", 10);
        s.setInt("shields", 2);
        s.flush();
        s.setInt("coins1", 11);  // pending, never flushed
        s.setInt("diamonds", 1); // pending, never flushed
        std::raise(SIGKILL);
        _exit(1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    SqliteStore s(file(), log);
    EXPECT_EQ(s.getInt("coins1"), 10);
    EXPECT_EQ(s.getInt("shields"), 2);
    EXPECT_FALSE(s.hasKey("diamonds"));
    EXPECT_TRUE(s.movedAside().empty());
}

// A child flushes 20 keys in a loop and reports each completed flush on a pipe; it is killed at
// a random moment (while opening, mid-flush, mid-checkpoint). Every time the store must be sound,
// hold one flush's values for all 20 keys, and hold at least the last acknowledged flush.
TEST_F(StoreFiles, KillsAtRandomMomentsNeverDamageTheStoreOrLoseAnAcknowledgedFlush) {
    unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> delayUs(0, 40000);
    int acked = 0;
    int kills = 0;
    for (int round = 0; round < 60; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            Log quiet;
            quiet.setEchoToStderr(false);
            SqliteStore s(file(), quiet);
            if (!s.movedAside().empty())
                _exit(3);
            for (int v = s.getInt("key0") + 1;; ++v) {
                for (int k = 0; k < 20; ++k)
                    s.setInt("key" + std::to_string(k), v);
                s.flush();
                if (s.dirty() || write(fds[1], &v, sizeof v) != sizeof v)
                    _exit(4);
            }
        }
        ::close(fds[1]);
        usleep(static_cast<useconds_t>(delayUs(rng)));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
        kills++;
        int v = 0;
        while (read(fds[0], &v, sizeof v) == sizeof v)
            acked = std::max(acked, v);
        ::close(fds[0]);

        if (acked == 0 && !fs::exists(file()))
            continue; // killed before the file was made
        // Read it the way another program would (recovering a hot journal as any reader
        // must), and leave the log for the next round: nothing here checkpoints.
        RawDb raw(file(), SQLITE_OPEN_READWRITE);
        sqlite3_db_config(raw.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_EQ(raw.text("PRAGMA quick_check"), "ok") << "round " << round;
        if (acked == 0 && raw.text("SELECT count(*) FROM prefs").rfind("error", 0) == 0)
            continue; // killed before the table was made
        std::string shape = raw.text(
            "SELECT count(*) || ' ' || count(DISTINCT ivalue) || ' ' || ifnull(min(ivalue), 0) "
            "FROM prefs WHERE key LIKE 'key%'");
        int rows = 0, distinct = 0, value = 0;
        ASSERT_EQ(std::sscanf(shape.c_str(), "%d %d %d", &rows, &distinct, &value), 3) << shape;
        if (rows == 0 && acked == 0)
            continue;
        EXPECT_EQ(rows, 20) << "round " << round;
        EXPECT_EQ(distinct, 1) << "round " << round; // all or nothing
        EXPECT_GE(value, acked) << "round " << round;
        EXPECT_LE(value, acked + 1) << "round " << round;
        acked = std::max(acked, value); // a flush done just before the kill counts from now on
    }
    EXPECT_EQ(kills, 60);
    EXPECT_GT(acked, 0);
    LogCapture cap(log);
    SqliteStore s(file(), log);
    EXPECT_TRUE(s.movedAside().empty());
    EXPECT_EQ(errorLines(cap), 0);
    EXPECT_GE(s.getInt("key19"), acked);
}

TEST_F(StoreFiles, DeletesAndClearsArePersistedAtTheNextFlush) {
    {
        SqliteStore s(file(), log);
        s.setInt("a", 1);
        s.setInt("b", 2);
        s.flush();
        s.deleteKey("a");
        s.flush();
    }
    {
        SqliteStore s(file(), log);
        EXPECT_FALSE(s.hasKey("a"));
        EXPECT_EQ(s.getInt("b"), 2);
        s.deleteAll();
        s.setInt("c", 3);
        s.flush();
    }
    SqliteStore s(file(), log);
    EXPECT_FALSE(s.hasKey("b"));
    EXPECT_EQ(s.getInt("c"), 3);
}

TEST_F(StoreFiles, ADamagedStoreIsMovedAsideWithItsLogAndTheGameStartsEmpty) {
    {
        SqliteStore s(file(), log);
        for (int k = 0; k < 50; ++k)
            s.setInt("key" + std::to_string(k), k);
        s.flush();
    }
    // Scribble over the prefs table's page and leave a log beside the file, as a crash might.
    std::string bytes = readFile(file());
    ASSERT_GE(bytes.size(), 8192u);
    for (size_t i = 4096; i < 8192; ++i)
        bytes[i] = static_cast<char>(0xA5);
    writeFile(file(), bytes);
    writeFile(file() + "-wal", "a log that belongs to the damaged file");

    LogCapture cap(log);
    SqliteStore s(file(), log);
    EXPECT_TRUE(s.open());
    ASSERT_FALSE(s.movedAside().empty());
    EXPECT_NE(s.movedAside().find("settings.db.corrupt-"), std::string::npos);
    EXPECT_TRUE(readFile(s.movedAside()) == bytes); // kept as it was, never deleted
    EXPECT_EQ(readFile(s.movedAside() + "-wal"), "a log that belongs to the damaged file");
    EXPECT_EQ(errorLines(cap), 1);
    EXPECT_TRUE(cap.contains("is damaged"));
    EXPECT_FALSE(s.hasKey("key1"));
    s.setInt("coins1", 5);
    s.flush();
    SqliteStore again(file(), log);
    EXPECT_EQ(again.getInt("coins1"), 5);
    EXPECT_FALSE(again.hasKey("key1"));
}

// Files that are not a settings store are kept aside exactly as they were, never adopted.
TEST_F(StoreFiles, FilesThatAreNotASettingsStoreAreKeptAsideUntouched) {
    struct Case {
        const char* name;
        const char* sql; // builds an SQLite file; nullptr: write `bytes` instead
        std::string bytes;
        const char* cause;
        bool keepLog = false; // leave the database's WAL unmerged, as a running program would
    };
    std::string random(300, '\0');
    for (size_t i = 0; i < random.size(); ++i)
        random[i] = static_cast<char>((i * 7919 + 13) % 251);
    const Case cases[] = {
        {"text", nullptr, "coins1=100\nmusic=0.5\n", "not an SQLite database"},
        {"random bytes", nullptr, random, "not an SQLite database"},
        {"a few bytes", nullptr, "SQLite", "not an SQLite database"},
        {"another program's database",
         "CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT);"
         "INSERT INTO accounts (name) VALUES ('ana');",
         "", "another program's database (accounts"},
        {"another program's database with a log not yet merged",
         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
         "CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT);"
         "INSERT INTO accounts (name) VALUES ('ana');",
         "", "another program's database (accounts", true},
        {"a prefs table of another shape", "CREATE TABLE prefs (name TEXT, value TEXT);", "",
         "prefs table lacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        if (c.sql) {
            RawDb raw(file());
            ASSERT_EQ(raw.exec(c.sql), SQLITE_OK);
            if (c.keepLog)
                sqlite3_db_config(raw.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        } else {
            writeFile(file(), c.bytes);
        }
        std::string before = readFile(file());
        std::string logBefore = readFile(file() + "-wal");
        ASSERT_EQ(c.keepLog, !logBefore.empty());
        LogCapture cap(log);
        {
            SqliteStore s(file(), log);
            EXPECT_TRUE(s.open());
            ASSERT_NE(s.movedAside().find("settings.db.foreign-"), std::string::npos);
            EXPECT_TRUE(readFile(s.movedAside()) == before);
            EXPECT_EQ(errorLines(cap), 1);
            EXPECT_TRUE(cap.contains(c.cause));
            EXPECT_TRUE(cap.contains("is not a settings store"));
            s.setInt("coins1", 5);
            s.flush();
            // The log went with the file, unchanged, and nothing of it is in the fresh store.
            EXPECT_TRUE(readFile(s.movedAside() + "-wal") == logBefore);
            if (c.sql) {
                RawDb aside(s.movedAside());
                EXPECT_EQ(aside.text("SELECT count(*) FROM sqlite_schema"), "1");
                EXPECT_EQ(aside.text("SELECT count(*) FROM sqlite_schema WHERE name = 'prefs' "
                                     "AND sql LIKE '%kind%'"),
                          "0");
                EXPECT_EQ(aside.text("PRAGMA journal_mode"), c.keepLog ? "wal" : "delete");
                if (c.keepLog) {
                    EXPECT_EQ(aside.text("SELECT name FROM accounts"), "ana");
                }
            }
        }
        SqliteStore again(file(), log);
        EXPECT_EQ(again.getInt("coins1"), 5);
        EXPECT_TRUE(again.movedAside().empty());
    }
}

TEST_F(StoreFiles, FilesMovedAsideInTheSameSecondNeverShareAName) {
    std::set<std::string> names;
    for (int i = 0; i < 4; ++i) {
        writeFile(file(), "damaged copy " + std::to_string(i));
        SqliteStore s(file(), log);
        ASSERT_FALSE(s.movedAside().empty());
        names.insert(s.movedAside());
        s.setInt("coins1", i);
        s.flush();
        // The fresh store is damaged again before the next start.
    }
    ASSERT_EQ(names.size(), 4u);
    std::set<std::string> contents;
    for (auto& n : names)
        contents.insert(readFile(n));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(contents.count("damaged copy " + std::to_string(i)), 1u) << i;
}

TEST_F(StoreFiles, AnEmptyFileIsANewStoreNotADamagedOne) {
    writeFile(file(), "");
    LogCapture cap(log);
    SqliteStore s(file(), log);
    EXPECT_TRUE(s.open());
    EXPECT_TRUE(s.movedAside().empty());
    EXPECT_EQ(errorLines(cap), 0);
    s.setInt("coins1", 3);
    s.flush();
    SqliteStore again(file(), log);
    EXPECT_EQ(again.getInt("coins1"), 3);
}

// A store locked by another process is not damaged: it is left alone, the game runs from
// memory, and a later flush reaches the file once the lock is gone. The file's values win over
// changes made while it was out of reach; keys it lacks are added.
TEST_F(StoreFiles, ALockedStoreIsLeftAloneAndReachedAgainOnceFree) {
    struct Case {
        const char* name;
        const char* journal;
        const char* lock;
    };
    const Case cases[] = {
        {"rollback journal, writer holding it", "PRAGMA journal_mode=DELETE",
         "BEGIN EXCLUSIVE; UPDATE prefs SET ivalue = ivalue WHERE key = 'coins1'"},
        {"WAL, exclusive locking mode", "PRAGMA journal_mode=WAL",
         "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
         "UPDATE prefs SET ivalue = ivalue WHERE key = 'coins1'; COMMIT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        {
            SqliteStore s(file(), log);
            s.setInt("coins1", 1000);
            s.setInt("ownSkin2", 1);
            s.flush();
        }
        auto holder = std::make_unique<RawDb>(file());
        ASSERT_EQ(holder->exec(c.journal), SQLITE_OK);
        ASSERT_EQ(holder->exec(c.lock), SQLITE_OK);
        std::string before = readFile(file());
        auto namesBefore = filesInDir();

        LogCapture cap(log);
        SqliteStore s(file(), log, quick());
        EXPECT_FALSE(s.open());
        EXPECT_TRUE(s.movedAside().empty());
        EXPECT_EQ(errorLines(cap), 1);
        EXPECT_TRUE(cap.contains("is locked by another process"));
        EXPECT_TRUE(readFile(file()) == before);
        EXPECT_EQ(filesInDir(), namesBefore);

        // Running from memory: values work, a flush cannot reach the file yet and says nothing
        // more.
        s.setInt("coins1", 5);
        s.setInt("SelectedFPS", 2);
        EXPECT_EQ(s.getInt("coins1"), 5);
        s.flush();
        EXPECT_TRUE(s.dirty());
        EXPECT_EQ(errorLines(cap), 1);

        holder.reset();
        s.flush();
        EXPECT_TRUE(s.open());
        EXPECT_FALSE(s.dirty());
        EXPECT_EQ(errorLines(cap), 1);
        EXPECT_EQ(s.getInt("coins1"), 1000);
        EXPECT_EQ(s.getInt("SelectedFPS"), 2);

        SqliteStore again(file(), log);
        EXPECT_EQ(again.getInt("coins1"), 1000);
        EXPECT_EQ(again.getInt("ownSkin2"), 1);
        EXPECT_EQ(again.getInt("SelectedFPS"), 2);
        EXPECT_TRUE(again.movedAside().empty());
    }
}

// Disk full when the store is first made: the real cause is reported, the empty file SQLite made
// is removed rather than moved aside, and a later flush saves once there is room.
TEST_F(StoreFiles, ADiskFullAtFirstStartIsReportedAndLeavesNoFileBehind) {
    const char* vfs = fullVfsName();
    full = true;
    for (int start = 0; start < 2; ++start) {
        LogCapture cap(log);
        SqliteStore s(file(), log, quick(vfs));
        EXPECT_FALSE(s.open());
        EXPECT_EQ(errorLines(cap), 1);
        EXPECT_TRUE(cap.contains("database or disk is full")) << cap.lines().at(0).text;
        EXPECT_FALSE(cap.contains("not a valid store"));
        EXPECT_TRUE(s.movedAside().empty());
        EXPECT_EQ(filesInDir(), std::vector<std::string>{});
    }
    LogCapture cap(log);
    SqliteStore s(file(), log, quick(vfs));
    s.setInt("coins1", 7);
    s.flush();
    EXPECT_TRUE(s.dirty());
    full = false;
    s.flush();
    EXPECT_TRUE(s.open());
    EXPECT_FALSE(s.dirty());
    SqliteStore again(file(), log);
    EXPECT_EQ(again.getInt("coins1"), 7);
}

TEST_F(StoreFiles, AFailedFlushNamesItsCauseAndKeepsTheChangesForTheNext) {
    const char* vfs = fullVfsName();
    full = false;
    SqliteStore s(file(), log, quick(vfs));
    ASSERT_TRUE(s.open());
    s.setInt("coins1", 9);
    LogCapture cap(log);
    full = true;
    s.flush();
    full = false;
    EXPECT_TRUE(s.dirty());
    EXPECT_TRUE(cap.contains("flush failed (database or disk is full)"));
    s.flush();
    EXPECT_FALSE(s.dirty());
    SqliteStore again(file(), log);
    EXPECT_EQ(again.getInt("coins1"), 9);
}

// A prefs table that lost its unique key made every flush fail (and say "not an error"). It is
// rebuilt with the key, keeping each key's last value, and flushes work again.
TEST_F(StoreFiles, APrefsTableWithoutItsKeyIsRebuiltAndFlushesWork) {
    {
        RawDb raw(file());
        ASSERT_EQ(raw.exec("CREATE TABLE prefs (key TEXT, kind INTEGER, ivalue INTEGER, "
                           "fvalue REAL);"
                           "INSERT INTO prefs VALUES ('coins1', 0, 7, NULL);"
                           "INSERT INTO prefs VALUES ('music', 1, NULL, 0.25);"
                           "INSERT INTO prefs VALUES ('coins1', 0, 9, NULL);"),
                  SQLITE_OK);
    }
    LogCapture cap(log);
    {
        SqliteStore s(file(), log);
        EXPECT_TRUE(s.movedAside().empty());
        EXPECT_EQ(s.getInt("coins1"), 9);
        EXPECT_FLOAT_EQ(s.getFloat("music"), 0.25f);
        EXPECT_TRUE(cap.contains("had no unique key"));
        s.setInt("coins1", 10);
        s.flush();
        EXPECT_FALSE(s.dirty());
    }
    EXPECT_EQ(errorLines(cap), 0);
    EXPECT_FALSE(cap.contains("not an error"));
    SqliteStore again(file(), log);
    EXPECT_EQ(again.getInt("coins1"), 10);
    EXPECT_FLOAT_EQ(again.getFloat("music"), 0.25f);
}
