#include "app/MiniWindow.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "app/WindowConfiguration.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/MiniPlayer.hpp"

namespace quorvel {

MiniWindow::MiniWindow(AppModel& model, AudioPlayer& player, QWidget* parent)
    : QWidget(parent, Qt::Window),
      player_(new MiniPlayer(model, player)),
      configuration_(new WindowConfiguration) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setWindowTitle(QString::fromUtf8(title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(player_);
    // The window takes exactly its content's size.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    configuration_->setParent(this);
    player_->setWindowPinning([configuration = configuration_](bool pinned) {
        configuration->configure(pinned, /*compact=*/false);
    });
}

void MiniWindow::closeEvent(QCloseEvent* event) { emit closeRequested(event); }

}  // namespace quorvel
