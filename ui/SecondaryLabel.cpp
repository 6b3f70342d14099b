#include "ui/SecondaryLabel.hpp"

#include <QApplication>
#include <QEvent>

#include "ui/SystemColors.hpp"

namespace quorvel {

SecondaryLabel::SecondaryLabel(const QString& text, QWidget* parent) : QLabel(text, parent) { showTone(); }

void SecondaryLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) showTone();
}

void SecondaryLabel::showTone() {
    // The label's own text colour is the one set here; the colour to follow is its surroundings'.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
    QPalette own = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        own.setColor(group, QPalette::WindowText, SystemColors::secondaryLabel(inherited));
    // Setting an equal palette changes nothing and reports nothing, so this settles at once.
    setPalette(own);
}

}  // namespace quorvel
