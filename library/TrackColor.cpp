/*
 * Maps a colour tag to its stored word and back. Reading compares the text with what rawValue()
 * gives for each entry of allCases, so both directions share the switch's spellings.
 */
#include "library/TrackColor.hpp"

namespace quorvel {

std::string_view TrackColor::rawValue() const {
    switch (value_) {
        case none:
            return "none";
        case green:
            return "green";
        case blue:
            return "blue";
        case orange:
            return "orange";
        case yellow:
            return "yellow";
        case purple:
            return "purple";
        case red:
            return "red";
        case gray:
            return "gray";
    }
    // Reached only if value_ holds a number outside the enumerators.
    return "none";
}

std::optional<TrackColor> TrackColor::fromRaw(std::string_view raw) {
    for (TrackColor color : allCases) {
        if (color.rawValue() == raw) return color;
    }
    return std::nullopt;
}

}  // namespace quorvel
