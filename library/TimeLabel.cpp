#include "library/TimeLabel.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quorvel {

std::string timeLabel(double seconds) {
    if (!std::isfinite(seconds)) return "0:00";
    // Converting a double beyond the 64-bit range is undefined; such times do not occur.
    constexpr double limit = 9.2e18;
    const auto whole = static_cast<std::int64_t>(std::fmin(std::fmax(seconds, -limit), limit));
    if (whole < 0) return "0:00";
    char text[64];
    if (whole > 3599) {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64 ":%02" PRId64, whole / 3600,
                      (whole / 60) % 60, whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%" PRId64 ":%02" PRId64, whole / 60, whole % 60);
    }
    return text;
}

}  // namespace quorvel
