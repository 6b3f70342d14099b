#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestModels.hpp"

int main(int argc, char** argv) {
    // The run's decoded songs go to a temporary folder of its own, removed at the end.
    const auto root = quorvel::testing::freshFolder("model-run");
    std::filesystem::create_directories(root / "tmp");
    setenv("TMPDIR", (root / "tmp").c_str(), 1);
    // The separation model's package is written once, before any test limits file sizes.
    quorvel::testing::passThroughWorker();
    // The model's tasks and deferred saves run on this application's event loop.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(quorvel::testing::scratchRoot(), ignored);
    // Analyses and separation steps of the last test may still run on their own threads; the
    // process ends without tearing down the libraries they use.
    std::fflush(nullptr);
    std::_Exit(result);
}
