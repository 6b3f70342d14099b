#pragma once

#include <memory>

#include "model/ModelDialogs.hpp"

class QFileDialog;
class QMessageBox;
class QWidget;

namespace quorvel {

// The model's dialogs as Qt Widgets: the open panel of an import (files and folders, several at
// once) and the warning alert before the playing song is removed.
class WidgetDialogs : public ModelDialogs {
public:
    // Runs the panel application-modal and answers when it closes.
    void chooseFiles(const OpenPanelRequest& request, std::function<void(ChosenFiles)> done) override;
    // On the window alertWindow() names the alert is window-modal and answers when it closes; with
    // none it runs application-modal and answers before returning.
    void confirmRemoval(const RemovalAlert& alert, std::function<void(RemovalAnswer)> done) override;

    // The panel, set up but not shown. Its confirm button takes the selected folders too, where a
    // file dialog would open them.
    static std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelRequest& request,
                                                      QWidget* parent = nullptr);
    // The files and folders chosen in a panel that was confirmed, in selection order.
    static std::vector<std::filesystem::path> chosenPaths(const QFileDialog& panel);
    // The alert, set up but not shown.
    static std::unique_ptr<QMessageBox> makeRemovalAlert(const RemovalAlert& alert,
                                                         QWidget* parent = nullptr);
    // Which button of such an alert was chosen.
    static RemovalAnswer answerOf(const QMessageBox& box);
    // The window an alert belongs to: the active window, else the first visible main window; none
    // when there is no such window or a modal dialog is already up.
    static QWidget* alertWindow();
};

}  // namespace quorvel
