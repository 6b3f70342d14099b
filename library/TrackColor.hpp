#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace quorvel {

// A song's colour tag, in the order of the colour menu; stored as its raw string.
class TrackColor {
public:
    enum Value : std::uint8_t { none, green, blue, orange, yellow, purple, red, gray };

    constexpr TrackColor() = default;
    constexpr TrackColor(Value value) : value_(value) {}

    constexpr operator Value() const { return value_; }
    constexpr Value value() const { return value_; }

    static const std::array<TrackColor, 8> allCases;

    // "none", "green", "blue", "orange", "yellow", "purple", "red" or "gray".
    std::string_view rawValue() const;
    // Exact, case-sensitive match; any other text gives no value.
    static std::optional<TrackColor> fromRaw(std::string_view raw);

private:
    Value value_ = none;
};

inline constexpr std::array<TrackColor, 8> TrackColor::allCases = {
    TrackColor::none,   TrackColor::green,  TrackColor::blue, TrackColor::orange,
    TrackColor::yellow, TrackColor::purple, TrackColor::red,  TrackColor::gray};

}  // namespace quorvel

template <>
struct std::hash<quorvel::TrackColor> {
    std::size_t operator()(quorvel::TrackColor color) const noexcept {
        return std::hash<std::uint8_t>{}(static_cast<std::uint8_t>(color.value()));
    }
};
