/*
 * Turns a repeat mode into its raw string and back; parsing tries rawValue() of every case, so
 * both directions share one set of strings.
 */
#include "core/RepeatMode.hpp"

namespace quorvel {

std::string_view RepeatMode::rawValue() const {
    switch (value_) {
        case off:
            return "off";
        case all:
            return "all";
        case one:
            return "one";
    }
    return "off";
}

std::optional<RepeatMode> RepeatMode::fromRaw(std::string_view raw) {
    for (RepeatMode mode : allCases) {
        if (mode.rawValue() == raw) {
            return mode;
        }
    }
    return std::nullopt;
}

}  // namespace quorvel
