#include "platform/desktop/QuorvelResources.hpp"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace quorvel::QuorvelResources {

namespace fs = std::filesystem;

namespace {

bool present(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool isFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

std::string fileName(const std::string& name, const std::string& extension) {
    return extension.empty() ? name : name + "." + extension;
}

// A bundle's resource lookup: the item in its resource folder, or in a subfolder of it.
std::optional<fs::path> resourceIn(const fs::path& resources, const std::string& name,
                                   const std::string& extension, const std::string& subdirectory) {
    if (name.empty()) return std::nullopt;
    fs::path candidate = resources;
    if (!subdirectory.empty()) candidate /= subdirectory;
    candidate /= fileName(name, extension);
    if (present(candidate)) return candidate;
    return std::nullopt;
}

// The executable's folder from the first argument: made absolute against the current folder,
// dot and dot-dot components removed without resolving links, last component dropped.
std::optional<fs::path> executableFolder(const std::optional<std::string>& firstArgument) {
    if (!firstArgument || firstArgument->empty()) return std::nullopt;
    fs::path path(*firstArgument);
    if (path.is_relative()) {
        std::error_code error;
        const auto current = fs::current_path(error);
        if (error) return std::nullopt;
        path = current / path;
    }
    path = path.lexically_normal();
    if (!path.has_filename()) path = path.parent_path();  // "dir/" names the folder itself
    return path.parent_path();
}

std::optional<std::string> firstArgumentOfProcess() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in) return std::nullopt;
    std::string first;
    if (!std::getline(in, first, '\0') || first.empty()) return std::nullopt;
    return first;
}

}  // namespace

Locations processLocations() {
    Locations where;
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto folder = executable.parent_path();
        where.mainBundle = folder;
        // An installed program lives in <prefix>/bin; its resources in <prefix>/share/quorvel.
        const auto shared = (folder / ".." / "share" / "quorvel").lexically_normal();
        if (isFolder(shared)) where.mainResources = shared;
    }
    where.firstArgument = firstArgumentOfProcess();
    return where;
}

std::optional<fs::path> url(const std::string& name, const std::string& extension,
                            const std::string& subdirectory) {
    return url(name, extension, subdirectory, processLocations());
}

std::optional<fs::path> url(const std::string& name, const std::string& extension,
                            const std::string& subdirectory, const Locations& where) {
    try {
        // A finished installation keeps its resources flat in the resource folder.
        if (where.mainResources && isFolder(*where.mainResources))
            if (auto hit = resourceIn(*where.mainResources, name, extension, {})) return hit;

        std::vector<fs::path> folders;
        if (where.mainResources) folders.push_back(*where.mainResources);
        if (where.mainBundle) folders.push_back(*where.mainBundle);
        if (auto folder = executableFolder(where.firstArgument)) folders.push_back(*folder);

        for (const auto& folder : folders) {
            const auto bundle = folder / bundleName;
            if (!isFolder(bundle)) continue;
            if (auto hit = resourceIn(bundle, name, extension, subdirectory)) return hit;
        }
    } catch (...) {
        // Path arithmetic can throw on allocation failure only; the lookup never throws.
    }
    return std::nullopt;
}

}  // namespace quorvel::QuorvelResources
