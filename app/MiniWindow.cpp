/*
 * Wraps the mini player in a window that fits it exactly. Pin changes travel from the player
 * through a callback to the window configuration, while close requests leave as a signal.
 */
#include "app/MiniWindow.hpp"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "app/CloseKeys.hpp"
#include "app/WindowConfiguration.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/MiniPlayer.hpp"

namespace quorvel {

MiniWindow::MiniWindow(AppModel& model, AudioPlayer& player, QWidget* parent)
    : QWidget(parent, Qt::Window),
      player_(new MiniPlayer(model, player)),
      // Made knowing it serves the mini player, so the frame is never taken for the main window's.
      configuration_(new WindowConfiguration(model.preferences().pinned, /*compact=*/false, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setWindowTitle(QString::fromUtf8(title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The player was made without a parent; adding it to the layout makes it a child of this
    // window, which then destroys it.
    layout->addWidget(player_);
    // The window takes exactly its content's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    player_->setWindowPinning([configuration = configuration_](bool pinned) {
        configuration->configure(pinned, /*compact=*/false);
    });
    CloseKeys::install(*this, {QKeySequence(Qt::CTRL | Qt::Key_W)});
}

void MiniWindow::setContextMenu(QMenu* menu) { contextMenu_ = menu; }

QMenu* MiniWindow::contextMenu() const { return contextMenu_; }

void MiniWindow::closeEvent(QCloseEvent* event) { emit closeRequested(event); }

void MiniWindow::contextMenuEvent(QContextMenuEvent* event) {
    // The guarded pointer turns null when the menu's owner destroys it, so a right click then gets
    // the default handling instead of reaching a deleted menu.
    if (!contextMenu_) {
        QWidget::contextMenuEvent(event);
        return;
    }
    contextMenu_->popup(event->globalPos());
    event->accept();
}

}  // namespace quorvel
