/*
 * Checks the two-way link between UpdateController and a real player. A playing player holds an
 * update back, and a started installation holds the player back until the updater reports an
 * abort. The test walks one update through that cycle, counting library saves and continuation
 * calls.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "tests/playback/PlayerFixtures.hpp"
#include "UpdateTestDoubles.hpp"
#include "app/update/UpdateController.hpp"

namespace quorvel {
namespace {

using testing::ManualPlayer;
using testing::RecordingPrompts;
using testing::ScriptedUpdater;
using testing::Song;

// The controller wired to a real player as the shell wires them: it reads the player's playing
// state, and the player asks it whether an installation has started.
TEST(UpdatePlayback, OnceAnInstallationStartsThePlayerWillNotPlayUntilAnAbort) {
    ManualPlayer m;
    int saves = 0;
    ScriptedUpdater* updater = nullptr;
    UpdateController::Environment environment;
    environment.makeUpdater = [&](UpdaterDelegate& delegate) {
        auto made = std::make_unique<ScriptedUpdater>(delegate);
        updater = made.get();
        return made;
    };
    environment.isPlaying = [&] { return m.player->isPlaying(); };
    environment.saveLibrary = [&] { ++saves; };
    environment.prompts = std::make_shared<RecordingPrompts>();
    UpdateController controller(std::move(environment));
    // Closes the loop: the player asks for the flag when it is told to play, so it sees the
    // controller's current state and needs no notification.
    m.player->installationStarted = [&] { return controller.installationStarted(); };
    m.player->load(testing::writeRecord(m.root(), "a", Song::make(44100)));

    m.player->play();
    ASSERT_TRUE(m.player->isPlaying());
    int continued = 0;
    EXPECT_TRUE(updater->delegate.shouldPostponeRelaunch([&] { ++continued; }));

    controller.installWhenReady();
    EXPECT_EQ(continued, 0) << "music plays: the update keeps waiting";

    // Passing false leaves the player stopped at its current position, which makes isPlaying()
    // false and lets the next install request through.
    m.player->restart(m.player->position(), false);
    ASSERT_FALSE(m.player->isPlaying());
    controller.installWhenReady();
    EXPECT_EQ(continued, 1);
    // One save for two install requests: the one made during playback wrote nothing.
    EXPECT_EQ(saves, 1);

    m.player->play();
    EXPECT_FALSE(m.player->isPlaying()) << "no playback once the installation started";

    updater->delegate.didAbort(ErrorInfo{});
    m.player->play();
    EXPECT_TRUE(m.player->isPlaying());
}

}  // namespace
}  // namespace quorvel
