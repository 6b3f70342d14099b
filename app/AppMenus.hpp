#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace quorvel {

class UpdateController;

// The menu bar of the main window: the "Quorvel" application menu (about, the update items,
// settings, quit), "Файл" with the import and new-collection commands, "Воспроизведение" with the
// transport commands, and "Окно" listing the two windows by title. Every item is always enabled
// (the update items follow the controller) and its shortcut works from every window of the
// application that carries the commands (see carryCommands), while the focused widget does not
// take the key for itself (a text field keeps its space). The same items make the context menu of
// a window without a menu bar.
class AppMenus : public QObject {
    Q_OBJECT

public:
    static constexpr const char* applicationTitle = "Quorvel";
    static constexpr const char* aboutTitle = "О программе Quorvel";
    static constexpr const char* settingsTitle = "Настройки…";
    static constexpr const char* quitTitle = "Завершить Quorvel";
    static constexpr const char* fileTitle = "Файл";
    static constexpr const char* addMusicTitle = "Добавить музыку…";
    static constexpr const char* newCollectionTitle = "Новая коллекция";
    static constexpr const char* playbackTitle = "Воспроизведение";
    static constexpr const char* togglePlayTitle = "Воспроизвести / пауза";
    static constexpr const char* nextTitle = "Следующая песня";
    static constexpr const char* previousTitle = "Предыдущая песня";
    static constexpr const char* windowTitle = "Окно";
    static constexpr const char* mainWindowTitle = "Quorvel";
    static constexpr const char* miniWindowTitle = "Quorvel mini";

    // What the items do. The model's commands go through AppModel::shared().
    struct Commands {
        std::function<void()> about;
        std::function<void()> openSettings;
        std::function<void()> quit;
        std::function<void()> showMain;
        std::function<void()> showMini;
    };

    // Fills `bar`; the update items come from `updates`.
    AppMenus(QMenuBar& bar, UpdateController& updates, Commands commands, QObject* parent = nullptr);
    ~AppMenus() override;

    // Every item that has a key.
    QList<QAction*> shortcutActions() const;
    // Makes the items' keys work in `window` even while the window with the menu bar is closed
    // (a hidden menu bar takes no keys).
    void carryCommands(QWidget& window) const;
    // The menu of a window without a menu bar: "Quorvel" (shows the main window), the file and
    // playback menus, the settings and quit.
    QMenu* contextMenu() const { return contextMenu_.get(); }

    QAction* settingsAction() const { return settings_; }
    QAction* quitAction() const { return quit_; }
    QAction* addMusicAction() const { return addMusic_; }
    QAction* newCollectionAction() const { return newCollection_; }
    QAction* togglePlayAction() const { return togglePlay_; }
    QAction* nextAction() const { return next_; }
    QAction* previousAction() const { return previous_; }
    QAction* showMainAction() const { return showMain_; }
    QAction* showMiniAction() const { return showMini_; }

private:
    void buildContextMenu(const QMenu& file, const QMenu& playback);

    Commands commands_;
    std::unique_ptr<QMenu> contextMenu_;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
    QAction* addMusic_ = nullptr;
    QAction* newCollection_ = nullptr;
    QAction* togglePlay_ = nullptr;
    QAction* next_ = nullptr;
    QAction* previous_ = nullptr;
    QAction* showMain_ = nullptr;
    QAction* showMini_ = nullptr;
};

}  // namespace quorvel
