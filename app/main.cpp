#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "model/AppModel.hpp"

namespace {

int signalPipe[2] = {-1, -1};

void forwardSignal(int signal) {
    const char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
    // A second one ends the program at once, even while the exit waits on a stuck disk.
    std::signal(signal, SIG_DFL);
}

// Ctrl+C and a session's TERM end the event loop normally, so the library is written at exit.
void quitOnTerminationSignals(QCoreApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] {
        char byte;
        [[maybe_unused]] auto got = ::read(signalPipe[0], &byte, 1);
        application.quit();
    });
    std::signal(SIGINT, forwardSignal);
    std::signal(SIGTERM, forwardSignal);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("Quorvel");
    quitOnTerminationSignals(application);

    // The long-lived objects, made in the order the model expects and handed to it for the run.
    quorvel::AppModel::Engines engines;
    engines.player = std::make_unique<quorvel::AudioPlayer>();
    engines.analyses = std::make_unique<quorvel::AnalysisQueue>();
    engines.outputs = std::make_unique<quorvel::AudioOutputs>();
    engines.mediaKeys = std::make_unique<quorvel::MprisService>();
    // There is no window to raise yet; the desktop may ask the application to quit.
    engines.mediaKeys->setQuitHandler([&application] { application.quit(); });
    auto& model = quorvel::AppModel::createShared(std::move(engines));
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &model, [&model] {
        model.saveNow();
        model.waitForSaves();
    });
    const int status = application.exec();
    // The library is written. A separation step or an analysis may still run on its own thread,
    // inside libraries whose globals a normal exit would tear down under it; the process ends
    // here instead, without running those destructors.
    std::fflush(nullptr);
    std::_Exit(status);
}
