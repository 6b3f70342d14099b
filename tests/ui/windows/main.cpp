#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestModels.hpp"

// The views run on the offscreen platform over a real model, whose tasks run on this
// application's event loop.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The run's decoded songs go to a temporary folder of its own, removed at the end.
    const auto root = quorvel::testing::freshFolder("ui-windows-run");
    std::filesystem::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(quorvel::testing::scratchRoot(), ignored);
    // Analyses and separation steps of the last test may still run on their own threads; the
    // process ends without tearing down the libraries they use.
    std::fflush(nullptr);
    std::_Exit(result);
}
