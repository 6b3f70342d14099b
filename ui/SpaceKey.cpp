/*
 * Decides which focused widgets keep the Space key and installs an application-wide event filter
 * that claims it for them. The filter catches the shortcut override, asks usedBy about the widget
 * receiving it, and accepts the event on a yes; on a no the event goes on and a shortcut may fire.
 */
#include "ui/SpaceKey.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "platform/async/MainThread.hpp"

namespace quorvel::SpaceKey {
namespace {

// Before a key may trigger a shortcut, Qt offers it to the focused widget as a shortcut override;
// accepting that hands the key to the widget.
class FocusedControlsFirst : public QObject {
public:
    explicit FocusedControlsFirst(QObject& owner) : QObject(&owner) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad flag is masked out before the comparison, so it does not disqualify a press,
        // while Shift+Space or Ctrl+Space passes through.
        if (key->key() != Qt::Key_Space || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        if (!usedBy(qobject_cast<QWidget*>(watched))) return false;
        event->accept();
        return true;
    }
};

}  // namespace

bool usedBy(const QWidget* focus) {
    if (focus == nullptr) return false;
    // A group box reacts to Space only through its check box, so a plain one does not count.
    if (const auto* group = qobject_cast<const QGroupBox*>(focus)) return group->isCheckable();
    return qobject_cast<const QAbstractButton*>(focus) != nullptr ||
           qobject_cast<const QComboBox*>(focus) != nullptr ||
           qobject_cast<const QLineEdit*>(focus) != nullptr ||
           qobject_cast<const QTextEdit*>(focus) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(focus) != nullptr ||
           qobject_cast<const QAbstractSpinBox*>(focus) != nullptr ||
           qobject_cast<const QAbstractItemView*>(focus) != nullptr;
}

void leaveToFocusedControls(QObject& owner) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The owner becomes the filter's parent and deletes it; Qt then drops the filter from the
    // application.
    new FocusedControlsFirst(owner);
}

}  // namespace quorvel::SpaceKey
