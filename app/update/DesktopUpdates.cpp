/*
 * Assembles what the update controller needs: a factory for the updater, the two callbacks about
 * playing and saving, and the dialogs. The factory runs later, when it is called with a delegate,
 * and fills the updater's own environment from what it captured here.
 */
#include "app/update/DesktopUpdates.hpp"

#include <QCoreApplication>
#include <QSettings>
#include <memory>
#include <utility>

#include "app/update/MessageBoxUpdatePrompts.hpp"
#include "app/update/PackageKitUpdater.hpp"

namespace quorvel {

UpdateController::Environment desktopUpdateEnvironment(std::function<bool()> isPlaying,
                                                       std::function<void()> saveLibrary,
                                                       std::function<void()> relaunch) {
    // Shared, so that the controller and the updater show their dialogs through the same object.
    auto prompts = std::make_shared<MessageBoxUpdatePrompts>();
    const QString executable = QCoreApplication::applicationFilePath();
    auto makeUpdater = [prompts, executable, relaunch = std::move(relaunch)](UpdaterDelegate& delegate) {
        PackageKitUpdater::Environment environment;
        environment.installedVersion = QStringLiteral(QUORVEL_VERSION);
        environment.executable = executable;
        environment.settings =
            std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("Quorvel"), QStringLiteral("Quorvel"));
        environment.prompts = prompts;
        // Copied, not moved: the factory keeps its own callback and can be called again.
        environment.relaunch = relaunch;
        return std::unique_ptr<Updater>(
            std::make_unique<PackageKitUpdater>(std::move(environment), delegate));
    };
    return UpdateController::Environment{std::move(makeUpdater), std::move(isPlaying), std::move(saveLibrary),
                                         std::move(prompts)};
}

}  // namespace quorvel
