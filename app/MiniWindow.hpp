#pragma once

#include <QWidget>

namespace quorvel {

class AppModel;
class AudioPlayer;
class MiniPlayer;
class WindowConfiguration;

// The compact window "Quorvel mini": the mini player, with the window's size following the
// content's (360 by about 105 points), kept above other windows while pinned and its frame
// remembered under its own name.
class MiniWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* title = "Quorvel mini";

    MiniWindow(AppModel& model, AudioPlayer& player, QWidget* parent = nullptr);

    MiniPlayer* player() const { return player_; }
    WindowConfiguration* configuration() const { return configuration_; }

signals:
    void closeRequested(QCloseEvent* event);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MiniPlayer* player_;
    WindowConfiguration* configuration_;
};

}  // namespace quorvel
