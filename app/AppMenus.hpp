#pragma once

#include <QKeySequence>
#include <QObject>
#include <functional>

class QAction;
class QMenuBar;

namespace quorvel {

class UpdateController;

// The menu bar of the main window: the "Quorvel" application menu (about, the update items,
// settings, quit), "Файл" with the import and new-collection commands, "Воспроизведение" with the
// transport commands, and "Окно" listing the two windows by title. Every item is always enabled
// (the update items follow the controller) and its shortcut works from every window of the
// application, while the focused widget does not take the key for itself (a text field keeps its
// space).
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
    Commands commands_;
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
