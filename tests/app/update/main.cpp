#include <gtest/gtest.h>

#include <QApplication>

// The update dialogs and views need a QApplication; the offscreen platform runs them without a
// screen. Replies, timers and deferred alerts arrive through its event loop.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
