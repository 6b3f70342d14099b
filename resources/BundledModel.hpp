#pragma once

#include <cstdint>
#include <span>

// The vocal model package that this build carries among its resources, as measured when the
// build was made (generated from the package given to the build).
namespace quorvel::BundledModel {

struct Artifact {
    const char* path;  // relative to the package folder
    std::uint64_t size;
};

// 40 lowercase hexadecimal digits: the SHA-1 of the package's files. All zeros when the build
// was made without a model package.
const char* revision();

// The package's files in a fixed order with their exact sizes; empty without a package.
std::span<const Artifact> artifacts();

// Whether the build was given a model package.
bool included();

}  // namespace quorvel::BundledModel
