/*
 * Builds the main window and its menus at construction, and the mini player and settings windows
 * on first request. Menu commands call back into this object, and the windows' close signals meet
 * in one handler, which lets a window go while another is visible and otherwise asks the quit
 * rule. Saving waits until Qt announces that the application is about to quit.
 */
#include "app/Shell.hpp"

#include <QApplication>
#include <QCloseEvent>

#include "app/AppIcon.hpp"
#include "app/AppMenus.hpp"
#include "app/ExitSteps.hpp"
#include "app/MainContent.hpp"
#include "app/MainWindow.hpp"
#include "app/MiniWindow.hpp"
#include "app/QuitRule.hpp"
#include "app/SettingsWindow.hpp"
#include "app/WindowConfiguration.hpp"
#include "app/update/UpdateController.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "platform/desktop/DesktopMotion.hpp"
#include "ui/AboutBox.hpp"
#include "ui/ContentView.hpp"
#include "ui/SettingsView.hpp"

namespace quorvel {

Shell::Shell(AppModel& model, QObject* parent) : QObject(parent), model_(model) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Closing windows quits only through the quit rule (see windowClosing).
    QApplication::setQuitOnLastWindowClosed(false);
    // Kept as a member because the connection made below ends with its sender; the content would
    // then stop following the setting.
    motion_ = std::make_unique<DesktopMotion>();
    ContentView* content = makeMainContent(model_, model_.player(), [this] { openSettings(); });
    followDesktopMotion(*content, *motion_);
    main_ = std::make_unique<MainWindow>(model_, content);
    connect(main_.get(), &MainWindow::closeRequested, this,
            [this](QCloseEvent* event) { windowClosing(*main_, *event); });

    AppMenus::Commands commands;
    commands.about = [this] {
        AboutBox::open(*main_, QString::fromUtf8(AppMenus::aboutTitle),
                       QStringLiteral("Quorvel ") + SettingsView::buildVersion());
    };
    commands.openSettings = [this] { openSettings(); };
    commands.quit = [this] { requestQuit(); };
    commands.showMain = [this] { raiseMain(); };
    commands.showMini = [this] { showMini(); };
    // Building the update items creates the update controller.
    menus_ = new AppMenus(*main_->menuBar(), UpdateController::shared(), std::move(commands), this);

    // Tied to Qt's signal rather than to requestQuit, so the steps also run for a direct quit,
    // such as the one after an installed update.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { ExitSteps::run(model_); });
}

Shell::~Shell() = default;

void Shell::start() {
    QUORVEL_ASSERT_MAIN_THREAD();
    main_->show();
    UpdateController::shared();
    AppIcon::install();
    showInFront(*main_);
}

void Shell::requestQuit() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // A refusal is silent: the windows stay as they are and nothing is queued for later.
    if (!QuitRule::shouldTerminateNow()) return;
    QCoreApplication::quit();
}

void Shell::raiseMain() { showInFront(*main_); }

void Shell::showMini() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Built on the first call and kept, so later calls neither connect the signal nor add the
    // actions a second time.
    if (!mini_) {
        mini_ = std::make_unique<MiniWindow>(model_, model_.player());
        connect(mini_.get(), &MiniWindow::closeRequested, this,
                [this](QCloseEvent* event) { windowClosing(*mini_, *event); });
        // With the main window closed, the mini player is where the application is reached.
        menus_->carryCommands(*mini_);
        mini_->setContextMenu(menus_->contextMenu());
    }
    showInFront(*mini_);
}

void Shell::openSettings() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!settings_) {
        settings_ = std::make_unique<SettingsWindow>(model_, UpdateController::shared());
        connect(settings_.get(), &SettingsWindow::closeRequested, this,
                [this](QCloseEvent* event) { windowClosing(*settings_, *event); });
        menus_->carryCommands(*settings_);
    }
    showInFront(*settings_);
}

void Shell::showInFront(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
}

void Shell::windowClosing(QWidget& window, QCloseEvent& event) {
    // The application ends with its last window, and only as the quit rule allows.
    for (QWidget* other : {static_cast<QWidget*>(main_.get()), static_cast<QWidget*>(mini_.get()),
                           static_cast<QWidget*>(settings_.get())}) {
        // The closing window is still visible at this point, so it must be left out. With the main
        // and mini windows open, closing the mini one is accepted here; closing the main one next
        // finds no other and goes on to the quit rule.
        if (other && other != &window && other->isVisible()) {
            event.accept();
            return;
        }
    }
    if (!QuitRule::shouldTerminateNow()) {
        // Ignoring the event keeps the last window open, so the application stays reachable while
        // it goes on running.
        event.ignore();
        return;
    }
    event.accept();
    QCoreApplication::quit();
}

}  // namespace quorvel
