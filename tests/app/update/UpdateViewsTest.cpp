/*
 * Checks that the update menu and the settings section mirror UpdateController's state and pass
 * user actions back to it. Both views are built on a controller whose updater and prompts are test
 * doubles, so a triggered action can be followed to the updater's check counter, the recorded
 * alerts or the relaunch continuation. The updater's canCheck value reaches the views only after
 * settle(), and the tests look at them both before and after that.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "UpdateTestDoubles.hpp"
#include "app/update/UpdateController.hpp"
#include "app/update/UpdateMenu.hpp"
#include "app/update/UpdateSettings.hpp"

namespace quorvel {
namespace {

using testing::RecordingPrompts;
using testing::ScriptedUpdater;

using testing::settle;

class UpdateViewsTest : public ::testing::Test {
protected:
    bool playing = false;
    int saves = 0;
    int continued = 0;
    ScriptedUpdater* updater = nullptr;
    std::shared_ptr<RecordingPrompts> prompts = std::make_shared<RecordingPrompts>();
    std::unique_ptr<UpdateController> controller;

    // Unlike a fixture that settles during setup, this leaves the first canCheck value queued, so
    // a test can build its view and still see the check control disabled.
    UpdateViewsTest() {
        UpdateController::Environment environment;
        environment.makeUpdater = [this](UpdaterDelegate& delegate) {
            auto made = std::make_unique<ScriptedUpdater>(delegate);
            made->canCheck = true;
            updater = made.get();
            return made;
        };
        environment.isPlaying = [this] { return playing; };
        environment.saveLibrary = [this] { ++saves; };
        environment.prompts = prompts;
        controller = std::make_unique<UpdateController>(std::move(environment));
    }

    // Music has to play during the request, or the controller would start the installation at once
    // instead of keeping the continuation. settle() delivers the postponement alert, and clearing
    // playing afterwards lets the next install action succeed.
    void postpone() {
        playing = true;
        updater->delegate.shouldPostponeRelaunch([this] { ++continued; });
        settle();
        playing = false;
    }
};

TEST_F(UpdateViewsTest, MenuItemsFollowTheControllerAndRunItsActions) {
    UpdateMenu menu(*controller);
    ASSERT_EQ(menu.actions().size(), 2);
    EXPECT_EQ(menu.checkAction()->text(), "Проверить обновления…");
    EXPECT_EQ(menu.installAction()->text(), "Установить обновление и перезапустить…");
    EXPECT_TRUE(menu.checkAction()->shortcut().isEmpty());
    EXPECT_TRUE(menu.installAction()->shortcut().isEmpty());

    EXPECT_FALSE(menu.checkAction()->isEnabled()) << "disabled until the updater's first value arrives";
    EXPECT_FALSE(menu.installAction()->isVisible());
    settle();
    EXPECT_TRUE(menu.checkAction()->isEnabled());

    menu.checkAction()->trigger();
    EXPECT_EQ(updater->checks, 1);

    postpone();
    EXPECT_TRUE(menu.installAction()->isVisible());
    menu.installAction()->trigger();
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(saves, 1);
    // Starting the installation ends the pending state, so the item disappears again.
    EXPECT_FALSE(menu.installAction()->isVisible());
}

TEST_F(UpdateViewsTest, SettingsSectionShowsTheSwitchTheCheckAndTheWaitingUpdate) {
    UpdateSettings section(*controller);
    auto* automatic = section.findChild<QCheckBox*>("automaticChecks");
    auto* check = section.findChild<QPushButton*>("checkNow");
    auto* install = section.findChild<QPushButton*>("installAndRelaunch");
    auto* ready = section.findChild<QLabel*>("updateReady");
    auto* policy = section.findChild<QLabel*>("installPolicy");
    ASSERT_TRUE(automatic && check && install && ready && policy);

    EXPECT_EQ(section.title(), "Обновления");
    EXPECT_EQ(automatic->text(), "Проверять обновления автоматически");
    EXPECT_EQ(check->text(), "Проверить сейчас…");
    EXPECT_EQ(install->text(), "Установить и перезапустить");
    EXPECT_EQ(ready->text(), "Обновление готово. Установите его, когда будет удобно.");
    EXPECT_EQ(policy->text(), "Установка — только по вашему запросу, когда музыка на паузе.");
    EXPECT_LT(ready->font().pointSizeF(), automatic->font().pointSizeF());

    EXPECT_FALSE(check->isEnabled());
    // The test never shows the section, and a child's isVisible() stays false until its ancestors
    // are shown. isHidden() reports the child's own state, so it can tell the hidden install
    // controls from the policy label.
    EXPECT_TRUE(install->isHidden());
    EXPECT_TRUE(ready->isHidden());
    EXPECT_FALSE(policy->isHidden());
    settle();
    EXPECT_TRUE(check->isEnabled());

    // setChecked() emits toggled but not clicked, so this passes only if the section reacts to the
    // change of state itself.
    automatic->setChecked(true);
    EXPECT_TRUE(controller->automaticChecks());
    EXPECT_TRUE(updater->automaticChecks);

    playing = true;
    // click() does nothing on a disabled button, so the alert also shows that the button stays
    // enabled during playback and leaves the refusal to the controller.
    check->click();
    EXPECT_EQ(updater->checks, 0);
    ASSERT_EQ(prompts->alerts.size(), 1u);
    EXPECT_EQ(prompts->alerts[0].message, UpdateController::pauseBeforeCheckText);
    playing = false;
    check->click();
    EXPECT_EQ(updater->checks, 1);

    postpone();
    EXPECT_FALSE(install->isHidden());
    EXPECT_FALSE(ready->isHidden());
    install->click();
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(install->isHidden());
    EXPECT_TRUE(ready->isHidden());
}

}  // namespace
}  // namespace quorvel
