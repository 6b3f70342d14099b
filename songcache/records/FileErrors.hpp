#pragma once

#include <filesystem>
#include <system_error>

#include "platform/errors/Error.hpp"

namespace quorvel {

// A file-system failure in the system's error form: errno as code, its text and the path.
PlatformError fileError(const std::error_code& code, const std::filesystem::path& path);
PlatformError fileError(const std::filesystem::filesystem_error& error);

}  // namespace quorvel
