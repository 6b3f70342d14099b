#pragma once

#include <QKeySequence>
#include <initializer_list>

class QWidget;

namespace quorvel::CloseKeys {

// Closes `window` as its title bar's close button does (through its close event, so the shell's
// rules for the last window hold) when one of `keys` is pressed while it is the active window.
void install(QWidget& window, std::initializer_list<QKeySequence> keys);

}  // namespace quorvel::CloseKeys
