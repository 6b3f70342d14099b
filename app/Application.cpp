#include "app/Application.hpp"

#include <QTimer>

#include "app/Shell.hpp"
#include "app/TerminationSignals.hpp"
#include "app/Translations.hpp"
#include "app/update/DesktopUpdates.hpp"
#include "app/update/RelaunchAtExit.hpp"
#include "app/update/UpdateController.hpp"
#include "model/AppModel.hpp"
#include "ui/WidgetDialogs.hpp"

namespace quorvel {

Application::Application(int& argc, char** argv)
    : application_(argc, argv),
      relaunch_(std::make_shared<RelaunchAtExit>(RelaunchAtExit::ofRunningProgram())) {
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    if (!Translations::installRussian(application_))
        qWarning("Qt's Russian translations (qtbase_ru.qm) are not installed; its dialogs stay in English");
    QGuiApplication::setDesktopFileName(QStringLiteral("quorvel"));
    UpdateController::setSharedEnvironment(
        desktopUpdateEnvironment([] { return AppModel::shared().player().isPlaying(); },
                                 [] {
                                     AppModel::shared().saveNow();
                                     AppModel::shared().waitForSaves();
                                 },
                                 [relaunch = relaunch_] {
                                     // The update is installed: quit cleanly, then start the new version.
                                     relaunch->request();
                                     QCoreApplication::quit();
                                 }));

    AppModel::Engines engines;
    engines.player = std::make_unique<AudioPlayer>();
    engines.player->installationStarted = &UpdateController::sharedInstallationStarted;
    engines.analyses = std::make_unique<AnalysisQueue>();
    engines.outputs = std::make_unique<AudioOutputs>();
    engines.mediaKeys = std::make_unique<MprisService>();
    engines.mediaKeys->setRaiseHandler([this] {
        if (shell_) shell_->raiseMain();
    });
    engines.mediaKeys->setQuitHandler([this] {
        if (shell_) shell_->requestQuit();
    });
    AppModel& model = AppModel::createShared(std::move(engines));
    model.setDialogs(std::make_unique<WidgetDialogs>());

    shell_ = std::make_unique<Shell>(model);
    TerminationSignals::forward(*shell_, [this] { shell_->requestQuit(); });
}

Application::~Application() = default;

int Application::exec() {
    shell_->start();
    // Every song played is separated, so the model is opened once the window is up rather than
    // when the first song starts: loading the runtime takes a second or two, and while it maps its
    // libraries no thread of the process can start, which must not fall on a song's start.
    QTimer::singleShot(AnalysisQueue::modelOpeningDelay, &application_,
                       [] { AppModel::shared().analyses().openModelAhead(); });
    const int status = QApplication::exec();
    relaunch_->runIfRequested();
    return status;
}

}  // namespace quorvel
