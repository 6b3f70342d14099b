// The application as main() runs it, with one observer from outside: at the main window's first
// paint it prints the monotonic clock and ends the process.
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/Application.hpp"
#include "app/MainWindow.hpp"
#include "app/Shell.hpp"
#include "bench/startup/ProbeMark.hpp"

namespace {

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // After the whole window (children included) is painted and flushed.
            QTimer::singleShot(0, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                std::printf("painted_ns=%lld\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // By hand, with no private home, it would open the user's own library, and with no screen Qt
    // would abort: it only runs as bench_startup starts it.
    if (std::getenv(probeMark) == nullptr) {
        std::fprintf(
            stderr, "bench_startup_probe is the program bench_startup starts and times; run bench_startup\n");
        return 2;
    }
    // Where the time goes: loading the program and its libraries, then composing the application.
    std::printf("main_ns=%lld\n", nowNs());
    quorvel::Application application(argc, argv);
    std::printf("composed_ns=%lld\n", nowNs());
    FirstPaint firstPaint;
    application.shell().mainWindow().installEventFilter(&firstPaint);
    return application.exec();
}
