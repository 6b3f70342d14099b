#pragma once

// The program's instrumental switch as an assistive technology sees it over AT-SPI: found by its
// role and label in the program's accessible tree, read (enabled, label) and pressed through its
// action, as a screen reader user would press it. Nothing of the program is changed for this.

#include <QDBusConnection>
#include <QString>
#include <optional>

#include "bench/instrumental_e2e/ButtonPixels.hpp"

namespace quorvel::bench {

struct ButtonState {
    bool enabled = false;
    QString label;
};

class AccessibleButton {
public:
    // Connects to the accessibility bus whose address the desktop's session bus hands out.
    explicit AccessibleButton(const QString& accessibilityBus);
    ~AccessibleButton();
    AccessibleButton(const AccessibleButton&) = delete;
    AccessibleButton& operator=(const AccessibleButton&) = delete;

    // Looks for a push button whose label begins with `label` in the application of process
    // `pid`; true once it is found.
    bool find(qint64 pid, const QString& label);
    // Its state now; none when it cannot be read (the program went away).
    std::optional<ButtonState> state() const;
    // Where it lies on the screen.
    std::optional<ScreenRect> extents() const;
    // Presses it through its first action.
    bool press() const;

private:
    QString connectionName_;
    QDBusConnection bus_;
    QString service_;
    QString path_;
};

}  // namespace quorvel::bench
