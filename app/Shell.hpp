#pragma once

#include <QObject>
#include <QPointer>
#include <memory>

class QCloseEvent;
class QWidget;

namespace quorvel {

class AppMenus;
class AppModel;
class DesktopMotion;
class MainWindow;
class MiniWindow;
class SettingsWindow;

// The application's frame: the main window with the menu commands, the mini window and the
// settings window (both made when first opened), the steps when launching has finished, the quit
// rule and the termination steps. Holds no model object of its own: everything goes to the one
// model, its player and the update controller. Main thread.
class Shell : public QObject {
    Q_OBJECT

public:
    explicit Shell(AppModel& model, QObject* parent = nullptr);
    ~Shell() override;

    // Shows the main window, then finishes the launch: the update controller, the application
    // icon, and the main window activated.
    void start();

    // A request to quit (menu, window, desktop, signal): goes ahead unless the quit rule refuses;
    // then the event loop ends and the termination steps run before it returns.
    void requestQuit();
    // Shows the main window in front.
    void raiseMain();
    void showMini();
    void openSettings();

    MainWindow& mainWindow() const { return *main_; }
    // Null until first opened.
    MiniWindow* miniWindow() const { return mini_.get(); }
    SettingsWindow* settingsWindow() const { return settings_.get(); }
    AppMenus& menus() const { return *menus_; }

private:
    void windowClosing(QWidget& window, QCloseEvent& event);
    void showInFront(QWidget& window);

    AppModel& model_;
    std::unique_ptr<DesktopMotion> motion_;
    std::unique_ptr<MainWindow> main_;
    std::unique_ptr<MiniWindow> mini_;
    std::unique_ptr<SettingsWindow> settings_;
    AppMenus* menus_ = nullptr;
};

}  // namespace quorvel
