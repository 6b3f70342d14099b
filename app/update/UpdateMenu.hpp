#pragma once

#include <QList>
#include <QObject>

class QAction;

namespace quorvel {

class UpdateController;

// The update items of the application menu, kept in step with the controller: "check" (disabled
// while no check can start) and, only while an update waits, "install and relaunch". No shortcuts.
class UpdateMenu : public QObject {
    Q_OBJECT

public:
    static constexpr const char* checkTitle = "Проверить обновления…";
    static constexpr const char* installTitle = "Установить обновление и перезапустить…";

    explicit UpdateMenu(UpdateController& updates, QObject* parent = nullptr);

    QAction* checkAction() const { return check_; }
    QAction* installAction() const { return install_; }
    // Both items in menu order; the shell adds them after the item about the application.
    QList<QAction*> actions() const { return {check_, install_}; }

private:
    void refresh();

    UpdateController& updates_;
    QAction* check_;
    QAction* install_;
};

}  // namespace quorvel
