/*
 * Works out the user's data folder and the application's folder in it from the environment, afresh
 * on each call and without creating either.
 */
#include "platform/desktop/Paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quorvel::Paths {

namespace {

std::filesystem::path homeDirectory() {
    // An empty HOME counts as unset; the user database comes next, then the temporary folder.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return std::filesystem::temp_directory_path();
}

}  // namespace

std::filesystem::path applicationSupport() {
    // A relative XDG_DATA_HOME is invalid and must be ignored.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') return data;
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path quorvelSupport() { return applicationSupport() / "Quorvel"; }

}  // namespace quorvel::Paths
