/*
 * Puts a window above the others while pinned, and restores and saves window frames through the
 * settings. Events of the child widget lead to apply(), which sets the level each time but the
 * size and frame once, and then leaves a name on the window as a dynamic property. Saving needs
 * only that name, so the static functions can go through the top-level windows without knowing
 * their configurations. A stored frame passes through keptOnScreen, because the screens may have
 * changed since it was saved.
 */
#include "app/WindowConfiguration.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QRegion>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "platform/async/MainThread.hpp"

namespace quorvel {
namespace {

constexpr const char* autosaveProperty = "quorvelFrameAutosaveName";

// Widened before multiplying, since width times height can exceed an int. An empty rectangle
// counts as 0; two negative sides would otherwise give a positive area.
long long area(const QRect& rect) {
    return rect.isEmpty() ? 0 : static_cast<long long>(rect.width()) * rect.height();
}

// Zero along an axis where the point lies within the area's span. With x from 0 to 1919, a point
// at x = 2000 and level with the area gives 81 * 81 = 6561.
long long distanceSquared(const QRect& area, const QPoint& point) {
    const long long dx = point.x() < area.left()    ? area.left() - point.x()
                         : point.x() > area.right() ? point.x() - area.right()
                                                    : 0;
    const long long dy = point.y() < area.top()      ? area.top() - point.y()
                         : point.y() > area.bottom() ? point.y() - area.bottom()
                                                     : 0;
    return dx * dx + dy * dy;
}

}  // namespace

WindowConfiguration::WindowConfiguration(QWidget* parent) : QWidget(parent) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

WindowConfiguration::WindowConfiguration(bool pinned, bool compact, QWidget* parent)
    : WindowConfiguration(nullptr) {
    pinned_ = pinned;
    compact_ = compact;
    valuesGiven_ = true;
    // Parented last: setParent sends ParentChange, which runs apply(), and by then the values are
    // in place.
    if (parent) setParent(parent);
}

void WindowConfiguration::configure(bool pinned, bool compact) {
    QUORVEL_ASSERT_MAIN_THREAD();
    pinned_ = pinned;
    compact_ = compact;
    valuesGiven_ = true;
    apply();
}

bool WindowConfiguration::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // Placed in a window, moved to another one, or its window is about to be shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) apply();
    return handled;
}

void WindowConfiguration::apply() {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Without a parent, window() would return this widget and it would configure itself.
    if (!parentWidget()) return;
    QWidget* window = this->window();
    if (valuesGiven_) applyLevel(*window);
    // A window being shown is visible already while its children hear of it.
    if (!valuesGiven_ || configured_ == window || !window->isVisible()) return;
    // Noted before the sizing, so that an apply() arriving in the middle of it stops at the check
    // above.
    configured_ = window;
    if (compact_) window->setMinimumSize(WindowFrames::windowSize(*window, mainMinimumSize));
    restoreFrame(*window);
    // Named only after the restore: until then saveFrame skips the window and cannot overwrite the
    // stored frame.
    window->setProperty(autosaveProperty, QString::fromLatin1(compact_ ? mainFrameName : miniFrameName));
}

void WindowConfiguration::applyLevel(QWidget& window) const {
    const bool onTop = window.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (onTop == pinned_) return;
    Qt::WindowFlags flags = window.windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, pinned_);
    if (QWindow* native = window.windowHandle()) {
        // Changing the widget's flags would destroy and recreate the native window (hiding it);
        // the native window takes the new level in place, keeping its frame and visibility.
        window.overrideWindowFlags(flags);
        native->setFlags(flags);
    } else {
        window.setWindowFlags(flags);
    }
}

void WindowConfiguration::restoreFrame(QWidget& window) const {
    const char* name = compact_ ? mainFrameName : miniFrameName;
    const QByteArray stored = frameStore()->value(QLatin1String(name)).toByteArray();
    if (!stored.isEmpty() && window.restoreGeometry(stored)) {
        const QRect frame = window.frameGeometry();
        const QRect kept = WindowFrames::keptOnScreen(frame);
        if (kept != frame) {
            // The widget's size leaves out the title bar and borders, so it shrinks by the
            // difference between the frames: 1000x800 kept as 900x700 takes 100 off the widget's
            // width and height.
            window.resize(window.size() - (frame.size() - kept.size()));
            window.move(kept.topLeft());
        }
        return;
    }
    // Nothing usable is stored: the main window takes its default size, the mini player keeps the
    // size it has.
    if (compact_) window.resize(WindowFrames::windowSize(window, mainDefaultSize));
}

QString WindowConfiguration::frameAutosaveName(const QWidget& window) {
    return window.property(autosaveProperty).toString();
}

void WindowConfiguration::saveFrame(const QWidget& window) {
    const QString name = frameAutosaveName(window);
    if (name.isEmpty()) return;
    frameStore()->setValue(name, window.saveGeometry());
}

void WindowConfiguration::saveFrames() {
    QUORVEL_ASSERT_MAIN_THREAD();
    const QWidgetList windows = QApplication::topLevelWidgets();
    // Hidden windows are in this list too, so one that was closed but not destroyed is saved as
    // well.
    for (const QWidget* window : windows) saveFrame(*window);
}

std::unique_ptr<QSettings> WindowConfiguration::frameStore() {
    return std::make_unique<QSettings>(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"));
}

namespace WindowFrames {

QRect keptOnScreen(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty() || frame.isEmpty()) return frame;
    // Screens may overlap (mirrored monitors): the part shown is counted once.
    QRegion shown;
    const QScreen* target = nullptr;
    long long mostShown = 0;
    for (QScreen* screen : screens) {
        const QRect part = frame.intersected(screen->availableGeometry());
        shown += part;
        const long long partArea = area(part);
        if (partArea > mostShown) {
            mostShown = partArea;
            target = screen;
        }
    }
    long long shownArea = 0;
    for (const QRect& part : shown) shownArea += area(part);
    if (2 * shownArea >= area(frame)) return frame;
    // Null here means that no screen shows any part of the frame.
    if (!target) {
        long long best = LLONG_MAX;
        for (QScreen* screen : screens) {
            const long long distance = distanceSquared(screen->availableGeometry(), frame.center());
            if (distance < best) {
                best = distance;
                target = screen;
            }
        }
    }
    const QRect screenArea = target->availableGeometry();
    // Cut to the screen first, so that the upper bound of each clamp cannot fall below the lower
    // one. QRect::right() is left + width - 1, hence the + 1: on a screen from 0 to 1919, a frame
    // 520 wide starts at 1400 at most.
    QRect kept(frame.topLeft(), frame.size().boundedTo(screenArea.size()));
    kept.moveLeft(std::clamp(kept.left(), screenArea.left(), screenArea.right() - kept.width() + 1));
    kept.moveTop(std::clamp(kept.top(), screenArea.top(), screenArea.bottom() - kept.height() + 1));
    return kept;
}

QSize windowSize(const QWidget& window, QSize content) {
    const QLayout* layout = window.layout();
    const auto* bar = layout ? qobject_cast<const QMenuBar*>(layout->menuBar()) : nullptr;
    // As the window's layout counts it: a menu bar the desktop shows elsewhere is hidden.
    if (!bar || bar->isHidden()) return content;
    int height = bar->heightForWidth(std::max(content.width(), bar->minimumWidth()));
    // A negative height means that the bar's height does not depend on its width. With a bar 24
    // high, content of 440x360 needs a window of 440x384.
    if (height < 0) height = bar->sizeHint().height();
    return {content.width(), content.height() + std::max(height, bar->minimumSizeHint().height())};
}

}  // namespace WindowFrames
}  // namespace quorvel
