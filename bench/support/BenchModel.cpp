#include "bench/support/BenchModel.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "bench/support/StandInNetwork.hpp"
#include "platform/ml/ModelRuntime.hpp"

namespace quorvel::bench {

namespace fs = std::filesystem;

namespace {

// 40 hex digits from the path and the sizes (FNV-1a, five rounds with different seeds).
std::string revisionOf(const fs::path& folder, const std::vector<ModelArtifact>& artifacts) {
    // The normalized absolute path makes "a/./b" and "a/b" give the same revision.
    std::string text = fs::absolute(folder).lexically_normal().string();
    for (const auto& artifact : artifacts) text += "|" + artifact.path + "=" + std::to_string(artifact.size);
    std::string revision;
    for (std::uint64_t round = 0; round < 5; ++round) {
        std::uint64_t hash = 14695981039346656037ull ^ (round * 0x9E3779B97F4A7C15ull);
        for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
        char digits[9];
        // Folds the upper half of the hash into the lower and prints eight digits; five rounds
        // make the 40.
        std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash ^ (hash >> 32)));
        revision += digits;
    }
    return revision;
}

// Removes the first occurrence of the flag. A flag without a value returns an empty string when
// present, so callers test has_value, not the text; a missing value throws.
std::optional<std::string> take(std::vector<std::string>& arguments, const std::string& flag, bool value) {
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    if (found == arguments.end()) return std::nullopt;
    if (!value) {
        arguments.erase(found);
        return std::string();
    }
    if (found + 1 == arguments.end()) throw std::invalid_argument(flag + " needs a value");
    std::string result = *(found + 1);
    arguments.erase(found, found + 2);
    return result;
}

}  // namespace

std::vector<std::string> BenchModel::arguments() const {
    return {real ? "--model" : "--stand-in-package", folder.string()};
}

BenchModel modelAt(const fs::path& folder, bool real) {
    BenchModel model;
    model.folder = fs::absolute(folder);
    model.real = real;
    // file_size throws when a file is missing, so an incomplete package fails here.
    for (const char* path : {ml::package::manifest, ml::package::graph, ml::package::weights})
        model.packaged.artifacts.push_back({path, fs::file_size(model.folder / path)});
    model.packaged.revision = revisionOf(model.folder, model.packaged.artifacts);
    // The lambda holds its own copy of the folder and so does not depend on the model's lifetime.
    model.packaged.locate = [folder = model.folder] { return std::optional<fs::path>(folder); };
    return model;
}

BenchModel chooseModel(std::vector<std::string>& arguments, const fs::path& work) {
    // Taken out first, so it is gone from the arguments whichever branch returns. It only rules
    // out the shared folder: an explicit package still wins.
    const bool standIn = take(arguments, "--stand-in", false).has_value();
    if (const auto written = take(arguments, "--stand-in-package", true)) return modelAt(*written, false);
    if (const auto given = take(arguments, "--model", true)) return modelAt(*given, true);
    std::error_code error;
    if (!standIn && fs::is_directory(QUORVEL_SHARED_MODEL, error))
        return modelAt(fs::path(QUORVEL_SHARED_MODEL).lexically_normal(), true);
    const auto folder = work / "stand-in" / "HTDemucs_CoreML_FP16.mlpackage";
    ml::writeScriptPackage(standInNetwork(), folder);
    return modelAt(folder, false);
}

}  // namespace quorvel::bench
