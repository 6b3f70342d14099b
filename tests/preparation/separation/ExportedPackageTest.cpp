// Checks a package written by tools/export_htdemucs.py; the export script's test runs this with
// QUORVEL_EXPORTED_PACKAGE set.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "platform/ml/ModelRuntime.hpp"
#include "preparation/separation/StemWorker.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Skipped unless the variable names a package folder; otherwise the package is installed through a
// worker and one window's output is compared with half the channel difference.
TEST(ExportedPackage, InstallsAndGivesTheSideSignalAsInstrumental) {
    const char* folder = std::getenv("QUORVEL_EXPORTED_PACKAGE");
    if (folder == nullptr) GTEST_SKIP() << "QUORVEL_EXPORTED_PACKAGE is not set";
    PackagedModel packaged;
    packaged.revision = "e" + std::string(39, '0');
    // Sizes come from the exported files themselves; a missing one makes file_size throw, which
    // fails the test here.
    for (const char* path : {ml::package::manifest, ml::package::graph, ml::package::weights})
        packaged.artifacts.push_back({path, fs::file_size(fs::path(folder) / path)});
    packaged.locate = [folder] { return std::optional<fs::path>(folder); };

    StemWorker worker(packaged, {.threads = 2});
    ASSERT_EQ(worker.prepare([](const std::string&) {}), StemWorker::contractWindow);
    StereoPCM window;
    for (std::int64_t i = 0; i < StemWorker::contractWindow; ++i) {
        // The channels differ in level and frequency, because equal ones would give a zero side
        // signal that silent output also matches.
        window.left.push_back(0.4f * std::sin(0.01f * static_cast<float>(i)));
        window.right.push_back(0.3f * std::sin(0.017f * static_cast<float>(i)));
    }
    const auto result = worker.predict(window);
    for (std::int64_t i = 0; i < StemWorker::contractWindow; i += 101) {
        const float side = window.left[i] - window.right[i];
        // With left 0.4 and right 0.1 the side is 0.3, so 0.15 and -0.15 are expected.
        ASSERT_NEAR(result.left[i], side * 0.5f, 1e-5) << i;
        ASSERT_NEAR(result.right[i], -side * 0.5f, 1e-5) << i;
    }
}

}  // namespace
}  // namespace quorvel
