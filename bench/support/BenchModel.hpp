#pragma once

// The vocal model a benchmark measures: a package given with "--model PATH", else the real-size
// package in the shared folder beside the repository when it is there, else the stand-in
// network of HTDemucs' cost written by the benchmark (what CI has).

#include <filesystem>
#include <string>
#include <vector>

#include "preparation/separation/VocalModelInstaller.hpp"

namespace quorvel::bench {

struct BenchModel {
    std::filesystem::path folder;
    PackagedModel packaged;
    // A package of the real network's size and graph, not the stand-in.
    bool real = false;

    // Appended to every figure's name: "_real" for a real-size package.
    std::string suffix() const { return real ? "_real" : ""; }
    // The arguments that hand this model to a child process of the benchmark.
    std::vector<std::string> arguments() const;
};

// Removes "--model PATH" (and "--stand-in", which forces the stand-in) from `arguments` and
// returns the model to measure. The stand-in is written into `work` when it is needed.
BenchModel chooseModel(std::vector<std::string>& arguments, const std::filesystem::path& work);

// The package in `folder`, measured as the build measures the bundled one. Its revision follows
// from its path and sizes, so every process of one benchmark installs it into the same folder.
BenchModel modelAt(const std::filesystem::path& folder, bool real);

}  // namespace quorvel::bench
