#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>

#include "tests/support/TestModels.hpp"

int main(int argc, char** argv) {
    // D-Bus calls are answered on this application's event loop.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(quorvel::testing::scratchRoot(), ignored);
    return result;
}
