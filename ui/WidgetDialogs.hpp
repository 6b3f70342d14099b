#pragma once

#include <QString>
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
    // The name of the panel's file-type filter, shown with its patterns in brackets.
    static constexpr const char* audioFilesName = "Аудиофайлы";

    // Runs the panel application-modal, in startFolder(), and answers when it closes.
    void chooseFiles(const OpenPanelRequest& request, std::function<void(ChosenFiles)> done) override;
    // On the window alertWindow() names the alert is window-modal and answers when it closes; with
    // none it runs application-modal and answers before returning.
    void confirmRemoval(const RemovalAlert& alert, std::function<void(RemovalAnswer)> done) override;

    // The folder the panel opens in: the one the last import of this run was chosen in while it
    // exists, else the user's music folder (XDG_MUSIC_DIR) while it exists, else the home folder.
    QString startFolder() const;
    static QString musicFolder();

    // The panel, set up but not shown, opening in `folder` (the music folder when empty). Its
    // confirm button takes the selected folders too, where a file dialog would open them.
    static std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanelRequest& request,
                                                      QWidget* parent = nullptr, const QString& folder = {});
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

private:
    QString lastFolder_;
};

}  // namespace quorvel
