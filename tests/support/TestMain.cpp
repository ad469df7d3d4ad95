/*
 * Runs the tests and returns their result, leaving through `_Exit` when a test asked for that.
 */
#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

#include "support/LeakCheck.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (testsupport::gSkipExitLeakCheck) {
        // `_Exit` need not flush open streams, so buffered test output could be lost.
        std::fflush(nullptr);
        std::_Exit(rc);
    }
    return rc;
}
