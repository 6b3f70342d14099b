#pragma once

#include <filesystem>

namespace quorvel::Paths {

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share): our "Application Support".
std::filesystem::path applicationSupport();

// The application's own folder inside it: applicationSupport() / "Quorvel".
std::filesystem::path quorvelSupport();

}  // namespace quorvel::Paths
