/*
 * Turns two menu actions into controller calls and updates both from the controller's state on
 * every change.
 */
#include "app/update/UpdateMenu.hpp"

#include <QAction>

#include "app/update/UpdateController.hpp"

namespace quorvel {

UpdateMenu::UpdateMenu(UpdateController& updates, QObject* parent)
    : QObject(parent),
      updates_(updates),
      check_(new QAction(QString::fromUtf8(checkTitle), this)),
      install_(new QAction(QString::fromUtf8(installTitle), this)) {
    // Without NoRole, Qt on macOS may move an action by matching words in its title.
    check_->setMenuRole(QAction::NoRole);
    install_->setMenuRole(QAction::NoRole);
    connect(check_, &QAction::triggered, this, [this] { updates_.checkForUpdates(); });
    connect(install_, &QAction::triggered, this, [this] { updates_.installWhenReady(); });
    connect(&updates_, &UpdateController::changed, this, &UpdateMenu::refresh);
    // The signal reports later changes only.
    refresh();
}

void UpdateMenu::refresh() {
    check_->setEnabled(updates_.canCheck());
    install_->setVisible(updates_.installationPending());
}

}  // namespace quorvel
