// The main window's content follows the desktop's reduced-motion setting, read from a scripted
// settings portal on a private session bus: the song table's scrolling and the countdown's pulse.
#include <gtest/gtest.h>

#include <QVariant>

#include "app/MainContent.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/desktop/DesktopMotion.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/ScriptedSettingsPortal.hpp"
#include "tests/ui/PrivateModel.hpp"
#include "ui/ContentView.hpp"
#include "ui/CountdownView.hpp"
#include "ui/NowPlayingBlock.hpp"
#include "ui/PlaylistTable.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;

TEST(DesktopMotionFollow, TheTableAndTheCountdownFollowTheDesktop) {
    test::PrivateSessionBus bus;
    if (!bus.started()) GTEST_SKIP() << "dbus-daemon did not start";
    testing::ScriptedSettingsPortal portal(bus.address());
    ASSERT_TRUE(portal.registered());
    const QString group = QString::fromLatin1(DesktopMotion::settingNamespace);
    const QString key = QString::fromLatin1(DesktopMotion::settingKey);
    // The setting says whether animations run, so false means reduced motion. It is in place
    // before DesktopMotion connects, which makes it the first answer the test waits for.
    portal.preset(group, key, false);

    testing::TemporaryDataHome home;
    AppModel& model = testing::startPrivateModel(home, LibraryState{}, nullptr);
    // Connects to the same private bus as the scripted portal, so the setting of the desktop
    // running the test plays no part.
    DesktopMotion motion(bus.address());
    std::unique_ptr<ContentView> content(makeMainContent(model, model.player(), {}));
    followDesktopMotion(*content, motion);
    // Holds only when both the table and the countdown have changed; one of them alone is not
    // enough.
    const auto reduced = [&] {
        return content->table()->reduceMotion() && content->nowPlaying()->countdown()->reduceMotion();
    };
    // Not simply the opposite of `reduced`: if just one of the two views follows, neither
    // condition holds and the wait runs out.
    const auto full = [&] {
        return !content->table()->reduceMotion() && !content->nowPlaying()->countdown()->reduceMotion();
    };
    EXPECT_TRUE(async::runEventLoopUntil(reduced, 10s)) << "the desktop's first answer";
    portal.set(group, key, true);
    EXPECT_TRUE(async::runEventLoopUntil(full, 10s)) << "animations turned back on";
    portal.set(group, key, false);
    EXPECT_TRUE(async::runEventLoopUntil(reduced, 10s)) << "animations turned off";

    // Content made after the desktop answered starts as the desktop asks.
    std::unique_ptr<ContentView> later(makeMainContent(model, model.player(), {}));
    // No event loop runs between this call and the checks, so the value already known must be
    // applied within the call itself.
    followDesktopMotion(*later, motion);
    EXPECT_TRUE(later->table()->reduceMotion());
    EXPECT_TRUE(later->nowPlaying()->countdown()->reduceMotion());

    // The views were built on the model and its player, so they go first, before the shared model
    // is reset.
    content.reset();
    later.reset();
    model.waitForSaves();
    AppModel::resetSharedForTesting();
}

}  // namespace
}  // namespace quorvel
