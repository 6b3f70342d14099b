#include <gtest/gtest.h>

#include <QCoreApplication>

// Completions and device notices arrive through the Qt event loop of this thread.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
