#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv) {
    // D-Bus calls are answered on this application's event loop.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
