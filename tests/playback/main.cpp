#include <gtest/gtest.h>

#include <QCoreApplication>

// The player lives on the Qt main thread; tests pump its event loop.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
