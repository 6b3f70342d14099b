/*
 * Shows one configured main window, optionally moves it and stores its frame, then prints its
 * frame and the screens' areas for a caller to parse; exit code 3 with no output means the window
 * was not exposed.
 */
#include "tests/app/WindowProbe.hpp"

#include <QApplication>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstring>

#include "app/WindowConfiguration.hpp"

namespace quorvel::testing {
namespace {

void print(const char* kind, const QRect& r) {
    std::printf("%s %d %d %d %d\n", kind, r.x(), r.y(), r.width(), r.height());
}

}  // namespace

int runWindowProbe(int argc, char** argv) {
    QApplication application(argc, argv);
    const QString mode = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    QWidget window;
    auto* configuration = new WindowConfiguration(&window);
    configuration->configure(false, true);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) return 3;
    // A save needs both coordinates, hence argc > 4.
    if (mode == QLatin1String("save") && argc > 4) {
        window.move(std::atoi(argv[3]), std::atoi(argv[4]));
        // Pending window events are handled here before the frame is stored.
        QTest::qWait(20);
        WindowConfiguration::saveFrames();
    }
    print("frame", window.frameGeometry());
    for (const QScreen* screen : QGuiApplication::screens()) print("screen", screen->availableGeometry());
    std::fflush(stdout);
    return 0;
}

}  // namespace quorvel::testing
