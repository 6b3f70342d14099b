// The real program's windows on a private desktop with a window manager (openbox), as a user meets
// them: each window's frame comes back under its own name in any order of opening and closing, a
// frame left mostly off the screen comes back onto it, with the main window closed the mini
// player still reaches the whole application, its keys and its menu, and Escape and Ctrl+W close
// the settings window, Ctrl+W the mini player.
#include <QFile>
#include <QSettings>

#include "library/LibraryCodec.hpp"
#include "tests/e2e/ShellOnPrivateDesktop.hpp"

namespace quorvel::e2e {
namespace {

class ShellWithWindowManager : public ShellOnPrivateDesktop {
protected:
    void SetUp() override {
        ShellOnPrivateDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
            GTEST_SKIP() << "openbox is not installed";
        windowManager.setProcessEnvironment(environment);
        windowManager.setProcessChannelMode(QProcess::ForwardedChannels);
        windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(windowManager.waitForStarted(10000));
        // The window manager is up once it keeps the desktops of the screen.
        ASSERT_TRUE(waitUntil([&] { return tool("xdotool", {"get_desktop"}) == "0"; }, 20s))
            << "openbox did not take the screen";
    }

    void TearDown() override {
        ShellOnPrivateDesktop::TearDown();
        if (windowManager.state() != QProcess::NotRunning) {
            windowManager.terminate();
            if (!windowManager.waitForFinished(5000)) {
                windowManager.kill();
                windowManager.waitForFinished(5000);
            }
        }
    }

    // Gives the window the focus through the window manager, as a click on it would.
    void activate(const QString& id) {
        tool("xdotool", {"windowactivate", "--sync", id});
        waitUntil([&] { return tool("xdotool", {"getactivewindow"}) == id; }, 5s);
    }

    // Asks the window manager to move the window and waits until it stands there.
    Geometry moveTo(const QString& id, int x, int y) {
        const Geometry before = geometry(id);
        tool("xdotool", {"windowmove", id, QString::number(x), QString::number(y)});
        Geometry after;
        waitUntil(
            [&] {
                after = geometry(id);
                return after.x != before.x || after.y != before.y;
            },
            10s);
        // The window manager may still settle it; take it once two readings agree.
        Geometry settled = after;
        waitUntil(
            [&] {
                QThread::msleep(100);
                after = geometry(id);
                const bool same = after.x == settled.x && after.y == settled.y &&
                                  after.width == settled.width && after.height == settled.height;
                settled = after;
                return same;
            },
            5s);
        return settled;
    }

    // Quits through the application's key in the window that has the focus.
    void quitByKey() {
        keys({"ctrl+q"});
        ASSERT_TRUE(quitWithin(20s)) << "the program did not end after Ctrl+Q";
        EXPECT_EQ(quorvel.exitCode(), 0);
    }

    // The frames the program stored, by name.
    QStringList storedFrames() const {
        QSettings store(QString::fromStdString((base() / "config" / "Quorvel" / "Quorvel.conf").string()),
                        QSettings::IniFormat);
        return store.allKeys();
    }

    static void expectSameFrame(const Geometry& shown, const Geometry& expected, const char* which) {
        EXPECT_EQ(shown.x, expected.x) << which;
        EXPECT_EQ(shown.y, expected.y) << which;
        EXPECT_EQ(shown.width, expected.width) << which;
        EXPECT_EQ(shown.height, expected.height) << which;
    }

    QProcess windowManager;
};

TEST_F(ShellWithWindowManager, eachWindowGetsItsOwnFrameBackInAnyOrder) {
    // First run: the main window at its default size, the mini player opened, both moved apart
    // and the main window made larger; quit from the main window.
    start();
    QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    expectDefaultMainSize(geometry(main));
    activate(main);
    QString mini = openMiniFromTheMenu(main);
    ASSERT_FALSE(mini.isEmpty()) << "no mini window";
    tool("xdotool", {"windowsize", main, "640", "560"});
    ASSERT_TRUE(waitUntil([&] { return geometry(main).width == 640; }, 10s));
    const Geometry mainFrame = moveTo(main, 90, 70);
    const Geometry miniFrame = moveTo(mini, 820, 640);
    EXPECT_EQ(mainFrame.width, 640);
    activate(main);
    quitByKey();
    EXPECT_TRUE(storedFrames().contains("Quorvel.main.v1")) << storedFrames().join(", ").toStdString();
    EXPECT_TRUE(storedFrames().contains("Quorvel.mini.v1")) << storedFrames().join(", ").toStdString();

    // Second run: both come back where they were. Then the main window is closed first, the mini
    // player is left mostly beyond the screen's right edge, and the program quits from it.
    start();
    main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty());
    expectSameFrame(geometry(main), mainFrame, "main window after a restart");
    activate(main);
    mini = openMiniFromTheMenu(main);
    ASSERT_FALSE(mini.isEmpty());
    expectSameFrame(geometry(mini), miniFrame, "mini player after a restart");
    const Geometry lost = moveTo(mini, 1400 - 40, 300);
    ASSERT_GT(lost.x + lost.width, 1400) << "the window manager kept the mini player on the screen";
    activate(main);
    keys({"alt+F4"});
    ASSERT_TRUE(waitUntil([&] { return !shown("Quorvel"); }, 10s)) << "the main window did not close";
    activate(mini);
    quitByKey();

    // Third run: the main window where it was, the mini player back on the screen.
    start();
    main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty());
    expectSameFrame(geometry(main), mainFrame, "main window after closing it first");
    activate(main);
    mini = openMiniFromTheMenu(main);
    ASSERT_FALSE(mini.isEmpty());
    const Geometry back = geometry(mini);
    EXPECT_EQ(back.width, miniFrame.width);
    EXPECT_EQ(back.height, miniFrame.height);
    // Before a window is shown the program does not know the window manager's border, which may
    // stick out by its width.
    constexpr int border = 4;
    EXPECT_GE(back.x, 0);
    EXPECT_LE(back.x + back.width, 1400 + border) << "the mini player stayed off the screen";
    EXPECT_EQ(back.y, lost.y);
    activate(main);
    quitByKey();
}

TEST_F(ShellWithWindowManager, withTheMainWindowClosedTheMiniPlayerReachesTheWholeApplication) {
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    playFirstSong();
    activate(main);
    const QString mini = openMiniFromTheMenu(main);
    ASSERT_FALSE(mini.isEmpty()) << "no mini window";
    moveTo(mini, 700, 600);
    activate(main);
    keys({"alt+F4"});
    ASSERT_TRUE(waitUntil([&] { return !shown("Quorvel"); }, 10s)) << "the main window did not close";
    ASSERT_EQ(quorvel.state(), QProcess::Running) << "closing the main window ended the program";

    // The playback keys in the mini player.
    activate(mini);
    const auto title = [&] { return playerctl({"metadata", "xesam:title"}).toStdString(); };
    keys({"ctrl+Right"});
    EXPECT_TRUE(waitUntil([&] { return title() == songTitles[1]; }, 10s)) << "Ctrl+Right: " << title();
    keys({"space"});
    EXPECT_TRUE(waitUntil([&] { return playerctl({"status"}) == "Paused"; }, 10s)) << "Space did not pause";
    keys({"ctrl+Left"});
    EXPECT_TRUE(waitUntil([&] { return title() == songTitles[0]; }, 10s)) << "Ctrl+Left: " << title();
    keys({"ctrl+n"});

    // The settings through their key, and the keys work there too.
    keys({"ctrl+comma"});
    const QString settings = window(QString::fromUtf8("Настройки"));
    ASSERT_FALSE(settings.isEmpty()) << "Ctrl+, did not open the settings";
    activate(settings);
    keys({"ctrl+Right"});
    EXPECT_TRUE(waitUntil([&] { return title() == songTitles[1]; }, 10s)) << "Ctrl+Right in the settings";
    keys({"alt+F4"});
    ASSERT_TRUE(waitUntil([&] { return !shown(QString::fromUtf8("Настройки")); }, 10s));

    // The open panel, in Russian; its picture is kept beside the others.
    activate(mini);
    keys({"ctrl+o"});
    const QString panel = window(QString::fromUtf8("Добавить музыку в Quorvel"));
    ASSERT_FALSE(panel.isEmpty()) << "Ctrl+O did not open the open panel";
    QThread::msleep(500);
    screenshot(panel, "open-panel");
    keys({"Escape"});
    ASSERT_TRUE(waitUntil([&] { return !shown(QString::fromUtf8("Добавить музыку в Quorvel")); }, 10s));

    // A right click on the mini player opens the application's menu; its first item, "Quorvel",
    // brings the main window back.
    activate(mini);
    tool("xdotool", {"mousemove", "--window", mini, "120", "30", "click", "3"});
    QThread::msleep(500);
    Geometry around = geometry(mini);
    around.width = 420;
    around.height = 280;
    screenshot(around, "mini-player-menu");
    keys({"Down", "Return"});
    ASSERT_TRUE(waitUntil([&] { return shown("Quorvel"); }, 10s))
        << "the menu did not bring the main window back";

    activate(mini);
    quitByKey();
    const LibraryState saved = LibraryCodec::decode(readFile(libraryFile()));
    ASSERT_EQ(saved.playlists.size(), 2u) << "Ctrl+N in the mini player did not add a collection";
    EXPECT_EQ(saved.playlists.back().name, "Новая коллекция");
}

TEST_F(ShellWithWindowManager, escapeAndCtrlWCloseTheSettingsAndCtrlWTheMiniPlayer) {
    start();
    const QString main = window("Quorvel");
    ASSERT_FALSE(main.isEmpty()) << "no main window";
    const QString settingsTitle = QString::fromUtf8("Настройки");
    for (const char* key : {"Escape", "ctrl+w"}) {
        activate(main);
        keys({"ctrl+comma"});
        const QString settings = window(settingsTitle);
        ASSERT_FALSE(settings.isEmpty()) << "Ctrl+, did not open the settings";
        activate(settings);
        keys({key});
        EXPECT_TRUE(waitUntil([&] { return !shown(settingsTitle); }, 10s))
            << key << " left the settings open";
        if (shown(settingsTitle)) keys({"alt+F4"});
        ASSERT_TRUE(waitUntil([&] { return !shown(settingsTitle); }, 10s));
    }

    activate(main);
    const QString mini = openMiniFromTheMenu(main);
    ASSERT_FALSE(mini.isEmpty()) << "no mini window";
    activate(mini);
    keys({"ctrl+w"});
    EXPECT_TRUE(waitUntil([&] { return !shown("Quorvel mini"); }, 10s)) << "Ctrl+W left the mini player open";
    EXPECT_TRUE(shown("Quorvel")) << "the main window stays";
    ASSERT_EQ(quorvel.state(), QProcess::Running);

    activate(main);
    quitByKey();
}

}  // namespace
}  // namespace quorvel::e2e
