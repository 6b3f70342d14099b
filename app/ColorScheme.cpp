/*
 * Turns an appearance preference into a window's colours. The string becomes a scheme, and the
 * scheme becomes either one of two palettes built here or an empty palette. Both fixed palettes go
 * through the same builder, so they fill the same roles and differ only in their colour values.
 */
#include "app/ColorScheme.hpp"

#include <QApplication>
#include <QColor>
#include <QWidget>

#include "platform/async/MainThread.hpp"

namespace quorvel::ColorScheme {
namespace {

// The two palettes fill these fields by position, so the order here must match the lists below.
// Every field has the same type, so a swapped pair would compile and merely exchange colours. For
// example, the eighth value is the highlight, a blue in both schemes.
struct Colors {
    QColor window, text, base, alternateBase, button, placeholder, disabledText, highlight, highlightedText,
        link, tooltip, light, mid, dark, shadow;
};

QPalette make(const Colors& c) {
    QPalette p;
    p.setColor(QPalette::Window, c.window);
    p.setColor(QPalette::WindowText, c.text);
    p.setColor(QPalette::Base, c.base);
    p.setColor(QPalette::AlternateBase, c.alternateBase);
    p.setColor(QPalette::ToolTipBase, c.tooltip);
    p.setColor(QPalette::ToolTipText, c.text);
    p.setColor(QPalette::PlaceholderText, c.placeholder);
    p.setColor(QPalette::Text, c.text);
    p.setColor(QPalette::Button, c.button);
    p.setColor(QPalette::ButtonText, c.text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, c.light);
    p.setColor(QPalette::Midlight, c.light);
    p.setColor(QPalette::Mid, c.mid);
    p.setColor(QPalette::Dark, c.dark);
    p.setColor(QPalette::Shadow, c.shadow);
    p.setColor(QPalette::Highlight, c.highlight);
    p.setColor(QPalette::HighlightedText, c.highlightedText);
    p.setColor(QPalette::Link, c.link);
    p.setColor(QPalette::LinkVisited, c.link);
    // Setting a role without a group sets it for the active, inactive and disabled states alike,
    // so the disabled colours have to come after the general ones or they would be overwritten.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, c.disabledText);
    // A selection in a disabled widget loses its blue: in the light scheme it becomes the grey
    // 0xc8c8c8.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    return p;
}

QPalette lightPalette() {
    return make({QColor(0xec, 0xec, 0xec), QColor(0x1d, 0x1d, 0x1f), QColor(0xff, 0xff, 0xff),
                 QColor(0xf4, 0xf5, 0xf5), QColor(0xfa, 0xfa, 0xfa), QColor(0x8e, 0x8e, 0x93),
                 QColor(0xa0, 0xa0, 0xa5), QColor(0x2f, 0x7a, 0xe5), QColor(0xff, 0xff, 0xff),
                 QColor(0x1f, 0x6f, 0xd6), QColor(0xff, 0xff, 0xf0), QColor(0xff, 0xff, 0xff),
                 QColor(0xc8, 0xc8, 0xc8), QColor(0x9b, 0x9b, 0x9b), QColor(0x50, 0x50, 0x50)});
}

QPalette darkPalette() {
    return make({QColor(0x26, 0x26, 0x28), QColor(0xe8, 0xe8, 0xea), QColor(0x1e, 0x1e, 0x20),
                 QColor(0x2a, 0x2a, 0x2d), QColor(0x3a, 0x3a, 0x3d), QColor(0x8e, 0x8e, 0x93),
                 QColor(0x6e, 0x6e, 0x73), QColor(0x2f, 0x6f, 0xd0), QColor(0xff, 0xff, 0xff),
                 QColor(0x5a, 0xa2, 0xff), QColor(0x33, 0x33, 0x36), QColor(0x4a, 0x4a, 0x4e),
                 QColor(0x3a, 0x3a, 0x3d), QColor(0x18, 0x18, 0x1a), QColor(0x00, 0x00, 0x00)});
}

}  // namespace

Scheme fromAppearance(const std::string& appearance) {
    if (appearance == "dark") return Scheme::dark;
    if (appearance == "light") return Scheme::light;
    return Scheme::system;
}

QPalette palette(Scheme scheme) {
    switch (scheme) {
        case Scheme::light:
            return lightPalette();
        case Scheme::dark:
            return darkPalette();
        case Scheme::system:
            break;
    }
    // The system scheme breaks out of the switch and ends here.
    return QApplication::palette();
}

void apply(QWidget& window, Scheme scheme) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // An empty palette resolves nothing, so the window inherits the application's (the desktop's)
    // palette and keeps following it.
    window.setPalette(scheme == Scheme::system ? QPalette() : palette(scheme));
}

}  // namespace quorvel::ColorScheme
