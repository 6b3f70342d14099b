#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvel {

// How the collection is walked when a song ends; stored in the preferences as its raw string.
// A class around the plain enum so the value can carry its raw string and list of cases while
// still reading as `RepeatMode::all` and working in a switch.
class RepeatMode {
public:
    enum Value : std::uint8_t { off, all, one };

    constexpr RepeatMode() = default;
    constexpr RepeatMode(Value value) : value_(value) {}

    constexpr operator Value() const { return value_; }
    constexpr Value value() const { return value_; }

    // All values in their declaration order.
    static const std::array<RepeatMode, 3> allCases;

    // "off", "all" or "one".
    std::string_view rawValue() const;

    // Exact, case-sensitive match of a raw string; any other text gives no value.
    static std::optional<RepeatMode> fromRaw(std::string_view raw);

private:
    Value value_ = off;
};

inline constexpr std::array<RepeatMode, 3> RepeatMode::allCases = {RepeatMode::off, RepeatMode::all,
                                                                   RepeatMode::one};

}  // namespace quorvel

template <>
struct std::hash<quorvel::RepeatMode> {
    std::size_t operator()(quorvel::RepeatMode mode) const noexcept {
        return std::hash<std::uint8_t>{}(static_cast<std::uint8_t>(mode.value()));
    }
};
