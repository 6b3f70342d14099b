#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorvel::QuorvelResources {

// Name of the resource bundle that a build folder places beside its executables.
inline constexpr const char* bundleName = "Quorvel_Quorvel.bundle";

// Where the lookup searches. The main bundle is the installed application: its resource folder
// is the prefix's "share/quorvel" (absent when running from a build folder) and its own folder
// is the executable's folder.
struct Locations {
    std::optional<std::filesystem::path> mainResources;
    std::optional<std::filesystem::path> mainBundle;
    // The process's first command-line argument, if any.
    std::optional<std::string> firstArgument;
};

// The locations of the running process.
Locations processLocations();

// A file or folder that comes with the application: first "<name>.<extension>" directly in the
// main bundle's resource folder, then "<subdirectory>/<name>.<extension>" in a resource bundle
// beside the main resources, the main bundle or the executable. Nothing when absent. Never
// throws, changes nothing, caches nothing; any thread.
std::optional<std::filesystem::path> url(const std::string& name, const std::string& extension,
                                         const std::string& subdirectory);
std::optional<std::filesystem::path> url(const std::string& name, const std::string& extension,
                                         const std::string& subdirectory, const Locations& where);

}  // namespace quorvel::QuorvelResources
