/*
 * Takes one option and its value out of a benchmark's argument list.
 */
#include "bench/support/Options.hpp"

#include <cstddef>

namespace quorvel::bench {

std::optional<std::string> takeOption(std::vector<std::string>& arguments, const std::string& flag) {
    // Stops before the last argument, so a flag there, with no value after it, stays in the list
    // and gives none.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == flag) {
            std::string value = arguments[i + 1];
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(i),
                            arguments.begin() + static_cast<std::ptrdiff_t>(i + 2));
            return value;
        }
    return std::nullopt;
}

}  // namespace quorvel::bench
