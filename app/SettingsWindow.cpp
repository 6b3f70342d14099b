/*
 * Puts the settings form, with the update section handed to it, in a window of its own and leaves
 * the decision about closing to the receiver of its signal.
 */
#include "app/SettingsWindow.hpp"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "app/CloseKeys.hpp"
#include "app/update/UpdateSettings.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/SettingsView.hpp"

namespace quorvel {

SettingsWindow::SettingsWindow(AppModel& model, UpdateController& updates, QWidget* parent)
    : QWidget(parent, Qt::Window), view_(new SettingsView(model, new UpdateSettings(updates))) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setWindowTitle(QString::fromUtf8(title));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    // Holds the window at the layout's size hint, so it cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // As every settings window of a Linux desktop.
    CloseKeys::install(*this, {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)});
}

void SettingsWindow::closeEvent(QCloseEvent* event) { emit closeRequested(event); }

}  // namespace quorvel
