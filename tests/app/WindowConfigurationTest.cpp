/*
 * Checks how a WindowConfiguration sets up the window it is placed in: its level, minimum and
 * default size, and the frame saved under the window's name. The first fixture works on widgets in
 * this process and goes through configure(), show and saveFrames(), with results kept in a store
 * common to all windows. A separate test feeds rectangles to WindowFrames::keptOnScreen(). The
 * last fixture runs the test program again as a child process with a chosen screen layout and
 * reads back the frame it prints, so saving and restoring happen in different processes.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <memory>

#include "app/WindowConfiguration.hpp"
#include "tests/app/WindowProbe.hpp"

namespace quorvel {
namespace {

// Frames are stored under fixed names, so the store is emptied on both sides of each test;
// otherwise a window would open with the frame an earlier test left behind.
class WindowConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { WindowConfiguration::frameStore()->clear(); }
    void TearDown() override { WindowConfiguration::frameStore()->clear(); }

    // A window with the configuration placed in it, as the root views place it.
    struct Window {
        // Declared before the configuration, whose initializer already uses this widget.
        std::unique_ptr<QWidget> widget = std::make_unique<QWidget>();
        // Owned by the widget through Qt's parent relation. The bare pointer is good only while
        // the parent lives.
        WindowConfiguration* configuration = new WindowConfiguration(widget.get());
    };

    // `compact` chooses the kind of window: true gives the main window (Quorvel.main.v1, at least
    // 440 × 360), false the mini player (Quorvel.mini.v1, no minimum). With `show` false the
    // window is configured but has no native window yet.
    static Window makeWindow(bool pinned, bool compact, bool show = true) {
        Window window;
        window.configuration->configure(pinned, compact);
        if (show) {
            window.widget->show();
            // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return
            // void.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window.widget.get()));
        }
        return window;
    }

    // The widget and its native window each keep their own flags, and both must carry the hint.
    // Before the first show there is no native window, so the widget's flag decides alone.
    static bool onTop(const QWidget& window) {
        return window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
               (!window.windowHandle() || window.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    }
};

TEST_F(WindowConfigurationTest, PinningKeepsTheWindowOnTopWithItsFrameAndVisibility) {
    Window window = makeWindow(false, true);
    QWidget& widget = *window.widget;
    widget.setGeometry(130, 140, 610, 470);
    // Gives the event loop time to deliver the move and resize, so that the frame noted next is
    // the settled one.
    QTest::qWait(10);
    const QRect frame = widget.geometry();
    // Changing flags through QWidget::setWindowFlags hides a window and may rebuild it. The
    // unchanged id and visibility below show that pinning goes another way.
    const WId native = widget.winId();
    const Qt::WindowFlags flags = widget.windowFlags();
    EXPECT_FALSE(onTop(widget));

    window.configuration->configure(true, true);
    EXPECT_TRUE(onTop(widget));
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(widget.geometry(), frame);
    EXPECT_EQ(widget.winId(), native);  // the native window was kept, not rebuilt

    window.configuration->configure(false, true);
    EXPECT_FALSE(onTop(widget));
    // Checked separately because onTop() is already false when one of the two flags is missing; a
    // hint left behind on the native window alone would go unnoticed.
    EXPECT_FALSE(widget.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(widget.isVisible());
    EXPECT_EQ(widget.geometry(), frame);
    // Only the level changed: the window's other flags are as before.
    EXPECT_EQ(widget.windowFlags(), flags);
}

TEST_F(WindowConfigurationTest, PinnedBeforeShownStaysOnTopWhenShown) {
    Window window = makeWindow(true, false, false);
    // The hint has to be on the widget already, as there is no native window to hold it. After the
    // show, onTop() asks the native window too.
    EXPECT_TRUE(window.widget->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window.widget->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget.get()));
    EXPECT_TRUE(onTop(*window.widget));
}

TEST_F(WindowConfigurationTest, MainWindowHasAMinimumSizeAndTheMiniPlayerNone) {
    Window main = makeWindow(false, true);
    EXPECT_EQ(main.widget->minimumSize(), QSize(440, 360));
    // Smaller than the minimum in both directions, so Qt raises it to 440 × 360.
    main.widget->resize(300, 200);
    EXPECT_EQ(main.widget->size(), QSize(440, 360));

    Window mini = makeWindow(false, false);
    EXPECT_EQ(mini.widget->minimumSize(), QSize(0, 0));
}

TEST_F(WindowConfigurationTest, FirstLaunchGivesTheMainWindowItsDefaultSize) {
    // The store is empty here, so no saved frame competes with the default size.
    Window main = makeWindow(false, true);
    EXPECT_EQ(main.widget->size(), QSize(520, 460));

    // Built by hand instead of with makeWindow(), because the size must be set before configure()
    // runs to show that configure() leaves it alone.
    Window mini;
    mini.widget->resize(360, 105);
    mini.configuration->configure(false, false);
    EXPECT_EQ(mini.widget->size(), QSize(360, 105));
}

TEST_F(WindowConfigurationTest, LaterUpdatesChangeTheLevelButNotTheSizeOrFrame) {
    Window window = makeWindow(false, true);
    QWidget& widget = *window.widget;
    // Differs from the configured 440 × 360 on purpose: if a later update set the minimum again,
    // the check below would see 440 × 360 instead of 480 × 400.
    widget.setMinimumSize(480, 400);  // whatever the window has now stays
    widget.setGeometry(90, 80, 700, 500);
    QTest::qWait(10);
    const QRect frame = widget.geometry();
    window.configuration->configure(true, true);
    // A repeated call with nothing new to apply must leave everything as it is.
    window.configuration->apply();
    EXPECT_TRUE(onTop(widget));
    EXPECT_EQ(widget.minimumSize(), QSize(480, 400));
    EXPECT_EQ(widget.geometry(), frame);
}

TEST_F(WindowConfigurationTest, FramesAreSavedUnderTheirNamesAndRestored) {
    {
        // The inner scope destroys both windows before their successors are made, so the frames
        // found later can only come from the store. saveFrames() has to run while the windows
        // still exist.
        Window main = makeWindow(false, true);
        Window mini = makeWindow(false, false);
        main.widget->setGeometry(120, 110, 640, 480);
        mini.widget->setGeometry(400, 300, 360, 105);
        QWidget unnamed;  // a window without configuration saves nothing
        unnamed.show();
        QTest::qWait(10);
        EXPECT_EQ(WindowConfiguration::frameAutosaveName(*main.widget), QStringLiteral("Quorvel.main.v1"));
        EXPECT_EQ(WindowConfiguration::frameAutosaveName(*mini.widget), QStringLiteral("Quorvel.mini.v1"));
        EXPECT_TRUE(WindowConfiguration::frameAutosaveName(unnamed).isEmpty());
        WindowConfiguration::saveFrames();
    }
    const auto store = WindowConfiguration::frameStore();
    // Exactly two entries: the unnamed window was visible when the frames were saved and still
    // added none.
    EXPECT_EQ(store->allKeys().size(), 2);
    EXPECT_TRUE(store->contains(QStringLiteral("Quorvel.main.v1")));
    EXPECT_TRUE(store->contains(QStringLiteral("Quorvel.mini.v1")));

    Window main = makeWindow(false, true);
    EXPECT_EQ(main.widget->geometry(), QRect(120, 110, 640, 480));
    Window mini = makeWindow(false, false);
    EXPECT_EQ(mini.widget->geometry(), QRect(400, 300, 360, 105));
}

TEST_F(WindowConfigurationTest, MovingToAnotherWindowConfiguresThatOne) {
    Window first = makeWindow(false, true);
    QWidget second;
    EXPECT_TRUE(second.minimumSize().isNull());
    // Ownership moves along with the parent: `second` deletes the configuration from now on, and
    // `first.widget` no longer does. The settings given earlier go with it and take effect in the
    // new window.
    first.configuration->setParent(&second);
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    EXPECT_EQ(second.minimumSize(), QSize(440, 360));
    EXPECT_EQ(WindowConfiguration::frameAutosaveName(second), QStringLiteral("Quorvel.main.v1"));
    EXPECT_EQ(first.configuration->configuredWindow(), &second);
}

// However the configuration comes into its window (placed before it knows which window it serves,
// as the mini player once placed it; told first; made knowing), the window is set up as that
// window, and its frame is saved and restored under its own name only.
TEST_F(WindowConfigurationTest, TheFrameIsTheOneOfTheWindowItWasToldItServes) {
    // placedThenTold has a parent before configure(), toldThenPlaced the reverse, and madeKnowing
    // gets both at once through the constructor.
    enum class Order { placedThenTold, toldThenPlaced, madeKnowing };
    struct Case {
        Order order;
        bool compact;
        const char* name;
        // The name that must not turn up in the store: an entry there would mean that the window
        // was saved as the other kind.
        const char* otherName;
    };
    for (const Case& c : {Case{Order::placedThenTold, false, "Quorvel.mini.v1", "Quorvel.main.v1"},
                          Case{Order::placedThenTold, true, "Quorvel.main.v1", "Quorvel.mini.v1"},
                          Case{Order::toldThenPlaced, false, "Quorvel.mini.v1", "Quorvel.main.v1"},
                          Case{Order::madeKnowing, false, "Quorvel.mini.v1", "Quorvel.main.v1"},
                          Case{Order::madeKnowing, true, "Quorvel.main.v1", "Quorvel.mini.v1"}}) {
        SCOPED_TRACE(::testing::Message() << "order " << static_cast<int>(c.order) << ", " << c.name);
        // SetUp() clears the store once per test, not per case. Without this, the main window's
        // entry from the second case would still be there in the third, which expects it to be
        // absent.
        WindowConfiguration::frameStore()->clear();
        // Used for the saving window and again for the restoring one, so both go through the same
        // order. The window owns the configuration made here.
        const auto place = [&](QWidget& window) {
            WindowConfiguration* configuration = nullptr;
            switch (c.order) {
                case Order::placedThenTold:
                    configuration = new WindowConfiguration;
                    configuration->setParent(&window);
                    configuration->configure(false, c.compact);
                    break;
                case Order::toldThenPlaced:
                    configuration = new WindowConfiguration;
                    configuration->configure(false, c.compact);
                    configuration->setParent(&window);
                    break;
                case Order::madeKnowing:
                    configuration = new WindowConfiguration(false, c.compact, &window);
                    break;
            }
            return configuration;
        };
        {
            QWidget window;
            window.resize(360, 105);
            place(window);
            // In each of the three orders the name is still missing at this point; it appears once
            // the window is shown.
            EXPECT_TRUE(WindowConfiguration::frameAutosaveName(window).isEmpty()) << "set up before shown";
            window.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
            EXPECT_EQ(WindowConfiguration::frameAutosaveName(window), QString::fromLatin1(c.name));
            EXPECT_EQ(window.minimumSize(), c.compact ? QSize(440, 360) : QSize(0, 0));
            // For the main window 600 × 420 lies above the minimum of 440 × 360 and differs from
            // the default 520 × 460, so a restored frame cannot be mistaken for a default one.
            window.setGeometry(210, 190, c.compact ? 600 : 360, c.compact ? 420 : 105);
            QTest::qWait(10);
            WindowConfiguration::saveFrames();
        }
        const auto store = WindowConfiguration::frameStore();
        EXPECT_TRUE(store->contains(QString::fromLatin1(c.name)));
        EXPECT_FALSE(store->contains(QString::fromLatin1(c.otherName)));

        // Never given a size or place by the test, so the geometry checked at the end must come
        // from the store.
        QWidget again;
        place(again);
        again.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
        EXPECT_EQ(again.geometry(), QRect(210, 190, c.compact ? 600 : 360, c.compact ? 420 : 105));
    }
}

// The sizes are the content's: the main window's menu bar comes on top of them.
TEST_F(WindowConfigurationTest, TheMenuBarComesOnTopOfTheContentsSizes) {
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    for (const char* title : {"Quorvel", "Файл", "Воспроизведение", "Окно"})
        window.menuBar()->addMenu(QString::fromUtf8(title))->addAction(QStringLiteral("…"));
    // Belongs to the window, which deletes it.
    new WindowConfiguration(false, true, &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The height depends on style and font, so it is measured instead of written down as a number.
    const int bar = window.menuBar()->height();
    EXPECT_GT(bar, 0);
    EXPECT_EQ(window.centralWidget()->size(), QSize(520, 460));
    EXPECT_EQ(window.size(), QSize(520, 460 + bar));
    // Too small on purpose: the window must stop where the content still has 440 × 360 with the
    // bar above it, not where the whole window has that size.
    window.resize(100, 100);
    QTest::qWait(10);
    EXPECT_EQ(window.centralWidget()->size(), QSize(440, 360));
}

// The expected rectangles use QRect::right(), which is left + width - 1. On an area 800 wide
// starting at 0 it is 799: `half` starts at 600 and shows columns 600 to 799, 200 of its 400, and
// stays. `hanging` starts at 700, shows 100 and is moved to start at 400, where its last column is
// 799 again.
TEST(WindowFrames, FramesMostlyOnAScreenStayAndOthersComeBack) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        QRect frame;
        QRect kept;
    };
    const QRect inside(area.left() + 50, area.top() + 60, 400, 300);
    const QRect half(area.right() - 199, area.top() + 60, 400, 300);    // half of it shows
    const QRect hanging(area.right() - 99, area.top() + 60, 400, 300);  // a quarter shows
    const QRect gone(area.right() + 900, area.top() + 60, 400, 300);    // a screen to the right
    // Only the vertical place is wrong, so only that is corrected: the left edge stays and the top
    // moves to the area's top.
    const QRect above(area.left() + 50, area.top() - 2000, 400, 300);
    // Larger than the area in both directions, so moving is not enough; it is cut down to the area
    // itself.
    const QRect huge(area.right() + 900, area.top(), area.width() + 500, area.height() + 500);
    const QRect backRight(area.right() - 399, area.top() + 60, 400, 300);
    for (const Case& c :
         {Case{inside, inside}, Case{half, half}, Case{hanging, backRight}, Case{gone, backRight},
          Case{above, QRect(area.left() + 50, area.top(), 400, 300)}, Case{huge, area}}) {
        EXPECT_EQ(WindowFrames::keptOnScreen(c.frame), c.kept) << c.frame.x() << "," << c.frame.y();
    }
}

// The application's next start, with the screens of a configuration file.
class NextStartTest : public ::testing::Test {
protected:
    // What one start printed. `frame` stays a null rectangle if no frame line was read, and
    // `screens` keeps the order of the output.
    struct Report {
        QRect frame;
        std::vector<QRect> screens;
    };

    // Writes a screen layout for Qt's offscreen platform and returns its path. With no frame
    // margins and a pixel ratio of 1, the printed frames and the screen rectangles use the same
    // units and can be compared directly.
    QString writeScreens(const QString& name, const std::vector<QRect>& screens) {
        QJsonArray list;
        for (std::size_t i = 0; i < screens.size(); ++i) {
            const QRect& r = screens[i];
            list.append(QJsonObject{{"name", QStringLiteral("screen%1").arg(i)},
                                    {"x", r.x()},
                                    {"y", r.y()},
                                    {"width", r.width()},
                                    {"height", r.height()},
                                    {"logicalDpi", 96},
                                    {"logicalBaseDpi", 96},
                                    {"dpr", 1}});
        }
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{"windowFrameMargins", false}, {"screens", list}}).toJson());
        return path;
    }

    // Runs one start to its end and returns what it reported. Starts within one test share the
    // configuration folder, which is how a frame saved by one reaches the next, even when the
    // screens differ.
    Report start(const QString& screens, const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen:configfile=" + screens);
        // Lies in the fixture's temporary folder, so stored frames neither come from nor end up in
        // the user's own settings.
        environment.insert("XDG_CONFIG_HOME", folder.filePath("config"));
        process.setProcessEnvironment(environment);
        // The program started is this same test executable; the flag in front tells it to act as
        // the probe.
        process.start(QCoreApplication::applicationFilePath(),
                      QStringList{QString::fromLatin1(testing::windowProbeFlag)} + arguments);
        EXPECT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        Report report;
        for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            // A useful line has a word and four numbers, as in "frame 300 200 520 460". Everything
            // else is passed over, such as the empty piece after the last line break.
            if (parts.size() != 5) continue;
            const QRect r(parts[1].toInt(), parts[2].toInt(), parts[3].toInt(), parts[4].toInt());
            if (parts[0] == "frame") report.frame = r;
            if (parts[0] == "screen") report.screens.push_back(r);
        }
        return report;
    }

    QTemporaryDir folder;
};

TEST_F(NextStartTest, FrameComesBackWhereItWas) {
    const QString screens = writeScreens("one.json", {QRect(0, 0, 1600, 1000)});
    // With nothing stored, even "restore" has to end in the default size.
    const Report first = start(screens, {"restore"});
    EXPECT_EQ(first.frame.size(), QSize(520, 460));  // nothing stored yet
    const Report saved = start(screens, {"save", "300", "200"});
    EXPECT_EQ(saved.frame.topLeft(), QPoint(300, 200));
    const Report next = start(screens, {"restore"});
    EXPECT_EQ(next.frame, saved.frame);
}

TEST_F(NextStartTest, FrameOfAScreenThatIsGoneComesBackOnAVisibleOne) {
    // The second screen covers x from 1280 to 3199. A frame saved at 2400, 300 with the default
    // 520 × 460 reaches to 2919, 759 and lies wholly on it.
    const QString two = writeScreens("two.json", {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)});
    const QString one = writeScreens("one.json", {QRect(0, 0, 1280, 800)});
    const Report saved = start(two, {"save", "2400", "300"});
    ASSERT_EQ(saved.screens.size(), 2u);
    // The rest proves something only if the frame really was on the second screen, hence ASSERT.
    ASSERT_TRUE(saved.screens[1].contains(saved.frame));

    const Report again = start(two, {"restore"});
    EXPECT_EQ(again.frame, saved.frame);  // both screens still there: the same place

    // The remaining screen ends at x 1279, so nothing of a frame at 2400 would show. It has to
    // move, but it keeps its size because 1280 × 800 has room for it.
    const Report next = start(one, {"restore"});
    ASSERT_EQ(next.screens.size(), 1u);
    EXPECT_TRUE(next.screens[0].contains(next.frame)) << next.frame.x() << "," << next.frame.y();
    EXPECT_EQ(next.frame.size(), saved.frame.size());
}

}  // namespace
}  // namespace quorvel
