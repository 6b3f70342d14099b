#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/errors/Error.hpp"

namespace quorvel::testing {

// A status callback for runs whose status texts the test does not read.
inline const auto ignoreStatus = [](const std::string&) {};

// The names in a folder, sorted, to compare what a step left behind.
inline std::vector<std::string> entries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The message of the QuorvelError that `body` throws, or "no error".
inline std::string failureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const QuorvelError& error) {
        return error.message();
    }
    return "no error";
}

}  // namespace quorvel::testing
