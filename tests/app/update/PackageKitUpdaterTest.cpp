/*
 * Runs the real updater against a scripted package service on a private bus, first with a
 * recording delegate and then with the real controller in that role. Each test scripts the
 * service's steps and the user's answers, starts the updater, waits until a check is possible and
 * then compares the service's recorded calls with the prompts, aborts and relaunches. Everything
 * happens on the event loop, so results are awaited with waitFor, and the absence of an effect is
 * checked after linger. Scripts and settings that influence the start must be in place before
 * create or createAvailable.
 */
#include <gtest/gtest.h>

#include <QMetaObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "PackageKitPrivateBus.hpp"
#include "PackageKitScriptedService.hpp"
#include "UpdateTestDoubles.hpp"
#include "app/update/PackageKitUpdater.hpp"
#include "app/update/UpdateController.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::PackageKitPrivateBus;
using testing::PackageKitScriptedService;
using testing::RecordingPrompts;

// The second field of the id is the version the offer must show: 0.2.0 here, against the installed
// 0.1.0.
const PackageKit::Package newerQuorvel{5, QStringLiteral("quorvel;0.2.0;amd64;local"),
                                       QStringLiteral("Quorvel")};
const PackageKit::Package otherUpdate{6, QStringLiteral("libfoo1;2.1-1;amd64;debian"), QStringLiteral("Foo")};
// UpdatePackages appears twice because the first call downloads and the second installs.
const QStringList fullUpdate{"RefreshCache", "GetUpdates", "UpdatePackages", "UpdatePackages"};

// The delegate answers as the test says and records what it was told.
class RecordingDelegate : public UpdaterDelegate {
public:
    std::optional<ErrorInfo> refusal;
    bool postpones = false;
    int permissionQuestions = 0;
    int relaunchRequests = 0;
    // The continuation of the latest postponed relaunch; a test calls it to let the installation
    // go on.
    std::function<void()> handler;
    std::vector<ErrorInfo> aborts;

    std::optional<ErrorInfo> mayPerformUpdateCheck() override {
        ++permissionQuestions;
        return refusal;
    }
    // The handler is kept only when postponing; returning false lets the updater install straight
    // away.
    bool shouldPostponeRelaunch(std::function<void()> installHandler) override {
        ++relaunchRequests;
        if (postpones) handler = std::move(installHandler);
        return postpones;
    }
    void didAbort(const ErrorInfo& error) override { aborts.push_back(error); }
};

// Holds everything an updater talks to. A test may change the service, owners, settings or
// delegate first, then calls create with an adjusted environment, or createAvailable for the
// ordinary case.
class PackageKitUpdaterTest : public ::testing::Test {
protected:
    PackageKitPrivateBus bus;
    std::unique_ptr<PackageKitScriptedService> service =
        std::make_unique<PackageKitScriptedService>(bus.connect());
    QTemporaryDir folder;
    std::shared_ptr<QSettings> settings =
        std::make_shared<QSettings>(folder.filePath("updates.conf"), QSettings::IniFormat);
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    RecordingDelegate delegate;
    // The packages reported as owning the executable; checks become possible when the updater's
    // own package is among them.
    QStringList owners{"quorvel"};
    int relaunches = 0;
    // Declared last so that it is destroyed first, while the delegate it refers to and the members
    // its callbacks use still exist.
    std::unique_ptr<PackageKitUpdater> updater;

    PackageKitUpdater::Environment environment() {
        PackageKitUpdater::Environment environment;
        environment.bus = bus.connect();
        environment.installedVersion = "0.1.0";
        environment.executable = "/usr/bin/quorvel";
        // Answers like dpkg would, later on the event loop.
        environment.ownersOf = [this](const QString&, QObject* context,
                                      std::function<void(QStringList)> done) {
            // The call is queued on the context, so Qt drops it if that object is gone by then.
            // The owners are read when the call runs, not when it is queued.
            QMetaObject::invokeMethod(
                context, [this, done] { done(owners); }, Qt::QueuedConnection);
        };
        environment.settings = settings;
        environment.prompts = prompts;
        environment.relaunch = [this] { ++relaunches; };
        // Five seconds is below waitFor's ten, so a step that hangs shows up as the updater's own
        // timeout before the test gives up.
        environment.timeouts.refresh = 5s;
        environment.timeouts.query = 5s;
        environment.timeouts.download = 5s;
        environment.timeouts.install = 5s;
        // A due automatic check starts within a test's patience and a refused one is repeated
        // soon, while the interval of an hour keeps a second regular check out of the same test.
        environment.schedule.firstDelay = 50ms;
        environment.schedule.interval = 1h;
        environment.schedule.retryAfterRefusal = 100ms;
        return environment;
    }

    // Starting is part of creation, so anything the updater reads at its start has to be set
    // before this call.
    void create(PackageKitUpdater::Environment with) {
        updater = std::make_unique<PackageKitUpdater>(std::move(with), delegate);
        updater->start();
    }

    // A started updater that found the package and the service.
    void createAvailable() {
        create(environment());
        ASSERT_TRUE(async::runEventLoopUntil([&] { return updater->canCheckForUpdates(); }, 5s));
    }

    // Returns false if the condition does not hold within ten seconds, so callers assert the
    // result before relying on what they waited for.
    bool waitFor(const std::function<bool()>& condition) { return async::runEventLoopUntil(condition, 10s); }
    // Runs the event loop for the whole time, giving an unwanted call or prompt the chance to
    // appear before a test asserts that there was none.
    static void linger(std::chrono::milliseconds time = 200ms) {
        async::runEventLoopUntil([] { return false; }, time);
    }
};

TEST_F(PackageKitUpdaterTest, ChecksBecomePossibleForTheInstalledPackageWithTheServiceOnTheBus) {
    create(environment());
    // Connecting the spy after the start loses no signal, because the owner's answer is queued and
    // cannot arrive before the event loop runs.
    QSignalSpy changes(updater.get(), &Updater::canCheckForUpdatesChanged);
    EXPECT_FALSE(updater->canCheckForUpdates());

    ASSERT_TRUE(waitFor([&] { return updater->canCheckForUpdates(); }));
    ASSERT_EQ(changes.count(), 1);
    EXPECT_TRUE(changes.at(0).at(0).toBool());
    EXPECT_TRUE(service->calls().empty()) << "finding out starts no transaction";
}

TEST_F(PackageKitUpdaterTest, AProgramOfNoPackageCannotCheck) {
    owners = {"something-else"};
    create(environment());
    linger();
    EXPECT_FALSE(updater->canCheckForUpdates());
    // The request is made although checks are impossible, to show that the updater itself ignores
    // it and does not rely on its caller to ask first.
    updater->checkForUpdates();
    linger(50ms);
    EXPECT_TRUE(service->calls().empty());
}

TEST_F(PackageKitUpdaterTest, WithoutThePackageServiceNoCheckIsPossible) {
    // The service must leave the bus before the updater starts, or the updater could still find
    // it.
    service.reset();
    create(environment());
    linger();
    EXPECT_FALSE(updater->canCheckForUpdates());
}

TEST_F(PackageKitUpdaterTest, DpkgDecidesWhetherTheRunningProgramIsPackaged) {
    auto with = environment();
    with.ownersOf = nullptr;  // dpkg's database, as in the product
    with.executable = "/usr/bin/dpkg-query";
    // dpkg-query belongs to the package dpkg, so this pair matches on any system that has dpkg,
    // without quorvel being installed.
    with.packageName = "dpkg";
    create(std::move(with));
    EXPECT_TRUE(waitFor([&] { return updater->canCheckForUpdates(); }));
}

TEST_F(PackageKitUpdaterTest, WithoutAGivenBusTheSystemBusIsConnectedOffTheMainThread) {
    // The process's first use of the system bus decides where it is; here it is the private one.
    static bool connectedBefore = false;
    // exchange returns the previous value: false on the first run, which goes on, and true when
    // the test is repeated in the same process, which skips.
    if (std::exchange(connectedBefore, true)) GTEST_SKIP() << "the system bus was chosen by an earlier run";
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().toUtf8());
    auto with = environment();
    with.bus.reset();
    create(std::move(with));
    EXPECT_TRUE(waitFor([&] { return updater->canCheckForUpdates(); }));
}

TEST_F(PackageKitUpdaterTest, AFoundUpdateIsOfferedDownloadedInstalledAndRelaunched) {
    // The foreign package comes first, so taking the first entry instead of looking for the own
    // package would fail the test.
    service->steps["GetUpdates"].packages = {otherUpdate, newerQuorvel};
    // An answer set in advance settles the offer without the test; tests that leave this empty
    // reply through pendingReply when they choose.
    prompts->answers = {true};
    createAvailable();

    updater->checkForUpdates();
    EXPECT_FALSE(updater->canCheckForUpdates()) << "one check at a time";

    ASSERT_TRUE(waitFor([&] { return relaunches == 1; }));
    EXPECT_EQ(service->roles(), fullUpdate);
    EXPECT_EQ(prompts->offers, (std::vector<UpdateOffer>{{"0.2.0", "0.1.0"}}));
    const auto updates = service->callsOf("UpdatePackages");
    // Both calls demand trusted packages; the extra onlyDownload flag is what keeps the first from
    // installing.
    EXPECT_EQ(updates[0].arguments.at(0).toULongLong(),
              PackageKit::TransactionFlag::onlyTrusted | PackageKit::TransactionFlag::onlyDownload);
    EXPECT_EQ(updates[1].arguments.at(0).toULongLong(), PackageKit::TransactionFlag::onlyTrusted);
    // Only the own package's id is passed, so the other available update is left alone.
    EXPECT_EQ(updates[1].arguments.at(1).toStringList(), QStringList{newerQuorvel.id});
    EXPECT_EQ(delegate.permissionQuestions, 1);
    EXPECT_EQ(delegate.relaunchRequests, 1);
    EXPECT_TRUE(delegate.aborts.empty());
    EXPECT_TRUE(prompts->alerts.empty());
    EXPECT_FALSE(updater->canCheckForUpdates()) << "the old version waits for its relaunch";
}

TEST_F(PackageKitUpdaterTest, WithNoUpdateTheUserIsToldAndCanCheckAgain) {
    // An update for another package counts as no update at all.
    service->steps["GetUpdates"].packages = {otherUpdate};
    createAvailable();

    updater->checkForUpdates();

    ASSERT_TRUE(waitFor([&] { return !prompts->alerts.empty(); }));
    EXPECT_EQ(prompts->alerts[0].message, PackageKitUpdater::upToDateMessage);
    EXPECT_EQ(prompts->alerts[0].informativeText, "Версия 0.1.0.");
    EXPECT_EQ(service->roles(), (QStringList{"RefreshCache", "GetUpdates"}));
    EXPECT_TRUE(prompts->offers.empty());
    EXPECT_TRUE(delegate.aborts.empty());
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(PackageKitUpdaterTest, AServiceErrorAbortsTheUpdateAndIsShown) {
    // The code and text travel through separately: 2 becomes the abort's code, and the text
    // becomes both its failure reason and the alert's second line.
    service->steps["RefreshCache"].errorCode = std::pair{2u, QStringLiteral("Network is unreachable")};
    service->steps["RefreshCache"].exit = PackageKit::Exit::failed;
    createAvailable();

    updater->checkForUpdates();

    ASSERT_TRUE(waitFor([&] { return !prompts->alerts.empty(); }));
    ASSERT_EQ(delegate.aborts.size(), 1u);
    EXPECT_EQ(delegate.aborts[0].domain, PackageKitUpdater::errorDomain);
    EXPECT_EQ(delegate.aborts[0].code, 2);
    EXPECT_EQ(delegate.aborts[0].description, PackageKitUpdater::checkFailedMessage);
    EXPECT_EQ(delegate.aborts[0].failureReason, std::optional<std::string>("Network is unreachable"));
    EXPECT_EQ(prompts->alerts[0],
              (UpdateAlert{PackageKitUpdater::checkFailedMessage, "Network is unreachable", "OK"}));
    // The failed refresh ends the check, so GetUpdates is not asked.
    EXPECT_EQ(service->roles(), QStringList{"RefreshCache"});
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(PackageKitUpdaterTest, AStuckTransactionIsCancelledReportedAndLeavesNothingStuck) {
    // The transaction stays open, so the updater's query timeout is the one thing that can end
    // this check.
    service->steps["GetUpdates"].finishes = false;
    auto with = environment();
    with.timeouts.query = 300ms;
    create(std::move(with));
    ASSERT_TRUE(waitFor([&] { return updater->canCheckForUpdates(); }));

    updater->checkForUpdates();

    ASSERT_TRUE(waitFor([&] { return !prompts->alerts.empty(); }));
    EXPECT_EQ(prompts->alerts[0],
              (UpdateAlert{PackageKitUpdater::checkFailedMessage, PackageKitUpdater::timeoutText, "OK"}));
    ASSERT_EQ(delegate.aborts.size(), 1u);
    // Cancel is a message to the service and may arrive after the alert is shown, so it is awaited
    // separately.
    EXPECT_TRUE(waitFor([&] { return service->callsOf("Cancel").size() == 1; }));
    EXPECT_TRUE(updater->canCheckForUpdates());

    // The next check runs normally.
    service->steps["GetUpdates"] = {};
    // Without clearing, the old timeout alert would satisfy the next wait immediately.
    prompts->alerts.clear();
    updater->checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return !prompts->alerts.empty(); }));
    EXPECT_EQ(prompts->alerts[0].message, PackageKitUpdater::upToDateMessage);
}

TEST_F(PackageKitUpdaterTest, ADeclinedOfferDownloadsNothing) {
    service->steps["GetUpdates"].packages = {newerQuorvel};
    prompts->answers = {false};
    createAvailable();

    updater->checkForUpdates();

    // Checks are possible before the request as well, so the offer is required too; together they
    // mean that the offer was made and its refusal has ended the check.
    ASSERT_TRUE(waitFor([&] { return !prompts->offers.empty() && updater->canCheckForUpdates(); }));
    linger(50ms);
    EXPECT_EQ(service->roles(), (QStringList{"RefreshCache", "GetUpdates"}));
    EXPECT_TRUE(delegate.aborts.empty());
    EXPECT_EQ(delegate.relaunchRequests, 0);
}

TEST_F(PackageKitUpdaterTest, APostponedRelaunchInstallsOnlyWhenItsContinuationIsCalled) {
    service->steps["GetUpdates"].packages = {newerQuorvel};
    prompts->answers = {true};
    delegate.postpones = true;
    createAvailable();

    updater->checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return delegate.relaunchRequests == 1; }));
    linger(100ms);
    EXPECT_EQ(service->callsOf("UpdatePackages").size(), 1u) << "downloaded, not installed";
    EXPECT_EQ(relaunches, 0);

    // Asking again while it waits asks about the same relaunch; nothing is looked up again.
    updater->checkForUpdates();
    // The second question is put during the call itself, with no event loop in between.
    EXPECT_EQ(delegate.relaunchRequests, 2);
    EXPECT_EQ(service->callsOf("RefreshCache").size(), 1u);

    // This is the continuation from the second question, which replaced the first one in the
    // delegate. Calling it twice must still start a single installation.
    auto handler = delegate.handler;
    handler();
    handler();
    ASSERT_TRUE(waitFor([&] { return relaunches == 1; }));
    linger(50ms);
    EXPECT_EQ(service->roles(), fullUpdate) << "one installation for all continuations";
}

TEST_F(PackageKitUpdaterTest, AFailedInstallationAbortsAndIsShown) {
    service->steps["GetUpdates"].packages = {newerQuorvel};
    prompts->answers = {true};
    // The download passes; the installation fails.
    PackageKitScriptedService::Step failing;
    failing.errorCode = std::pair{38u, QStringLiteral("dpkg failed")};
    failing.exit = PackageKit::Exit::failed;
    // Entries are used up one per call: the default step lets the download succeed, and the
    // failing one meets the installation.
    service->nextSteps["UpdatePackages"] = {PackageKitScriptedService::Step{}, failing};
    createAvailable();
    updater->checkForUpdates();

    // The abort and the alert are awaited one after the other, so the test does not depend on both
    // arriving in the same turn of the event loop.
    ASSERT_TRUE(waitFor([&] { return !delegate.aborts.empty(); }));
    EXPECT_EQ(delegate.aborts[0].description, PackageKitUpdater::installFailedMessage);
    ASSERT_TRUE(waitFor([&] { return !prompts->alerts.empty(); }));
    EXPECT_EQ(prompts->alerts[0],
              (UpdateAlert{PackageKitUpdater::installFailedMessage, "dpkg failed", "OK"}));
    EXPECT_EQ(relaunches, 0);
    EXPECT_TRUE(updater->canCheckForUpdates());
}

TEST_F(PackageKitUpdaterTest, AutomaticChecksRunOnTheirOwnAndStaySilentWhenNothingIsFound) {
    // Written before the updater starts. With no last check stored, the first check is due after
    // the short first delay of 50 ms.
    settings->setValue(PackageKitUpdater::automaticChecksKey, true);
    createAvailable();

    // Two roles are the refresh and the query; waiting for canCheckForUpdates as well ensures that
    // the check has ended and the next one is scheduled.
    ASSERT_TRUE(waitFor([&] { return service->roles().size() == 2 && updater->canCheckForUpdates(); }));
    EXPECT_EQ(delegate.permissionQuestions, 1);
    EXPECT_TRUE(prompts->alerts.empty());
    EXPECT_TRUE(settings->value(PackageKitUpdater::lastCheckKey).toDateTime().isValid());
    // The next one is a whole interval away.
    ASSERT_TRUE(updater->isCheckScheduled());
    // The interval is one hour, so more than 59 minutes remain unless the test itself takes a
    // minute.
    EXPECT_GT(updater->nextCheckIn(), 59min);
}

TEST_F(PackageKitUpdaterTest, ARefusedAutomaticCheckIsTriedAgainLater) {
    settings->setValue(PackageKitUpdater::automaticChecksKey, true);
    delegate.refusal = UpdateController::refusalError();
    createAvailable();

    // A second question proves the retry, which comes after 100 ms rather than after the whole
    // interval. No service call means that permission is asked before any transaction.
    ASSERT_TRUE(waitFor([&] { return delegate.permissionQuestions >= 2; }));
    EXPECT_TRUE(service->calls().empty());
    EXPECT_TRUE(prompts->alerts.empty()) << "a refused automatic check shows nothing";

    delegate.refusal.reset();
    // Nobody asks for a check here; the next retry goes through by itself once the refusal is
    // lifted.
    ASSERT_TRUE(waitFor([&] { return service->roles().size() == 2; }));
}

TEST_F(PackageKitUpdaterTest, AnAutomaticCheckOffersAFoundUpdateAndFailsSilently) {
    settings->setValue(PackageKitUpdater::automaticChecksKey, true);
    service->steps["GetUpdates"].packages = {newerQuorvel};
    createAvailable();
    ASSERT_TRUE(waitFor([&] { return prompts->offers.size() == 1; }));
    // No answer was prepared, so the offer is still open; declining it ends the first check and
    // makes room for another.
    prompts->pendingReply(false);

    // A failing automatic check reports its abort but shows nothing.
    service->steps["RefreshCache"].errorCode = std::pair{2u, QStringLiteral("offline")};
    service->steps["RefreshCache"].exit = PackageKit::Exit::failed;
    // The first check stored its time, which would put the next one an hour away. Clearing it
    // makes a check due, and switching automatic checks on again makes the updater schedule anew.
    settings->setValue(PackageKitUpdater::lastCheckKey, QDateTime());
    updater->setAutomaticallyChecksForUpdates(true);
    ASSERT_TRUE(waitFor([&] { return delegate.aborts.size() == 1; }));
    linger(50ms);
    EXPECT_TRUE(prompts->alerts.empty());
}

TEST_F(PackageKitUpdaterTest, TurningAutomaticChecksOffCancelsTheScheduledOne) {
    settings->setValue(PackageKitUpdater::automaticChecksKey, true);
    // A check made just now puts the next one an hour ahead, so it is still scheduled, not already
    // running, when it is turned off.
    settings->setValue(PackageKitUpdater::lastCheckKey, QDateTime::currentDateTimeUtc());
    createAvailable();
    ASSERT_TRUE(updater->isCheckScheduled());

    updater->setAutomaticallyChecksForUpdates(false);

    EXPECT_FALSE(updater->isCheckScheduled());
    EXPECT_FALSE(settings->value(PackageKitUpdater::automaticChecksKey).toBool());
}

// The controller over the real updater and a scripted package service: music is never interrupted.
class UpdateOverPackageKitTest : public PackageKitUpdaterTest {
protected:
    bool playing = false;
    // One entry per library save, telling whether the installation already counted as started at
    // that moment.
    std::vector<std::string> log;
    std::unique_ptr<UpdateController> controller;

    void createController() {
        UpdateController::Environment with;
        with.makeUpdater = [this](UpdaterDelegate& delegate) {
            // The controller owns this updater and acts as its delegate, so the fixture's own
            // updater and recording delegate stay unused in these tests.
            return std::unique_ptr<Updater>(std::make_unique<PackageKitUpdater>(environment(), delegate));
        };
        with.isPlaying = [this] { return playing; };
        with.saveLibrary = [this] {
            // The controller pointer is read when a save happens, long after createController has
            // assigned it.
            log.push_back(controller->installationStarted() ? "save:started" : "save:idle");
        };
        with.prompts = prompts;
        controller = std::make_unique<UpdateController>(std::move(with));
        ASSERT_TRUE(waitFor([&] { return controller->canCheck(); }));
    }
};

TEST_F(UpdateOverPackageKitTest, AnUpdateReadyWhileMusicPlaysWaitsForTheUsersPause) {
    service->steps["GetUpdates"].packages = {newerQuorvel};
    createController();

    playing = true;
    controller->checkForUpdates();
    // The alert is there before the event loop runs again, so the refusal is given within the
    // call.
    EXPECT_EQ(prompts->alerts.size(), 1u);
    linger(50ms);
    EXPECT_TRUE(service->calls().empty()) << "no check while music plays";

    playing = false;
    prompts->alerts.clear();
    controller->checkForUpdates();
    ASSERT_TRUE(waitFor([&] { return !prompts->offers.empty(); }));
    // The user starts the music while the update downloads.
    playing = true;
    // The offer was left unanswered so that the music could start between the offer and its
    // acceptance; the download then finishes during playback.
    prompts->pendingReply(true);
    ASSERT_TRUE(waitFor([&] { return controller->installationPending() && !prompts->alerts.empty(); }));
    EXPECT_EQ(prompts->alerts[0].message, UpdateController::postponedMessage);
    linger(100ms);
    EXPECT_EQ(service->callsOf("UpdatePackages").size(), 1u) << "downloaded only";
    // Nothing is saved while the installation is merely pending.
    EXPECT_TRUE(log.empty());

    playing = false;
    controller->installWhenReady();
    // The save happens inside installWhenReady, after the installation is marked as started and
    // before the relaunch is awaited.
    EXPECT_EQ(log, std::vector<std::string>{"save:started"});
    ASSERT_TRUE(waitFor([&] { return relaunches == 1; }));
    EXPECT_TRUE(controller->installationStarted());
    EXPECT_EQ(service->roles(), fullUpdate);
}

TEST_F(UpdateOverPackageKitTest, AFailedInstallationLetsPlaybackStartAgain) {
    service->steps["GetUpdates"].packages = {newerQuorvel};
    prompts->answers = {true};
    PackageKitScriptedService::Step refused;
    // The second UpdatePackages call is answered with a D-Bus error name, unlike the earlier
    // failure, which reports an error code and a failed exit.
    refused.replyError = "org.freedesktop.PackageKit.Transaction.RefusedByPolicy";
    service->nextSteps["UpdatePackages"] = {PackageKitScriptedService::Step{}, refused};
    createController();
    controller->checkForUpdates();

    ASSERT_TRUE(waitFor([&] { return !prompts->alerts.empty(); }));
    // The library was saved with the installation marked as started, and the failure must take
    // that mark back, leaving nothing pending either.
    EXPECT_FALSE(controller->installationStarted());
    EXPECT_FALSE(controller->installationPending());
    EXPECT_EQ(log, std::vector<std::string>{"save:started"});
    EXPECT_EQ(relaunches, 0);
}

}  // namespace
}  // namespace quorvel
