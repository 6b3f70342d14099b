#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QSettings;

namespace quorvel {

// Gives the window it is placed in (the main window or the mini player) its window behaviour: kept
// above other windows while pinned, and, once per window, the main window's minimum size and the
// frame memory under a fixed name. A zero-size child of the window's content; it configures its
// window when it is placed in one, when the window is shown and whenever it is given new values.
class WindowConfiguration : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* mainFrameName = "Quorvel.main.v1";
    static constexpr const char* miniFrameName = "Quorvel.mini.v1";
    static constexpr QSize mainMinimumSize{440, 360};
    static constexpr QSize mainDefaultSize{520, 460};

    explicit WindowConfiguration(QWidget* parent = nullptr);

    bool pinned() const { return pinned_; }
    // True for the main window, false for the mini player.
    bool compact() const { return compact_; }
    // Takes new values and configures the window at once.
    void configure(bool pinned, bool compact);
    // Configures the hosting window: its level every time; minimum size and frame once per window.
    void apply();

    // The name the window's frame is saved under; empty for a window no configuration touched.
    static QString frameAutosaveName(const QWidget& window);
    // Saves the frame of every top-level window that has an autosave name (at termination).
    static void saveFrames();
    // Saves one window's frame under its autosave name, if it has one.
    static void saveFrame(const QWidget& window);
    // The store of window frames: the user's settings of the application.
    static std::unique_ptr<QSettings> frameStore();

protected:
    bool event(QEvent* event) override;

private:
    void applyLevel(QWidget& window) const;
    void restoreFrame(QWidget& window) const;

    bool pinned_ = false;
    bool compact_ = true;
    QPointer<QWidget> configured_;
};

namespace WindowFrames {

// Moves a frame that lies on no screen any more (a monitor was unplugged) onto the available area
// of the screen nearest to it, shrunk to fit when needed; a frame that shows enough of itself on
// some screen to be grabbed stays where it is.
QRect keptOnScreen(const QRect& frame);

}  // namespace WindowFrames
}  // namespace quorvel
