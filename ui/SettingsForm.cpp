/*
 * Supplies the shared look of the settings sections: a caption label and a style sheet whose
 * colours are computed from a palette. The sheet is a fixed string, so it must be built again when
 * the palette changes.
 */
#include "ui/SettingsForm.hpp"

#include "ui/SecondaryLabel.hpp"
#include "ui/SystemColors.hpp"
#include "ui/Typography.hpp"

namespace quorvel::SettingsForm {

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new SecondaryLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(Typography::systemFont(captionSize));
    return label;
}

QString groupedStyleSheet(const QPalette& palette) {
    const bool dark = SystemColors::isDark(palette);
    // A dark card is the window colour made 25% brighter.
    const QColor card = dark ? palette.color(QPalette::Window).lighter(125) : palette.color(QPalette::Base);
    const QColor border = SystemColors::withOpacity(SystemColors::primaryLabel(palette), dark ? 0.14 : 0.1);
    const QColor title = SystemColors::secondaryLabel(palette);
    // HexArgb keeps the alpha of the border and title colours, which the plain name() would drop.
    return QStringLiteral(
               "QGroupBox { background-color: %1; border: 1px solid %2; border-radius: 7px;"
               " margin-top: 24px; padding: 6px 4px 4px 4px; }"
               "QGroupBox[untitled=\"true\"] { margin-top: 6px; }"
               "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
               " left: 6px; top: 2px; color: %3; }")
        .arg(card.name(QColor::HexArgb), border.name(QColor::HexArgb), title.name(QColor::HexArgb));
}

}  // namespace quorvel::SettingsForm
