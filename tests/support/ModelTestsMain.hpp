#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestModels.hpp"

namespace quorvel::testing {

// The main of a test program that runs models: main-thread tasks need a Qt application, and every
// test works in a temporary data folder (named after `runName`), removed at the end.
inline int runModelTests(int argc, char** argv, const char* runName) {
    ::testing::InitGoogleTest(&argc, argv);
    const auto home = freshFolder(runName);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(scratchRoot(), ignored);
    return result;
}

}  // namespace quorvel::testing
