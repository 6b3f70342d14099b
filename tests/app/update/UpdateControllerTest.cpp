/*
 * Drives UpdateController through scripted collaborators and checks when a ready update may
 * relaunch the program. The fixture hands the controller an Environment of callbacks and then
 * plays both sides: the user through checkForUpdates and installWhenReady, the updater through its
 * delegate. A relaunch request made while music plays leaves its continuation with the controller,
 * which runs it after a library write once the user installs while paused, or drops it on an
 * abort. The postponement alert and canCheck changes arrive through the event loop, so tests call
 * settle() before expecting them.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "UpdateTestDoubles.hpp"
#include "app/update/UpdateController.hpp"

namespace quorvel {
namespace {

using testing::RecordingPrompts;
using testing::ScriptedUpdater;

const UpdateAlert pauseBeforeCheck{"Сначала поставьте музыку на паузу.",
                                   "Обновление не должно прерывать вашу работу.", "Понятно"};
const UpdateAlert pauseBeforeInstall{"Поставьте музыку на паузу, затем повторите установку.",
                                     "Обновление не должно прерывать вашу работу.", "Понятно"};
const UpdateAlert postponed{
    "Обновление можно установить позже",
    "Сейчас играет музыка. Когда будет удобно, поставьте её на паузу и выберите Quorvel → "
    "Установить обновление и перезапустить…",
    "Позже"};

using testing::settle;

class UpdateControllerTest : public ::testing::Test {
protected:
    bool playing = false;
    // What happened, in order: "save:started" or "save:idle" for each library write, "handler:N"
    // for each continuation called.
    std::vector<std::string> events;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    // Borrowed pointer: ownership goes to the controller with the returned unique_ptr, so this is
    // null until makeUpdater has run and must not be used after the controller is gone.
    ScriptedUpdater* updater = nullptr;
    bool updaterChecksAutomatically = false;
    bool updaterCanCheck = true;
    std::unique_ptr<UpdateController> controller;

    // Set updaterChecksAutomatically and updaterCanCheck before this call, because makeUpdater
    // copies them while the controller is being built. playing is read through a callback instead,
    // so tests can change it at any time.
    void create() {
        UpdateController::Environment environment;
        environment.makeUpdater = [this](UpdaterDelegate& delegate) {
            auto made = std::make_unique<ScriptedUpdater>(delegate);
            made->automaticChecks = updaterChecksAutomatically;
            made->canCheck = updaterCanCheck;
            updater = made.get();
            return made;
        };
        environment.isPlaying = [this] { return playing; };
        // Dereferences controller, which is still null during construction, so no save may be
        // requested that early. The logged word captures the started flag at the moment of the
        // write.
        environment.saveLibrary = [this] {
            events.push_back(controller->installationStarted() ? "save:started" : "save:idle");
        };
        environment.prompts = prompts;
        controller = std::make_unique<UpdateController>(std::move(environment));
        settle();
    }

    UpdaterDelegate& delegate() { return updater->delegate; }

    // A continuation that logs its call; `alive` tells whether anyone still holds it.
    std::function<void()> handler(int number, std::weak_ptr<int>* alive = nullptr) {
        // The closure holds the token by shared_ptr, so copies of the std::function share it. The
        // weak pointer expires once the last copy is destroyed, which lets a test see that the
        // controller let go of a continuation it never called.
        auto token = std::make_shared<int>(number);
        if (alive) *alive = token;
        return [this, token] { events.push_back("handler:" + std::to_string(*token)); };
    }

    // The updater's relaunch request while music plays, kept by the controller.
    void postpone(int number, std::weak_ptr<int>* alive = nullptr) {
        playing = true;
        // True means the controller kept the continuation and the updater has to wait. On failure
        // ASSERT_TRUE returns from this helper only, and the calling test goes on.
        ASSERT_TRUE(delegate().shouldPostponeRelaunch(handler(number, alive)));
    }
};

// The controller reads the updater's automatic-check value and writes the same value back, hence
// one write of true, while downloads and the system profile are both written as false. The double
// sets settingsWrittenBeforeStart only if all three settings had been written when start() ran.
TEST_F(UpdateControllerTest, CreationMirrorsTheUpdatersSettingsAndStartsItLast) {
    updaterChecksAutomatically = true;
    create();

    EXPECT_TRUE(controller->automaticChecks());
    EXPECT_EQ(updater->automaticChecksWrites, std::vector<bool>{true});
    EXPECT_EQ(updater->automaticDownloadsWrites, std::vector<bool>{false});
    EXPECT_EQ(updater->systemProfileWrites, std::vector<bool>{false});
    EXPECT_TRUE(updater->started);
    EXPECT_TRUE(updater->settingsWrittenBeforeStart);
    EXPECT_FALSE(controller->installationPending());
    EXPECT_FALSE(controller->installationStarted());
}

// Builds its own controller because create() ends with settle(), which would hide the initial
// false. The two counted changes are false to true after the first settle() and true to false
// after the second.
TEST_F(UpdateControllerTest, CanCheckArrivesOnlyThroughTheEventLoop) {
    UpdateController::Environment environment;
    environment.makeUpdater = [this](UpdaterDelegate& delegate) {
        auto made = std::make_unique<ScriptedUpdater>(delegate);
        made->canCheck = true;
        updater = made.get();
        return made;
    };
    environment.isPlaying = [] { return false; };
    environment.saveLibrary = [] {};
    environment.prompts = prompts;
    UpdateController fresh(std::move(environment));
    QSignalSpy changes(&fresh, &UpdateController::canCheckChanged);

    EXPECT_FALSE(fresh.canCheck());
    settle();
    EXPECT_TRUE(fresh.canCheck());

    updater->changeCanCheck(false);
    EXPECT_TRUE(fresh.canCheck());
    settle();
    EXPECT_FALSE(fresh.canCheck());
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(UpdateControllerTest, TheAutomaticCheckSwitchWritesToTheUpdaterAtOnce) {
    create();
    QSignalSpy changes(controller.get(), &UpdateController::automaticChecksChanged);

    controller->setAutomaticChecks(true);

    EXPECT_TRUE(controller->automaticChecks());
    EXPECT_TRUE(updater->automaticChecks);
    // The leading false is the value written back during create(); the spy was attached afterwards
    // and counts only the switch.
    EXPECT_EQ(updater->automaticChecksWrites, (std::vector<bool>{false, true}));
    EXPECT_EQ(changes.count(), 1);
}

struct CheckCase {
    const char* name;
    bool playing;
    bool canCheck;
    int checks;
    std::vector<UpdateAlert> alerts;
};

class UpdateCheckTest : public UpdateControllerTest, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(UpdateCheckTest, ACheckReachesTheUpdaterOnlyWhilePausedAndPossible) {
    updaterCanCheck = GetParam().canCheck;
    create();
    // Set after create(), which has already let the canCheck value arrive, so the check below sees
    // both states of the case.
    playing = GetParam().playing;

    controller->checkForUpdates();

    EXPECT_EQ(updater->checks, GetParam().checks);
    EXPECT_EQ(prompts->alerts, GetParam().alerts);
}

// Playback is tested first: "playingAndImpossible" still raises the pause alert, while
// "pausedAndImpossible" ends silently with no check. The last argument turns each name into a test
// suffix, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(States, UpdateCheckTest,
                         ::testing::Values(CheckCase{"playing", true, true, 0, {pauseBeforeCheck}},
                                           CheckCase{
                                               "playingAndImpossible", true, false, 0, {pauseBeforeCheck}},
                                           CheckCase{"paused", false, true, 1, {}},
                                           CheckCase{"pausedAndImpossible", false, false, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A returned error refuses the check and an empty result allows it. Unlike checkForUpdates, this
// path shows no alert, since the reason travels back to the updater in the error.
TEST_F(UpdateControllerTest, TheUpdaterIsRefusedAChecksWhileMusicPlays) {
    create();

    playing = true;
    const auto refusal = delegate().mayPerformUpdateCheck();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->domain, "Quorvel.Update");
    EXPECT_EQ(refusal->code, 1);
    EXPECT_EQ(refusal->description, "Проверка обновлений отложена до остановки музыки.");
    EXPECT_TRUE(prompts->alerts.empty());

    playing = false;
    EXPECT_FALSE(delegate().mayPerformUpdateCheck());
}

TEST_F(UpdateControllerTest, AReadyUpdateWhileMusicPlaysIsPostponedWithAnAlertAfterTheCallback) {
    create();
    QSignalSpy pending(controller.get(), &UpdateController::installationPendingChanged);

    postpone(1);

    EXPECT_TRUE(controller->installationPending());
    EXPECT_FALSE(controller->installationStarted());
    EXPECT_EQ(pending.count(), 1);
    EXPECT_TRUE(prompts->alerts.empty()) << "the callback itself shows nothing";
    settle();
    EXPECT_EQ(prompts->alerts, std::vector<UpdateAlert>{postponed});
    EXPECT_TRUE(events.empty()) << "nothing is written or continued while music plays";
}

TEST_F(UpdateControllerTest, AnAbortBeforeThePostponementAlertRunsShowsNoAlert) {
    create();
    std::weak_ptr<int> kept;
    postpone(1, &kept);

    // No settle() has run since the postponement, so its alert is still queued here. The abort has
    // to cancel that alert as well as release the continuation, or the user would be told about an
    // update that is no longer waiting.
    delegate().didAbort(ErrorInfo{"PackageKit", 2, "failed", std::nullopt, nullptr});
    settle();

    EXPECT_TRUE(prompts->alerts.empty());
    EXPECT_FALSE(controller->installationPending());
    EXPECT_TRUE(kept.expired()) << "the continuation is dropped";
}

TEST_F(UpdateControllerTest, InstallingWhilePausedWritesTheLibraryThenContinuesTheRelaunch) {
    create();
    postpone(1);
    settle();
    playing = false;

    controller->installWhenReady();

    // The order matters: the started flag is set before the library is written, and the write
    // comes before the continuation that lets the relaunch go on.
    EXPECT_EQ(events, (std::vector<std::string>{"save:started", "handler:1"}));
    EXPECT_TRUE(controller->installationStarted());
    EXPECT_FALSE(controller->installationPending());
    // The handler was taken out: asking again continues nothing more.
    controller->installWhenReady();
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(UpdateControllerTest, InstallingWhileMusicPlaysKeepsTheUpdateWaiting) {
    create();
    postpone(1);
    settle();
    // Discards the postponement alert so that the comparison below sees only the one raised by
    // installWhenReady.
    prompts->alerts.clear();

    controller->installWhenReady();

    EXPECT_EQ(prompts->alerts, std::vector<UpdateAlert>{pauseBeforeInstall});
    EXPECT_TRUE(controller->installationPending());
    EXPECT_FALSE(controller->installationStarted());
    EXPECT_TRUE(events.empty());
}

TEST_F(UpdateControllerTest, InstallingWithNothingPostponedDoesNothing) {
    create();

    controller->installWhenReady();

    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(prompts->alerts.empty());
    EXPECT_FALSE(controller->installationStarted());
}

TEST_F(UpdateControllerTest, ARelaunchRequestWhilePausedProceedsAtOnceAndDropsAKeptContinuation) {
    create();
    std::weak_ptr<int> first;
    postpone(1, &first);
    settle();
    playing = false;

    const bool later = delegate().shouldPostponeRelaunch(handler(2));

    // False tells the updater to go ahead by itself, so handler 2 is never called and the log
    // holds just the save. The continuation kept from the first request is released uncalled, as
    // running it too would continue the relaunch twice.
    EXPECT_FALSE(later);
    EXPECT_TRUE(controller->installationStarted());
    EXPECT_FALSE(controller->installationPending());
    EXPECT_EQ(events, std::vector<std::string>{"save:started"});
    EXPECT_TRUE(first.expired());
}

TEST_F(UpdateControllerTest, AnAbortReturnsToIdleAndLetsPlaybackStartAgain) {
    create();
    ASSERT_FALSE(delegate().shouldPostponeRelaunch(handler(1)));
    ASSERT_TRUE(controller->installationStarted());

    delegate().didAbort(ErrorInfo{"PackageKit", 2, "failed", std::nullopt, nullptr});

    EXPECT_FALSE(controller->installationStarted());
    EXPECT_FALSE(controller->installationPending());
    // Nothing is pending after the abort, so this adds no event; the single save comes from the
    // relaunch request above.
    controller->installWhenReady();
    EXPECT_EQ(events, std::vector<std::string>{"save:started"});
}

TEST_F(UpdateControllerTest, ASecondRelaunchRequestWhilePendingReplacesTheContinuationAndAlertsAgain) {
    create();
    std::weak_ptr<int> first;
    postpone(1, &first);
    settle();
    postpone(2);
    settle();

    // Only one continuation is held at a time. The first is destroyed without being called, and
    // the later install runs "handler:2" alone.
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(prompts->alerts, (std::vector<UpdateAlert>{postponed, postponed}));

    playing = false;
    controller->installWhenReady();
    EXPECT_EQ(events, (std::vector<std::string>{"save:started", "handler:2"}));
}

TEST(SharedUpdateController, IsMadeOnFirstUseFromTheEnvironmentSetAtStart) {
    // The shared controller lives on after this test, so a repeated run in one process could no
    // longer observe the state before creation.
    if (UpdateController::sharedIfCreated() != nullptr)
        GTEST_SKIP() << "the process-wide controller was made by an earlier run in this process";
    EXPECT_EQ(UpdateController::sharedIfCreated(), nullptr);
    EXPECT_FALSE(UpdateController::sharedInstallationStarted());
    // The two queries above answer without creating a controller, whereas shared() has to build
    // one and throws while no environment is set.
    EXPECT_THROW(UpdateController::shared(), std::logic_error);

    ScriptedUpdater* updater = nullptr;
    UpdateController::Environment environment;
    environment.makeUpdater = [&](UpdaterDelegate& delegate) {
        auto made = std::make_unique<ScriptedUpdater>(delegate);
        updater = made.get();
        return made;
    };
    environment.isPlaying = [] { return false; };
    environment.saveLibrary = [] {};
    environment.prompts = std::make_shared<RecordingPrompts>();
    UpdateController::setSharedEnvironment(std::move(environment));

    auto& shared = UpdateController::shared();
    EXPECT_EQ(&UpdateController::shared(), &shared);
    EXPECT_EQ(UpdateController::sharedIfCreated(), &shared);
    ASSERT_NE(updater, nullptr);
    EXPECT_TRUE(updater->started);

    EXPECT_FALSE(UpdateController::sharedInstallationStarted());
    EXPECT_FALSE(updater->delegate.shouldPostponeRelaunch([] {}));
    EXPECT_TRUE(UpdateController::sharedInstallationStarted());
    updater->delegate.didAbort(ErrorInfo{});
    EXPECT_FALSE(UpdateController::sharedInstallationStarted());
}

}  // namespace
}  // namespace quorvel
