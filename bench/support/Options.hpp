#pragma once

// A benchmark's command line: options are taken out one by one, and what is left (the model's
// options) is passed on.

#include <optional>
#include <string>
#include <vector>

namespace quorvel::bench {

// The value after `flag`, removed from `arguments` together with the flag; none when absent.
std::optional<std::string> takeOption(std::vector<std::string>& arguments, const std::string& flag);

}  // namespace quorvel::bench
