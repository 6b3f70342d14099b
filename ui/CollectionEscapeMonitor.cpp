/*
 * Filters the whole application's events for Escape, but only while active and only for the
 * watched widget's window. One press of the key arrives as two events: a shortcut override, which
 * is accepted to keep the key from shortcuts, and then the key press, which runs the callback.
 */
#include "ui/CollectionEscapeMonitor.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWindow>

namespace quorvel {

CollectionEscapeMonitor::CollectionEscapeMonitor(QWidget* view) : QObject(view), view_(view) {}

CollectionEscapeMonitor::~CollectionEscapeMonitor() { setActive(false); }

void CollectionEscapeMonitor::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // Installed only while it has something to do, so other key presses cost nothing.
    if (auto* application = QCoreApplication::instance()) {
        if (active) {
            application->installEventFilter(this);
        } else {
            application->removeEventFilter(this);
        }
    }
}

bool CollectionEscapeMonitor::isForViewWindow(QObject* receiver) const {
    const QWidget* viewWindow = view_ ? view_->window() : nullptr;
    // The same key press can pass the filter at the native window first and at a widget later, so
    // both kinds of receiver are matched.
    if (auto* widget = qobject_cast<QWidget*>(receiver)) return widget->window() == viewWindow;
    if (auto* window = qobject_cast<QWindow*>(receiver))
        return viewWindow && viewWindow->windowHandle() == window;
    return false;
}

bool CollectionEscapeMonitor::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::ShortcutOverride) return false;
    if (!active_ || !view_) return false;
    if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
    if (!isForViewWindow(watched)) return false;
    if (type == QEvent::ShortcutOverride) {
        // Claim the key so no shortcut takes it; the key press that follows cancels.
        event->accept();
        return true;
    }
    // The callback may switch the monitor off from here; nothing after it reads the state.
    if (cancel_) cancel_();
    return true;
}

}  // namespace quorvel
