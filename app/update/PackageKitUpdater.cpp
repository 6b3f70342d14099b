/*
 * Checks for, downloads and installs the program's own package through PackageKit, one session at
 * a time. start() makes checking available only if the running executable belongs to that package.
 * A session then refreshes the cache, queries the updates, offers one, downloads it, asks about
 * the relaunch and installs; stage_ holds the step reached, and each step starts the next from its
 * callback. The callbacks carry their session's number, so a result that comes after the session
 * ended is dropped. Failures and refused offers go back to idle through endSession(), which also
 * plans the next automatic check.
 */
#include "app/update/PackageKitUpdater.hpp"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <limits>
#include <utility>

#include "platform/async/Background.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/desktop/DebianPackageOwner.hpp"

namespace quorvel {

namespace {

using namespace std::chrono;

std::string text(const QString& value) { return value.toStdString(); }

// Clamped because the timer takes an int: 30 days are 2592000000 ms, above the limit of
// 2147483647, and become that limit. A negative delay becomes 0.
int timerMs(milliseconds delay) {
    return int(std::clamp<milliseconds::rep>(delay.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace

PackageKitUpdater::PackageKitUpdater(Environment environment, UpdaterDelegate& delegate, QObject* parent)
    : Updater(parent), environment_(std::move(environment)), delegate_(delegate) {
    if (!environment_.ownersOf) {
        environment_.ownersOf = [](const QString& file, QObject* context,
                                   std::function<void(QStringList)> done) {
            DebianPackageOwner::query(file, context, std::move(done));
        };
    }
    automaticDownloads_ = environment_.settings->value(automaticDownloadsKey, false).toBool();
    scheduled_.setSingleShot(true);
    connect(&scheduled_, &QTimer::timeout, this, &PackageKitUpdater::scheduledCheck);
}

PackageKitUpdater::~PackageKitUpdater() = default;

bool PackageKitUpdater::automaticallyChecksForUpdates() const {
    return environment_.settings->value(automaticChecksKey, false).toBool();
}

void PackageKitUpdater::setAutomaticallyChecksForUpdates(bool checks) {
    QUORVEL_ASSERT_MAIN_THREAD();
    environment_.settings->setValue(automaticChecksKey, checks);
    // Applies the setting at once: the timer is started when checks are turned on and stopped when
    // they are turned off.
    scheduleNextCheck();
}

void PackageKitUpdater::setAutomaticallyDownloadsUpdates(bool downloads) {
    QUORVEL_ASSERT_MAIN_THREAD();
    automaticDownloads_ = downloads;
    environment_.settings->setValue(automaticDownloadsKey, downloads);
}

void PackageKitUpdater::setSendsSystemProfile(bool sends) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Kept as the setting says; the package service takes no profile, so none is ever sent.
    environment_.settings->setValue(systemProfileKey, sends);
}

// Ready counts as well, because checkForUpdates() then asks about the relaunch instead of starting
// a session.
bool PackageKitUpdater::canCheckForUpdates() const {
    return available_ && (stage_ == Stage::idle || stage_ == Stage::ready);
}

milliseconds PackageKitUpdater::nextCheckIn() const {
    return scheduled_.isActive() ? milliseconds(scheduled_.remainingTime()) : milliseconds::max();
}

void PackageKitUpdater::start() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (started_) return;
    started_ = true;
    if (environment_.executable.isEmpty()) return;
    environment_.ownersOf(environment_.executable, this, [this](const QStringList& owners) {
        // A program that the package does not own, such as a local build, stays unavailable: no
        // check is scheduled and canCheckForUpdates() remains false.
        if (!owners.contains(environment_.packageName)) return;
        if (environment_.bus) return connected(*environment_.bus);
        // Connecting waits for the bus daemon's greeting, so it happens off the main thread.
        QPointer<PackageKitUpdater> self(this);
        // The worker only carries `self` along; it is tested back on the main thread, as the
        // updater may be gone by then.
        async::detach(async::Priority::utility, [self] {
            const QDBusConnection bus = QDBusConnection::systemBus();
            async::postToMain(nullptr, [self, bus] {
                if (self) self->connected(bus);
            });
        });
    });
}

void PackageKitUpdater::connected(const QDBusConnection& bus) {
    client_ = std::make_unique<PackageKit::Client>(bus);
    client_->queryAvailability(
        [this](bool available) {
            if (available) becomeAvailable();
        },
        environment_.timeouts.availability);
}

void PackageKitUpdater::becomeAvailable() {
    const bool before = canCheckForUpdates();
    available_ = true;
    if (canCheckForUpdates() != before) emit canCheckForUpdatesChanged(canCheckForUpdates());
    scheduleNextCheck();
}

// Signals only a real change of canCheckForUpdates(): idle to checking emits false, checking to
// offering emits nothing.
void PackageKitUpdater::setStage(Stage stage) {
    const bool before = canCheckForUpdates();
    stage_ = stage;
    if (canCheckForUpdates() != before) emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void PackageKitUpdater::checkForUpdates() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!canCheckForUpdates()) return;
    // A downloaded update is not looked for again: the user is asked about its relaunch once more.
    if (stage_ == Stage::ready) return askToRelaunch();
    beginSession(true);
}

void PackageKitUpdater::beginSession(bool userInitiated) {
    // Asked before anything changes, so a refusal leaves the stage and the last check time as they
    // were. The user is told the reason; an automatic check just tries again later.
    if (auto refusal = delegate_.mayPerformUpdateCheck()) {
        if (userInitiated)
            environment_.prompts->showAlert(UpdateAlert{refusal->description, {}, okButton});
        else
            scheduled_.start(timerMs(environment_.schedule.retryAfterRefusal));
        return;
    }
    // Captured by value in the callbacks below, which is how a late result is told from one of the
    // running session.
    const auto session = ++session_;
    userInitiated_ = userInitiated;
    updateId_.clear();
    updateVersion_.clear();
    scheduled_.stop();
    // Written when the check starts, so a failed check also counts and the next automatic one
    // waits for the whole interval.
    environment_.settings->setValue(lastCheckKey, QDateTime::currentDateTimeUtc());
    setStage(Stage::checking);
    client_->run(PackageKit::refreshCache(environment_.timeouts.refresh),
                 [this, session](const PackageKit::Outcome& outcome) { refreshed(session, outcome); });
}

void PackageKitUpdater::refreshed(std::uint64_t session, const PackageKit::Outcome& outcome) {
    if (!current(session)) return;
    if (!outcome.succeeded()) return fail(checkFailedMessage, *outcome.failure, userInitiated_);
    client_->run(PackageKit::getUpdates(environment_.timeouts.query),
                 [this, session](const PackageKit::Outcome& outcome) { queried(session, outcome); });
}

void PackageKitUpdater::queried(std::uint64_t session, const PackageKit::Outcome& outcome) {
    if (!current(session)) return;
    if (!outcome.succeeded()) return fail(checkFailedMessage, *outcome.failure, userInitiated_);
    const auto update =
        std::find_if(outcome.packages.begin(), outcome.packages.end(), [this](const auto& package) {
            return package.name() == environment_.packageName && package.info != PackageKit::Info::blocked;
        });
    if (update == outcome.packages.end()) {
        // An automatic check that finds nothing ends silently.
        if (userInitiated_) {
            const UpdateAlert alert{upToDateMessage, "Версия " + text(environment_.installedVersion) + ".",
                                    okButton};
            // Queued, because showing an alert may run a nested event loop; by then the client's
            // callback has returned and the session has ended.
            QMetaObject::invokeMethod(
                this, [this, alert] { environment_.prompts->showAlert(alert); }, Qt::QueuedConnection);
        }
        return endSession();
    }
    updateId_ = update->id;
    updateVersion_ = update->version();
    // Goes on as if the user had accepted, with the stage still at checking; answered() lets that
    // stage through for this case.
    if (!userInitiated_ && automaticDownloads_) return answered(session, true);
    setStage(Stage::offering);
    const UpdateOffer offer{text(updateVersion_), text(environment_.installedVersion)};
    QMetaObject::invokeMethod(
        this,
        [this, session, offer] {
            QPointer<PackageKitUpdater> self(this);
            environment_.prompts->offerUpdate(offer, [self, session](bool accepted) {
                if (self) self->answered(session, accepted);
            });
        },
        Qt::QueuedConnection);
}

void PackageKitUpdater::answered(std::uint64_t session, bool accepted) {
    // The session number drops a reply to an older offer, the stage a second reply to the same
    // one: after the first the download is already running.
    if (!current(session) || (stage_ != Stage::offering && stage_ != Stage::checking)) return;
    if (!accepted) return endSession();
    setStage(Stage::downloading);
    client_->run(PackageKit::downloadPackages({updateId_}, environment_.timeouts.download),
                 [this, session](const PackageKit::Outcome& outcome) { downloaded(session, outcome); });
}

void PackageKitUpdater::downloaded(std::uint64_t session, const PackageKit::Outcome& outcome) {
    if (!current(session)) return;
    // Shown even in an automatic session, unlike a failed check.
    if (!outcome.succeeded()) return fail(downloadFailedMessage, *outcome.failure, true);
    setStage(Stage::ready);
    askToRelaunch();
}

// The delegate may keep the continuation and call it much later, so it holds a guarded pointer. If
// it does not postpone, the installation starts right away.
void PackageKitUpdater::askToRelaunch() {
    QPointer<PackageKitUpdater> self(this);
    const bool postponed = delegate_.shouldPostponeRelaunch([self] {
        if (self) self->installReady();
    });
    if (!postponed) installReady();
}

void PackageKitUpdater::installReady() {
    // Every kept continuation of the same ready update leads here; only the first one installs.
    if (stage_ != Stage::ready) return;
    // The continuation carries no number of its own; the ready stage checked above ties it to the
    // current session.
    const auto session = session_;
    setStage(Stage::installing);
    client_->run(PackageKit::updatePackages({updateId_}, environment_.timeouts.install),
                 [this, session](const PackageKit::Outcome& outcome) { installed(session, outcome); });
}

void PackageKitUpdater::installed(std::uint64_t session, const PackageKit::Outcome& outcome) {
    if (!current(session)) return;
    if (!outcome.succeeded()) return fail(installFailedMessage, *outcome.failure, true);
    // The stage stays "installing": the new version runs after the relaunch.
    if (environment_.relaunch) environment_.relaunch();
}

void PackageKitUpdater::fail(const char* message, const PackageKit::Failure& failure, bool show) {
    const QString details =
        failure.kind == PackageKit::Failure::Kind::timeout ? QString::fromUtf8(timeoutText) : failure.details;
    // Ended before the delegate hears of the error, so that it finds the updater idle again and
    // the next check planned.
    endSession();
    const ErrorInfo error{errorDomain, failure.code, message,
                          details.isEmpty() ? std::nullopt : std::optional(text(details)), nullptr};
    delegate_.didAbort(error);
    if (!show) return;
    const UpdateAlert alert{message, text(details), okButton};
    QMetaObject::invokeMethod(
        this, [this, alert] { environment_.prompts->showAlert(alert); }, Qt::QueuedConnection);
}

void PackageKitUpdater::endSession() {
    // Makes the number held by callbacks still under way outdated before the stage changes.
    ++session_;
    setStage(Stage::idle);
    scheduleNextCheck();
}

void PackageKitUpdater::scheduleNextCheck() {
    scheduled_.stop();
    if (!available_ || !automaticallyChecksForUpdates()) return;
    const auto now = QDateTime::currentDateTimeUtc();
    const auto last = environment_.settings->value(lastCheckKey).toDateTime();
    // Never checked before: soon after start.
    milliseconds remaining{0};
    // The remainder of the interval: if it were 24 hours and the last check 5 hours ago, 19 hours
    // are left. A last check in the future (the clock was set back) counts as just now, so the
    // wait never exceeds one interval.
    if (last.isValid())
        remaining = environment_.schedule.interval - milliseconds(std::max<qint64>(0, last.msecsTo(now)));
    // An overdue check has a remainder of zero or less and still waits for the first delay.
    scheduled_.start(timerMs(std::max(remaining, environment_.schedule.firstDelay)));
}

void PackageKitUpdater::scheduledCheck() {
    // The timer can fire during a session, since changing the automatic checks setting restarts it
    // at any stage.
    if (stage_ != Stage::idle) {
        // Busy, or an update waits for the user: nothing is installed without being asked.
        scheduled_.start(timerMs(environment_.schedule.retryAfterRefusal));
        return;
    }
    beginSession(false);
}

}  // namespace quorvel
