#include "app/MainWindow.hpp"

#include <QCloseEvent>

#include "app/ColorScheme.hpp"
#include "app/WindowConfiguration.hpp"
#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"

namespace quorvel {

MainWindow::MainWindow(AppModel& model, QWidget* content, WindowConfiguration* configuration, QWidget* parent)
    : QMainWindow(parent), model_(model), configuration_(configuration) {
    QUORVEL_ASSERT_MAIN_THREAD();
    setWindowTitle(QString::fromUtf8(title));
    setCentralWidget(content);
    // A zero-size child: it configures the window as soon as it is placed here.
    configuration_->setParent(this);
    configuration_->configure(model_.preferences().pinned, /*compact=*/true);
    showAppearance();
    connect(&model_, &AppModel::preferencesChanged, this, [this] {
        configuration_->configure(model_.preferences().pinned, true);
        showAppearance();
    });
}

void MainWindow::showAppearance() {
    const std::string& appearance = model_.preferences().appearance;
    if (appearanceApplied_ && appearance == appearanceShown_) return;
    appearanceApplied_ = true;
    appearanceShown_ = appearance;
    ColorScheme::apply(*this, ColorScheme::fromAppearance(appearance));
}

void MainWindow::closeEvent(QCloseEvent* event) { emit closeRequested(event); }

}  // namespace quorvel
