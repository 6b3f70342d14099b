// Queue tests run main-thread tasks, so they need a Qt application. The data folder, home and
// temporary folder (where the run's preview folder goes) are private to the run.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestModels.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const auto root = quorvel::testing::freshFolder("queue-run");
    std::filesystem::create_directories(root / "tmp");
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(quorvel::testing::scratchRoot(), ignored);
    // Analyses and separation steps of the last test may still run on their own threads; the
    // process ends without tearing down the libraries they use.
    std::fflush(nullptr);
    std::_Exit(result);
}
