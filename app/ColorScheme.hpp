#pragma once

#include <QPalette>
#include <string>

class QWidget;

namespace quorvel::ColorScheme {

enum class Scheme { system, light, dark };

// The main window's scheme for an appearance preference: exactly "dark" or "light" picks that
// scheme; anything else (normally "system") follows the desktop.
Scheme fromAppearance(const std::string& appearance);

// The palette of a fixed scheme. For `system`, the desktop's palette of the application.
QPalette palette(Scheme scheme);

// Gives the window the scheme: a fixed palette, or none of its own so that it takes the desktop's
// palette and follows it when the desktop changes. Main thread.
void apply(QWidget& window, Scheme scheme);

}  // namespace quorvel::ColorScheme
