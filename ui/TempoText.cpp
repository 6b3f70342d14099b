#include "ui/TempoText.hpp"

#include <locale.h>

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quorvel::TempoText {
namespace {

// The numeric syntax of the C locale, whatever the user's locale is.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

long long rounded(double bpm) { return std::llround(bpm); }

QString label(double bpm, bool known, bool estimated) {
    if (!known) return QStringLiteral("— BPM");
    return (estimated ? QStringLiteral("≈") : QString()) + QString::number(rounded(bpm)) +
           QStringLiteral(" BPM");
}

std::optional<double> parse(const QString& text) {
    QString normalized = text;
    normalized.replace(QLatin1Char(','), QLatin1Char('.'));
    const std::string bytes = normalized.toStdString();
    // strtod skips leading white space, which is not a number here.
    if (bytes.empty() || std::isspace(static_cast<unsigned char>(bytes.front()))) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(bytes.c_str(), &end, cLocale());
    if (end != bytes.c_str() + bytes.size()) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace quorvel::TempoText
