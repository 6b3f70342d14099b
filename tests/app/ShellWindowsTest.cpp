// The main window and the mini player as the shell makes them, over a private model: each one's
// frame is remembered under its own name, whichever opens first, and the main window's content
// has the whole default size under its menu bar. A right click in the mini player opens the menu
// it is given.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>

#include "app/MainContent.hpp"
#include "app/MainWindow.hpp"
#include "app/MiniWindow.hpp"
#include "app/WindowConfiguration.hpp"
#include "model/AppModel.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/ui/PrivateModel.hpp"
#include "ui/ContentView.hpp"

namespace quorvel {
namespace {

class ShellWindowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowConfiguration::frameStore()->clear();
        model = &testing::startPrivateModel(home, LibraryState{}, nullptr);
    }

    void TearDown() override {
        WindowConfiguration::frameStore()->clear();
        model->waitForSaves();
        AppModel::resetSharedForTesting();
    }

    std::unique_ptr<MainWindow> makeMain() {
        auto window = std::make_unique<MainWindow>(*model, makeMainContent(*model, model->player(), {}));
        window->menuBar()->addMenu(QStringLiteral("Quorvel"))->addAction(QStringLiteral("…"));
        return window;
    }

    static void show(QWidget& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    testing::TemporaryDataHome home;
    AppModel* model = nullptr;
};

TEST_F(ShellWindowsTest, EachWindowKeepsItsOwnFrameWhicheverOpensFirst) {
    // Within the offscreen platform's 800 × 600 screen.
    const QRect mainFrame(30, 20, 620, 500);
    const QPoint miniPlace(400, 450);  // its size is its content's
    for (const bool miniFirst : {true, false}) {
        SCOPED_TRACE(miniFirst ? "mini player first" : "main window first");
        WindowConfiguration::frameStore()->clear();
        QRect miniShown;
        {
            auto main = makeMain();
            MiniWindow mini(*model, model->player());
            if (miniFirst) show(mini);
            show(*main);
            if (!miniFirst) show(mini);
            EXPECT_EQ(WindowConfiguration::frameAutosaveName(*main), "Quorvel.main.v1");
            EXPECT_EQ(WindowConfiguration::frameAutosaveName(mini), "Quorvel.mini.v1");
            EXPECT_EQ(main->centralWidget()->size(), QSize(520, 460)) << "the menu bar comes on top";
            EXPECT_EQ(mini.width(), 360);
            main->setGeometry(mainFrame);
            mini.move(miniPlace);
            QTest::qWait(10);
            miniShown = mini.geometry();
            EXPECT_EQ(miniShown.size(), QSize(360, mini.sizeHint().height()));
            main->close();  // closed first, saved at the end all the same
            WindowConfiguration::saveFrames();
        }
        auto main = makeMain();
        MiniWindow mini(*model, model->player());
        if (miniFirst) show(mini);
        show(*main);
        if (!miniFirst) show(mini);
        EXPECT_EQ(main->geometry(), mainFrame);
        EXPECT_EQ(mini.geometry(), miniShown);
    }
}

TEST_F(ShellWindowsTest, ARightClickInTheMiniPlayerOpensItsMenu) {
    MiniWindow mini(*model, model->player());
    show(mini);
    QMenu menu;
    menu.addAction(QStringLiteral("Quorvel"));
    mini.setContextMenu(&menu);
    // On the widget under the pointer (the waveform), as a click would land; it passes it up.
    const QPoint inside(mini.width() / 2, mini.height() - 20);
    QWidget* target = mini.childAt(inside);
    ASSERT_NE(target, nullptr);
    QContextMenuEvent click(QContextMenuEvent::Mouse, target->mapFrom(&mini, inside),
                            mini.mapToGlobal(inside));
    QApplication::sendEvent(target, &click);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
    menu.close();
}

}  // namespace
}  // namespace quorvel
