#pragma once

#include <QString>

namespace quorvel::CountdownStyle {

// The countdown turns red and pulses in the last 20 seconds of playback.
constexpr double urgentSeconds = 20;
// Shortest interval between two redraws of the pulse (at most 20 a second).
constexpr int pulseIntervalMs = 50;

// Playing and 0 < remaining ≤ 20.
bool isUrgent(double remaining, bool playing);

// "−" (U+2212) followed by the time label of the remaining seconds.
QString text(double remaining);

// The time label without the minus sign (the accessibility value).
QString value(double remaining);

// The pulse: 0.7 + 0.3 · cos(2π · t), t in seconds since the reference date 2001-01-01 00:00 UTC,
// so once a second between 0.4 and 1.0.
double pulseOpacity(double secondsSinceReferenceDate);

// Seconds since the reference date now.
double secondsSinceReferenceDate();

}  // namespace quorvel::CountdownStyle
