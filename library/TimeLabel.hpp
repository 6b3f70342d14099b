#pragma once

#include <string>

namespace quorvel {

// A time in seconds as every view shows it: "m:ss", or "h:mm:ss" from one hour on.
// Negative and non-finite values give "0:00".
std::string timeLabel(double seconds);

}  // namespace quorvel
