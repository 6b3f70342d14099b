// The application's commands reach the user from every one of its windows: a window that carries
// them takes their keys while the main window, with its menu bar, is closed, and the context menu
// of a window without a menu bar leads back to the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <string>
#include <vector>

#include "app/AppMenus.hpp"
#include "app/update/UpdateController.hpp"
#include "model/AppModel.hpp"
#include "tests/app/update/UpdateTestDoubles.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/ui/PrivateModel.hpp"

namespace quorvel {
namespace {

class AppMenusTest : public ::testing::Test {
protected:
    void SetUp() override {
        LibraryState state;
        state.playlists.push_back(Playlist::make("Сет"));
        state.selectedID = state.playlists[0].id;
        model = &testing::startPrivateModel(home, state, nullptr);
        AppMenus::Commands commands;
        commands.about = [this] { calls.push_back("about"); };
        commands.openSettings = [this] { calls.push_back("settings"); };
        commands.quit = [this] { calls.push_back("quit"); };
        commands.showMain = [this] { calls.push_back("main"); };
        commands.showMini = [this] { calls.push_back("mini"); };
        menus = std::make_unique<AppMenus>(*main.menuBar(), updates, std::move(commands));
    }

    void TearDown() override {
        menus.reset();
        model->waitForSaves();
        AppModel::resetSharedForTesting();
    }

    static void show(QWidget& window) {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    testing::TemporaryDataHome home;
    AppModel* model = nullptr;
    UpdateController updates{UpdateController::Environment{
        [](UpdaterDelegate& delegate) { return std::make_unique<testing::ScriptedUpdater>(delegate); },
        [] { return false; }, [] {}, std::make_shared<testing::RecordingPrompts>()}};
    QMainWindow main;
    std::unique_ptr<AppMenus> menus;
    std::vector<std::string> calls;
};

TEST_F(AppMenusTest, AWindowThatCarriesTheCommandsTakesTheirKeysWhileTheMainWindowIsClosed) {
    QWidget mini;
    QWidget bare;  // a window of the application that does not carry them
    show(main);
    show(bare);
    main.close();
    ASSERT_FALSE(main.isVisible());
    QTest::keyClick(&bare, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(calls.empty()) << "a closed main window's menu bar takes no keys";

    menus->carryCommands(mini);
    show(mini);
    struct Case {
        Qt::Key key;
        const char* call;
    };
    for (const Case& c : {Case{Qt::Key_Comma, "settings"}, Case{Qt::Key_Q, "quit"}}) {
        calls.clear();
        QTest::keyClick(&mini, c.key, Qt::ControlModifier);
        EXPECT_EQ(calls, std::vector<std::string>{c.call});
    }
    QTest::keyClick(&mini, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(model->playlists().size(), 2u) << "Ctrl+N reached the model";

    // With the main window open the keys work as before, and only once each.
    show(main);
    calls.clear();
    QTest::keyClick(&main, Qt::Key_Comma, Qt::ControlModifier);
    QTest::keyClick(&mini, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(calls, (std::vector<std::string>{"settings", "settings"}));
}

TEST_F(AppMenusTest, TheContextMenuLeadsBackToTheMainWindow) {
    QMenu& menu = *menus->contextMenu();
    std::vector<std::string> items;
    for (QAction* action : menu.actions())
        items.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"Quorvel", "—", "Файл", "Воспроизведение", "—", "Настройки…",
                                               "Завершить Quorvel"}));
    menu.actions().front()->trigger();
    EXPECT_EQ(calls, std::vector<std::string>{"main"});

    // The submenus hold the menu bar's own items, keys and all.
    QMenu* file = menu.actions()[2]->menu();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->actions(), (QList<QAction*>{menus->addMusicAction(), menus->newCollectionAction()}));
    QMenu* playback = menu.actions()[3]->menu();
    ASSERT_NE(playback, nullptr);
    EXPECT_EQ(playback->actions(),
              (QList<QAction*>{menus->togglePlayAction(), menus->nextAction(), menus->previousAction()}));
    EXPECT_EQ(menu.actions()[5], menus->settingsAction());
    EXPECT_EQ(menu.actions()[6], menus->quitAction());
}

}  // namespace
}  // namespace quorvel
