// The desktop's reduced-motion setting read from a scripted settings portal on a private session
// bus: the first read (ReadOne, or Read on an older portal), the changes it signals, and a desktop
// without a portal.
#include <gtest/gtest.h>

#include <QVariant>
#include <vector>

#include "platform/async/MainThread.hpp"
#include "platform/desktop/DesktopMotion.hpp"
#include "tests/support/PrivateSessionBus.hpp"
#include "tests/support/ScriptedSettingsPortal.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSettingsPortal;

const QString group = QString::fromLatin1(DesktopMotion::settingNamespace);
const QString key = QString::fromLatin1(DesktopMotion::settingKey);

class DesktopMotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!bus.started()) GTEST_SKIP() << "dbus-daemon did not start";
    }

    // Follows the setting from now on, recording every change it reports.
    void follow() {
        motion = std::make_unique<DesktopMotion>(bus.address());
        QObject::connect(motion.get(), &DesktopMotion::reduceMotionChanged,
                         [this](bool reduce) { reported.push_back(reduce); });
    }

    bool waitFor(const std::function<bool()>& condition) { return async::runEventLoopUntil(condition, 10s); }

    test::PrivateSessionBus bus;
    std::unique_ptr<DesktopMotion> motion;
    std::vector<bool> reported;
};

TEST_F(DesktopMotionTest, TheFirstReadTakesTheDesktopsSetting) {
    struct Case {
        bool knowsReadOne;
        bool animations;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(::testing::Message() << "ReadOne " << c.knowsReadOne << ", animations " << c.animations);
        ScriptedSettingsPortal portal(bus.address(), c.knowsReadOne);
        ASSERT_TRUE(portal.registered());
        portal.preset(group, key, c.animations);
        reported.clear();
        follow();
        EXPECT_FALSE(motion->reduceMotion()) << "known before the desktop answered";
        if (!c.animations) {
            ASSERT_TRUE(waitFor([&] { return motion->reduceMotion(); }));
            EXPECT_EQ(reported, std::vector<bool>{true});
        } else {
            // Animations on: nothing to report; a later change shows the reader kept listening.
            ASSERT_TRUE(waitFor([&] { return portal.reads > 0; }));
            portal.set(group, key, false);
            ASSERT_TRUE(waitFor([&] { return motion->reduceMotion(); }));
            EXPECT_EQ(reported, std::vector<bool>{true});
        }
        motion.reset();
    }
}

TEST_F(DesktopMotionTest, FollowsTheChangesTheDesktopSignals) {
    ScriptedSettingsPortal portal(bus.address());
    ASSERT_TRUE(portal.registered());
    portal.preset(group, key, true);
    follow();
    ASSERT_TRUE(waitFor([&] { return portal.reads > 0; }));

    portal.set(group, key, false);
    ASSERT_TRUE(waitFor([&] { return motion->reduceMotion(); }));
    // Other settings, and values that are not a yes or no, change nothing.
    portal.set(group, QStringLiteral("color-scheme"), QStringLiteral("prefer-dark"));
    portal.set(QStringLiteral("org.gnome.desktop.a11y"), key, true);
    portal.set(group, key, QStringLiteral("yes"));
    portal.set(group, key, true);
    ASSERT_TRUE(waitFor([&] { return !motion->reduceMotion(); }));
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(DesktopMotionTest, WithoutAPortalOrABusMotionStaysFull) {
    // A portal without the setting answers that it has none.
    {
        ScriptedSettingsPortal portal(bus.address());
        ASSERT_TRUE(portal.registered());
        follow();
        ASSERT_TRUE(waitFor([&] { return portal.reads > 0; }));
        portal.set(group, key, false);
        ASSERT_TRUE(waitFor([&] { return motion->reduceMotion(); }));
        EXPECT_EQ(reported, std::vector<bool>{true});
    }
    reported.clear();
    follow();  // nobody owns the portal's name
    DesktopMotion unreachable("unix:path=/nonexistent/quorvel-bus");
    async::runEventLoopUntil([] { return false; }, 300ms);
    EXPECT_FALSE(motion->reduceMotion());
    EXPECT_FALSE(unreachable.reduceMotion());
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace quorvel
