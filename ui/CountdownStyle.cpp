#include "ui/CountdownStyle.hpp"

#include <QDateTime>
#include <cmath>
#include <numbers>

#include "library/TimeLabel.hpp"

namespace quorvel::CountdownStyle {

bool isUrgent(double remaining, bool playing) {
    return playing && remaining > 0 && remaining <= urgentSeconds;
}

QString text(double remaining) { return QStringLiteral("\u2212") + value(remaining); }

QString value(double remaining) { return QString::fromStdString(timeLabel(remaining)); }

double pulseOpacity(double secondsSinceReferenceDate) {
    // Only the fraction of a second matters; taking it first keeps the angle exact for large t.
    const double phase = secondsSinceReferenceDate - std::floor(secondsSinceReferenceDate);
    return 0.7 + 0.3 * std::cos(2 * std::numbers::pi * phase);
}

double secondsSinceReferenceDate() {
    // The reference date lies a whole number of seconds after the Unix epoch.
    constexpr double referenceDateInUnixSeconds = 978307200;
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - referenceDateInUnixSeconds;
}

}  // namespace quorvel::CountdownStyle
