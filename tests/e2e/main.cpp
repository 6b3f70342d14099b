#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

// The player and the output list live on the Qt main thread; tests pump its event loop. Nothing
// may touch the real home folder or the user's sound server.
int main(int argc, char** argv) {
    QTemporaryDir home;
    setenv("HOME", home.path().toUtf8().constData(), 1);
    setenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8().constData(), 1);
    // Decoded songs of the run go there too, and so do the test models.
    setenv("TMPDIR", home.path().toUtf8().constData(), 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Analyses and separation steps of the last test may still run on their own threads; the
    // process ends without tearing down the libraries they use.
    home.remove();
    std::fflush(nullptr);
    std::_Exit(result);
}
