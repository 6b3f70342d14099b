#pragma once

#include <string_view>

namespace quorvel::DeviceNameOrder {

// The order a file browser shows names in: the user's language decides where letters and
// accents go ("Écouteurs" before "Enceinte", "Ёлка" before "Жук"), case does not count, and runs
// of digits compare by their numeric value ("Out 2" before "Out 10"). Returns <0, 0 or >0; names
// that differ only in case or in leading zeros compare equal, so a stable sort keeps their order.
int compare(std::string_view a, std::string_view b);

inline bool less(std::string_view a, std::string_view b) { return compare(a, b) < 0; }

}  // namespace quorvel::DeviceNameOrder
