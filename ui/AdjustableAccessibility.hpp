#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace quorvel::AdjustableAccessibility {

// What assistive technologies are told about a widget that shows a value they can step: a label,
// the value as text, and what the increment and decrement actions do.
struct Adjustable {
    QString label;
    std::function<QString()> value;
    std::function<void()> increment;
    std::function<void()> decrement;
};

// Gives the widget an accessible interface with this label and value and the increase and
// decrease actions, for as long as the widget lives. Call it before the widget is first asked
// for its accessible interface.
void install(QWidget& widget, Adjustable adjustable);

}  // namespace quorvel::AdjustableAccessibility
