#include "playback/outputs/DeviceNameOrder.hpp"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace quorvel::DeviceNameOrder {

namespace {

// The user's collation, as a file browser sorts: accents and letters such as "ё" where the
// language puts them, case ignored, digit runs by value.
const QCollator& collator() {
    static const QCollator instance = [] {
        QLocale locale;
        // The C locale has no collation of its own (it would compare code points): use the
        // language-neutral rules instead.
        if (locale.language() == QLocale::C) locale = QLocale(QLocale::English);
        QCollator result(locale);
        result.setNumericMode(true);
        result.setCaseSensitivity(Qt::CaseInsensitive);
        return result;
    }();
    return instance;
}

}  // namespace

int compare(std::string_view a, std::string_view b) {
    return collator().compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                              QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
}

}  // namespace quorvel::DeviceNameOrder
