// Model tests run main-thread tasks, so they need a Qt application; every test works in a
// temporary data folder.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "tests/support/TestModels.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const auto home = quorvel::testing::freshFolder("ml-home");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    QCoreApplication app(argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(quorvel::testing::scratchRoot(), ignored);
    return result;
}
