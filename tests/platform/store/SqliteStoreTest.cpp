#include <csignal>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/store/SqliteStore.h"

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
};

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

TEST_F(StoreFiles, ACorruptedFileIsMovedAsideAndTheGameStartsEmpty) {
    {
        std::ofstream out(file(), std::ios::binary);
        out << "this is not a database, just some bytes that a crash left behind\n";
        for (int i = 0; i < 200; ++i)
            out << char(i);
    }
    LogCapture cap(log);
    SqliteStore s(file(), log);
    EXPECT_TRUE(s.open());
    EXPECT_FALSE(s.movedAside().empty());
    EXPECT_TRUE(fs::exists(s.movedAside())); // kept, never deleted
    EXPECT_TRUE(cap.contains("is not a valid store"));
    EXPECT_EQ(s.getInt("coins1"), 0);
    s.setInt("coins1", 5);
    s.flush();
    SqliteStore again(file(), log);
    EXPECT_EQ(again.getInt("coins1"), 5);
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
