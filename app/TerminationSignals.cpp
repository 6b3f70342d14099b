#include "app/TerminationSignals.hpp"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>

#include "platform/async/MainThread.hpp"

namespace quorvel::TerminationSignals {
namespace {

int signalPipe[2] = {-1, -1};

// Only an async-signal-safe write here; the main thread reads it.
void forwardSignal(int signal) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    // A second one ends the program at once, even while the exit waits on a stuck disk.
    std::signal(signal, SIG_DFL);
}

sigset_t terminationSignals() {
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGINT);
    sigaddset(&held, SIGTERM);
    return held;
}

}  // namespace

void holdUntilForwarded() {
    const sigset_t held = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &held, nullptr);
}

void forward(QObject& context, std::function<void()> request) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const sigset_t held = terminationSignals();
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
        return;
    }
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &context);
    QObject::connect(notifier, &QSocketNotifier::activated, &context, [request = std::move(request)] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        request();
    });
    std::signal(SIGINT, forwardSignal);
    std::signal(SIGTERM, forwardSignal);
    // Only the main thread takes them from here on; one that came meanwhile arrives now.
    pthread_sigmask(SIG_UNBLOCK, &held, nullptr);
}

}  // namespace quorvel::TerminationSignals
