// The menu bar of the main window: its menus take the window's colour scheme.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <memory>

#include "app/AppMenus.hpp"
#include "app/ColorScheme.hpp"
#include "app/update/UpdateController.hpp"
#include "tests/app/update/UpdateTestDoubles.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {
namespace {

TEST(AppMenus, TheMenusFollowTheMainWindowsScheme) {
    QMainWindow window;
    UpdateController updates(UpdateController::Environment{
        [](UpdaterDelegate& delegate) { return std::make_unique<testing::ScriptedUpdater>(delegate); },
        [] { return false; }, [] {}, std::make_shared<testing::RecordingPrompts>()});
    // The menus exist before a scheme is applied, so each change below has to reach menus that
    // were already made.
    AppMenus menus(*window.menuBar(), updates, {});
    const QList<QMenu*> all = window.menuBar()->findChildren<QMenu*>();
    // Stops here on a wrong count: with an empty list the inner loop would check nothing and pass.
    ASSERT_EQ(all.size(), 4) << "Quorvel, Файл, Воспроизведение, Окно";

    // Dark comes twice so that both directions of change are tried, light to dark as well as dark
    // to light.
    for (const ColorScheme::Scheme scheme :
         {ColorScheme::Scheme::dark, ColorScheme::Scheme::light, ColorScheme::Scheme::dark}) {
        ColorScheme::apply(window, scheme);
        const bool dark = scheme == ColorScheme::Scheme::dark;
        EXPECT_EQ(SystemColors::isDark(window.menuBar()->palette()), dark);
        // Each menu is asked for its own palette because a QMenu is a window of its own, and Qt
        // does not hand a parent's palette down to child windows by default.
        for (QMenu* menu : all)
            EXPECT_EQ(SystemColors::isDark(menu->palette()), dark) << menu->title().toStdString();
    }
}

}  // namespace
}  // namespace quorvel
