#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/update/UpdatePrompts.hpp"
#include "app/update/Updater.hpp"
#include "platform/errors/Error.hpp"

namespace quorvel {

// Connects the application to its updater and makes sure no update step interrupts music: a check
// is refused while music plays, a ready update whose relaunch would stop the music waits until the
// user asks for it while paused, the library is written before an installation starts, and once
// an installation has started the player refuses to play. The updater's delegate. Main thread only.
class UpdateController : public QObject, private UpdaterDelegate {
    Q_OBJECT

public:
    static constexpr const char* pauseBeforeCheckText = "Сначала поставьте музыку на паузу.";
    static constexpr const char* pauseBeforeInstallText =
        "Поставьте музыку на паузу, затем повторите установку.";
    static constexpr const char* messageInformativeText = "Обновление не должно прерывать вашу работу.";
    static constexpr const char* messageButton = "Понятно";
    static constexpr const char* postponedMessage = "Обновление можно установить позже";
    static constexpr const char* postponedInformativeText =
        "Сейчас играет музыка. Когда будет удобно, поставьте её на паузу и выберите Quorvel → "
        "Установить обновление и перезапустить…";
    static constexpr const char* postponedButton = "Позже";
    static constexpr const char* refusalDomain = "Quorvel.Update";
    static constexpr int refusalCode = 1;
    static constexpr const char* refusalDescription = "Проверка обновлений отложена до остановки музыки.";

    // What the controller is built from: its updater (made with the controller as delegate, not
    // yet started), whether music plays, how the library is written at once, and the alerts.
    struct Environment {
        std::function<std::unique_ptr<Updater>(UpdaterDelegate&)> makeUpdater;
        std::function<bool()> isPlaying;
        std::function<void()> saveLibrary;
        std::shared_ptr<UpdatePrompts> prompts;
    };

    // The environment of shared(); set once by the composition root before the first shared().
    static void setSharedEnvironment(Environment environment);
    // The one controller, created (and its updater started) on first use. Throws std::logic_error
    // when no environment was set.
    static UpdateController& shared();
    // The one controller if it exists yet, else null.
    static UpdateController* sharedIfCreated();
    // The player's question whether an update installation has started: false until the shared
    // controller exists, then its installationStarted.
    static bool sharedInstallationStarted();

    // Creates the updater, mirrors its settings and state, and starts it.
    explicit UpdateController(Environment environment, QObject* parent = nullptr);
    ~UpdateController() override;
    UpdateController(const UpdateController&) = delete;
    UpdateController& operator=(const UpdateController&) = delete;

    // Published state; each has its own change signal, sent on a real change, then changed().
    bool canCheck() const { return canCheck_; }
    bool installationPending() const { return installationPending_; }
    bool installationStarted() const { return installationStarted_; }
    bool automaticChecks() const { return automaticChecks_; }
    // Publishes the value, then writes it to the updater's setting.
    void setAutomaticChecks(bool checks);

    // Whether music plays now.
    bool isPlaying() const;

    // The check action of the menu item and the settings button.
    void checkForUpdates();
    // Installs a postponed update now.
    void installWhenReady();
    // A modal alert with `text` and the controller's informative text and button.
    void showMessage(const std::string& text);

    // The error handed to the updater when a check is refused.
    static ErrorInfo refusalError();

signals:
    void canCheckChanged();
    void installationPendingChanged();
    void installationStartedChanged();
    void automaticChecksChanged();
    void changed();

private:
    std::optional<ErrorInfo> mayPerformUpdateCheck() override;
    bool shouldPostponeRelaunch(std::function<void()> installHandler) override;
    void didAbort(const ErrorInfo& error) override;

    void set(bool& field, bool value, void (UpdateController::*signal)());
    void showPostponementAlert();

    Environment environment_;
    bool canCheck_ = false;
    bool installationPending_ = false;
    bool installationStarted_ = false;
    bool automaticChecks_ = false;
    std::function<void()> installHandler_;
    std::unique_ptr<Updater> controller_;
    QMetaObject::Connection observation_;
};

}  // namespace quorvel
