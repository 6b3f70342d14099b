#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestModels.hpp"

namespace quorvel::testing {

// The main of a test program whose views run on the offscreen platform over real models, whose
// tasks run on this application's event loop. The songs the models' engines decode go to a
// temporary folder of the run (named after `runName`), removed at the end.
inline int runViewTests(int argc, char** argv, const char* runName) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto root = freshFolder(runName);
    std::filesystem::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(scratchRoot(), ignored);
    // Analyses and separation steps of the last test may still run on their own threads; the
    // process ends without tearing down the libraries they use.
    std::fflush(nullptr);
    std::_Exit(result);
}

}  // namespace quorvel::testing
