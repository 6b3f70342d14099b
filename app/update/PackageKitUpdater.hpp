#pragma once

#include <QDBusConnection>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/update/UpdatePrompts.hpp"
#include "app/update/Updater.hpp"
#include "platform/desktop/PackageKitClient.hpp"

namespace quorvel {

// The updater of an application installed as a Debian package: the desktop's own package service,
// PackageKit, finds, downloads and installs the package's updates; after the installation the
// application relaunches. Checks are possible only where the running program belongs to the
// package and the service is on the bus. Its settings live in QSettings under "Updates/".
// Main thread only.
class PackageKitUpdater : public Updater {
    Q_OBJECT

public:
    static constexpr const char* automaticChecksKey = "Updates/automaticChecks";
    static constexpr const char* automaticDownloadsKey = "Updates/automaticDownloads";
    static constexpr const char* systemProfileKey = "Updates/sendsSystemProfile";
    static constexpr const char* lastCheckKey = "Updates/lastCheck";

    // How long each step may take; a step that takes longer is cancelled and reported.
    struct Timeouts {
        std::chrono::milliseconds availability = std::chrono::seconds(10);
        std::chrono::milliseconds refresh = std::chrono::minutes(3);
        std::chrono::milliseconds query = std::chrono::minutes(1);
        std::chrono::milliseconds download = std::chrono::minutes(15);
        std::chrono::milliseconds install = std::chrono::minutes(15);
    };
    // When automatic checks run: `interval` after the last check, never sooner than `firstDelay`
    // after start; a refused check is tried again after `retryAfterRefusal`.
    struct Schedule {
        std::chrono::milliseconds interval = std::chrono::hours(24);
        std::chrono::milliseconds firstDelay = std::chrono::minutes(2);
        std::chrono::milliseconds retryAfterRefusal = std::chrono::hours(1);
    };
    using OwnerQuery =
        std::function<void(const QString& file, QObject* context, std::function<void(QStringList)>)>;

    struct Environment {
        // The system bus unless given.
        std::optional<QDBusConnection> bus;
        QString packageName = QStringLiteral("quorvel");
        QString installedVersion;
        // The running program's file, taken at start-up (an upgrade replaces it later).
        QString executable;
        // Which packages own a file; dpkg's database by default.
        OwnerQuery ownersOf;
        std::shared_ptr<QSettings> settings;
        std::shared_ptr<UpdatePrompts> prompts;
        // Runs after a successful installation: quit cleanly and start the program again.
        std::function<void()> relaunch;
        Timeouts timeouts;
        Schedule schedule;
    };

    // Texts of the updater's own dialogs.
    static constexpr const char* upToDateMessage = "Установлена последняя версия Quorvel.";
    static constexpr const char* checkFailedMessage = "Не удалось проверить обновления.";
    static constexpr const char* downloadFailedMessage = "Не удалось загрузить обновление.";
    static constexpr const char* installFailedMessage = "Не удалось установить обновление.";
    static constexpr const char* timeoutText = "Служба пакетов не ответила вовремя.";
    static constexpr const char* okButton = "OK";
    static constexpr const char* errorDomain = "Quorvel.PackageKit";

    PackageKitUpdater(Environment environment, UpdaterDelegate& delegate, QObject* parent = nullptr);
    ~PackageKitUpdater() override;

    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool checks) override;
    void setAutomaticallyDownloadsUpdates(bool downloads) override;
    void setSendsSystemProfile(bool sends) override;
    bool canCheckForUpdates() const override;
    void start() override;
    void checkForUpdates() override;

    // Whether the running program was found to belong to the package with the service on the bus.
    bool isAvailable() const { return available_; }
    // Whether an automatic check is scheduled, and in how long.
    bool isCheckScheduled() const { return scheduled_.isActive(); }
    std::chrono::milliseconds nextCheckIn() const;

private:
    enum class Stage { idle, checking, offering, downloading, ready, installing };

    void connected(const QDBusConnection& bus);
    void becomeAvailable();
    void beginSession(bool userInitiated);
    void refreshed(std::uint64_t session, const PackageKit::Outcome& outcome);
    void queried(std::uint64_t session, const PackageKit::Outcome& outcome);
    void answered(std::uint64_t session, bool accepted);
    void downloaded(std::uint64_t session, const PackageKit::Outcome& outcome);
    void askToRelaunch();
    void installReady();
    void installed(std::uint64_t session, const PackageKit::Outcome& outcome);
    void fail(const char* message, const PackageKit::Failure& failure, bool show);
    void endSession();
    void setStage(Stage stage);
    void scheduleNextCheck();
    void scheduledCheck();
    bool current(std::uint64_t session) const { return session == session_; }

    Environment environment_;
    UpdaterDelegate& delegate_;
    // Made once the program is known to be packaged and the bus is connected.
    std::unique_ptr<PackageKit::Client> client_;
    QTimer scheduled_;
    Stage stage_ = Stage::idle;
    std::uint64_t session_ = 0;
    bool userInitiated_ = false;
    bool started_ = false;
    bool available_ = false;
    bool automaticDownloads_ = false;
    QString updateId_;
    QString updateVersion_;
};

}  // namespace quorvel
