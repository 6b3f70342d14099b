#include <gtest/gtest.h>

#include <QCoreApplication>

// D-Bus replies, signals and child processes arrive through the Qt event loop.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
