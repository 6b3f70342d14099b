#pragma once

#include <QPointer>
#include <QWidget>

class QMenu;

namespace quorvel {

class AppModel;
class AudioPlayer;
class MiniPlayer;
class WindowConfiguration;

// The compact window "Quorvel mini": the mini player, with the window's size following the
// content's (360 by about 105 points), kept above other windows while pinned and its frame
// remembered under its own name. It has no menu bar of its own: a right click opens the menu the
// shell hands in, so the application stays within reach while the main window is closed. Ctrl+W
// closes it.
class MiniWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "Quorvel mini";

    MiniWindow(AppModel& model, AudioPlayer& player, QWidget* parent = nullptr);

    MiniPlayer* player() const { return player_; }
    WindowConfiguration* configuration() const { return configuration_; }

    // The menu a right click anywhere in the window opens; not owned.
    void setContextMenu(QMenu* menu);
    QMenu* contextMenu() const;

signals:
    void closeRequested(QCloseEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    MiniPlayer* player_;
    WindowConfiguration* configuration_;
    QPointer<QMenu> contextMenu_;
};

}  // namespace quorvel
