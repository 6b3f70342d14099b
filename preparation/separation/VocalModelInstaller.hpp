#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

struct ModelArtifact {
    std::string path;  // relative to the package folder
    std::uint64_t size = 0;
};

// The model package that comes with the application: its revision, the exact sizes of its files
// and how to find it among the resources.
struct PackagedModel {
    std::string revision;
    std::vector<ModelArtifact> artifacts;
    std::function<std::optional<std::filesystem::path>()> locate;

    // Whether there is a package at all: a build made without one lists no files.
    bool included() const { return !artifacts.empty(); }
};

// Installs the vocal model once per machine and revision: checks the bundled package, compiles
// it and moves the result into "Quorvel/Models/<revision>/HTDemucs.mlmodelc" in the user's
// data folder. Installation may be interrupted at any point: the compiled model is built in a
// temporary folder beside its place and appears there only by one rename.
namespace VocalModelInstaller {

using Status = std::function<void(const std::string&)>;

inline constexpr const char* packageName = "HTDemucs_CoreML_FP16";
inline constexpr const char* packageExtension = "mlpackage";
inline constexpr const char* compiledName = "HTDemucs.mlmodelc";

// The package this build carries: the generated table and the resource lookup.
PackagedModel bundled();

// <data folder>/Quorvel/Models/<revision>/HTDemucs.mlmodelc
std::filesystem::path compiledModelURL(const std::string& revision);

// The compiled model folder when this revision is installed; installs nothing. Any thread.
std::optional<std::filesystem::path> installed(const PackagedModel& packaged);

// Returns the compiled model folder, installing it first when nothing is there yet. Blocks the
// calling thread (any thread). Throws QuorvelError for a missing or damaged package, and passes
// on the file system's and the model runtime's errors.
std::filesystem::path prepare(const Status& status);
std::filesystem::path prepare(const Status& status, const PackagedModel& packaged);

}  // namespace VocalModelInstaller

}  // namespace quorvel
