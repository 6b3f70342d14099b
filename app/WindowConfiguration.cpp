#include "app/WindowConfiguration.hpp"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWindow>
#include <algorithm>
#include <climits>

#include "platform/async/MainThread.hpp"

namespace quorvel {
namespace {

constexpr const char* autosaveProperty = "quorvelFrameAutosaveName";
// How much of a frame must lie on a screen for the user to reach it with the pointer.
constexpr int reachableSide = 48;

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

void WindowConfiguration::configure(bool pinned, bool compact) {
    QUORVEL_ASSERT_MAIN_THREAD();
    pinned_ = pinned;
    compact_ = compact;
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
    if (!parentWidget()) return;
    QWidget* window = this->window();
    applyLevel(*window);
    if (configured_ == window) return;
    configured_ = window;
    if (compact_) window->setMinimumSize(mainMinimumSize);
    restoreFrame(*window);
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
            window.resize(window.size() - (frame.size() - kept.size()));
            window.move(kept.topLeft());
        }
        return;
    }
    if (compact_) window.resize(mainDefaultSize);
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
    for (const QWidget* window : windows) saveFrame(*window);
}

std::unique_ptr<QSettings> WindowConfiguration::frameStore() {
    return std::make_unique<QSettings>(QStringLiteral("Quorvel"), QStringLiteral("Quorvel"));
}

namespace WindowFrames {

QRect keptOnScreen(const QRect& frame) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return frame;
    for (const QScreen* screen : screens) {
        const QRect shown = frame.intersected(screen->availableGeometry());
        if (shown.width() >= std::min(reachableSide, frame.width()) &&
            shown.height() >= std::min(reachableSide, frame.height()))
            return frame;
    }
    const QScreen* nearest = screens.front();
    long long best = LLONG_MAX;
    for (QScreen* screen : screens) {
        const long long distance = distanceSquared(screen->availableGeometry(), frame.center());
        if (distance < best) {
            best = distance;
            nearest = screen;
        }
    }
    const QRect area = nearest->availableGeometry();
    QRect kept(frame.topLeft(), frame.size().boundedTo(area.size()));
    kept.moveLeft(std::clamp(kept.left(), area.left(), area.right() - kept.width() + 1));
    kept.moveTop(std::clamp(kept.top(), area.top(), area.bottom() - kept.height() + 1));
    return kept;
}

}  // namespace WindowFrames
}  // namespace quorvel
