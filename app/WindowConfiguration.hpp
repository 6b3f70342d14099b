#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QSettings;

namespace quorvel {

// Gives the window it is placed in (the main window or the mini player) its window behaviour: kept
// above other windows while pinned, and, once per window, the main window's minimum size and the
// frame memory under a fixed name. A zero-size child of the window; it configures its window when
// it is placed in one, when the window is shown and whenever it is given new values.
//
// The one-time part waits until the configuration has been given its values and its window is
// shown: a configuration placed before it knows which window it serves would otherwise restore and
// later save the frame under the other window's name, and a window still being built (its menu bar
// not yet added) would get the wrong size.
//
// The sizes are those of the window's content: a menu bar of the window comes on top of them.
class WindowConfiguration : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* mainFrameName = "Quorvel.main.v1";
    static constexpr const char* miniFrameName = "Quorvel.mini.v1";
    static constexpr QSize mainMinimumSize{440, 360};
    static constexpr QSize mainDefaultSize{520, 460};

    explicit WindowConfiguration(QWidget* parent = nullptr);
    // Given its values at once, so that the first window it is placed in is configured as the
    // window it is meant for.
    WindowConfiguration(bool pinned, bool compact, QWidget* parent = nullptr);

    bool pinned() const { return pinned_; }
    // True for the main window, false for the mini player.
    bool compact() const { return compact_; }
    // Takes new values and configures the window at once.
    void configure(bool pinned, bool compact);
    // Configures the hosting window: its level every time; minimum size and frame once per window,
    // once the values are given and the window is shown.
    void apply();
    // The window whose size and frame this configuration has set up; null before that.
    QWidget* configuredWindow() const { return configured_; }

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
    bool valuesGiven_ = false;
    QPointer<QWidget> configured_;
};

namespace WindowFrames {

// Moves a frame that lies mostly off every screen (a monitor was unplugged, the resolution went
// down) onto the available area of the screen that shows most of it, or the nearest one, shrunk to
// fit when needed; a frame at least half of which lies on the screens stays where it is.
QRect keptOnScreen(const QRect& frame);

// The size a window takes for its content to have `content`'s size: its menu bar comes on top
// (none when the desktop shows the menus elsewhere).
QSize windowSize(const QWidget& window, QSize content);

}  // namespace WindowFrames
}  // namespace quorvel
