/*
 * Ties the window to the model's preferences: each change signal passes the pin on to the window
 * configuration and compares the appearance again. Closing is handed to the receiver of a signal.
 */
#include "app/MainWindow.hpp"

#include <QCloseEvent>

#include "app/ColorScheme.hpp"
#include "app/WindowConfiguration.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel {

MainWindow::MainWindow(AppModel& model, QWidget* content, QWidget* parent)
    : QMainWindow(parent),
      model_(model),
      // A zero-size child, made knowing it serves the main window.
      configuration_(new WindowConfiguration(model.preferences().pinned, /*compact=*/true, this)) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setWindowTitle(QString::fromUtf8(title));
    setCentralWidget(content);
    showAppearance();
    connect(&model_, &AppModel::preferencesChanged, this, [this] {
        configuration_->configure(model_.preferences().pinned, true);
        showAppearance();
    });
}

void MainWindow::showAppearance() {
    const std::string& appearance = model_.preferences().appearance;
    // Skips setting the palette when another preference changed. The flag covers the first call,
    // when the remembered string is still empty and would equal an empty preference.
    if (appearanceApplied_ && appearance == appearanceShown_) return;
    appearanceApplied_ = true;
    appearanceShown_ = appearance;
    ColorScheme::apply(*this, ColorScheme::fromAppearance(appearance));
}

void MainWindow::closeEvent(QCloseEvent* event) { emit closeRequested(event); }

}  // namespace quorvel
