#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/app/WindowProbe.hpp"

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], quorvel::testing::windowProbeFlag) == 0)
        return quorvel::testing::runWindowProbe(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Window frames go to a settings folder of this run, never the user's.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    configHome.remove();
    // A model's background threads may still run; the process ends without tearing them down.
    std::fflush(nullptr);
    std::_Exit(result);
}
