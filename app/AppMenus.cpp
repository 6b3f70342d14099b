#include "app/AppMenus.hpp"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include "app/update/UpdateMenu.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/SpaceKey.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {
namespace {

QAction* addItem(QMenu& menu, const char* title, const QKeySequence& key, std::function<void()> action) {
    QAction* item = menu.addAction(QString::fromUtf8(title));
    if (!key.isEmpty()) {
        item->setShortcut(key);
        // The menu bar belongs to the main window; the commands work from the mini player and the
        // settings window as well.
        item->setShortcutContext(Qt::ApplicationShortcut);
    }
    QObject::connect(item, &QAction::triggered, &menu, [action = std::move(action)] {
        if (action) action();
    });
    return item;
}

}  // namespace

AppMenus::AppMenus(QMenuBar& bar, UpdateController& updates, Commands commands, QObject* parent)
    : QObject(parent), commands_(std::move(commands)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    QMenu* application = bar.addMenu(QString::fromUtf8(applicationTitle));
    addItem(*application, aboutTitle, {}, commands_.about);
    auto* updateMenu = new UpdateMenu(updates, this);
    application->addActions(updateMenu->actions());
    application->addSeparator();
    settings_ =
        addItem(*application, settingsTitle, QKeySequence(Qt::CTRL | Qt::Key_Comma), commands_.openSettings);
    application->addSeparator();
    quit_ = addItem(*application, quitTitle, QKeySequence(Qt::CTRL | Qt::Key_Q), commands_.quit);

    QMenu* file = bar.addMenu(QString::fromUtf8(fileTitle));
    addMusic_ = addItem(*file, addMusicTitle, QKeySequence(Qt::CTRL | Qt::Key_O),
                        [] { AppModel::shared().chooseFiles(); });
    newCollection_ = addItem(*file, newCollectionTitle, QKeySequence(Qt::CTRL | Qt::Key_N),
                             [] { AppModel::shared().addPlaylist(); });

    QMenu* playback = bar.addMenu(QString::fromUtf8(playbackTitle));
    togglePlay_ = addItem(*playback, togglePlayTitle, QKeySequence(Qt::Key_Space),
                          [] { AppModel::shared().togglePlay(); });
    // A focused checkbox, button, text field or list keeps its own Space.
    SpaceKey::leaveToFocusedControls(*this);
    next_ = addItem(*playback, nextTitle, QKeySequence(Qt::CTRL | Qt::Key_Right),
                    [] { AppModel::shared().next(/*naturalEnd=*/false); });
    previous_ = addItem(*playback, previousTitle, QKeySequence(Qt::CTRL | Qt::Key_Left),
                        [] { AppModel::shared().previous(); });

    QMenu* window = bar.addMenu(QString::fromUtf8(windowTitle));
    showMain_ = addItem(*window, mainWindowTitle, {}, commands_.showMain);
    showMini_ = addItem(*window, miniWindowTitle, {}, commands_.showMini);

    buildContextMenu(*file, *playback);
    // The menus are windows of their own: they take the main window's colour scheme as its dialogs do.
    for (QMenu* menu : bar.findChildren<QMenu*>()) SystemColors::followOwner(*menu);
}

AppMenus::~AppMenus() = default;

void AppMenus::buildContextMenu(const QMenu& file, const QMenu& playback) {
    contextMenu_ = std::make_unique<QMenu>();
    contextMenu_->addAction(showMain_);
    contextMenu_->addSeparator();
    // Menus of their own holding the same items, so each item keeps one key and one action.
    for (const QMenu* menu : {&file, &playback})
        contextMenu_->addMenu(menu->title())->addActions(menu->actions());
    contextMenu_->addSeparator();
    contextMenu_->addAction(settings_);
    contextMenu_->addAction(quit_);
}

QList<QAction*> AppMenus::shortcutActions() const {
    return {settings_, quit_, addMusic_, newCollection_, togglePlay_, next_, previous_};
}

void AppMenus::carryCommands(QWidget& window) const {
    QUORVEL_ASSERT_MAIN_THREAD();
    // An application-wide key is live while any widget that carries its action is visible.
    window.addActions(shortcutActions());
}

}  // namespace quorvel
