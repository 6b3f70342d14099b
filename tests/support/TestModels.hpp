#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ml/ModelRuntime.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "preparation/separation/VocalModelInstaller.hpp"

namespace quorvel::testing {

// One folder of this test run under the system's temporary folder; main removes it at the end.
std::filesystem::path scratchRoot();
// A new empty folder inside scratchRoot().
std::filesystem::path freshFolder(const std::string& stem);

// A package built in the test, with a revision of its own and a resource lookup that counts
// its calls.
struct TestPackage {
    std::filesystem::path folder;
    PackagedModel packaged;
    std::shared_ptr<std::atomic<int>> lookups;
};

// Writes `script` as a package and measures it as the build would.
TestPackage makePackage(const ml::ScriptPackage& script);

// The contract's description with another input length.
ml::ModelDescription contractDescription(std::int64_t frames = 441000);

// Test networks with the contract's shapes ([1, 2, T] -> [1, 4, 2, T]):
// vocals are the mid signal, sources 1 to 3 sum to the side signal (left: (L-R)/2, right: (R-L)/2).
ml::ScriptPackage midSideModel();
// The mid/side sources (as self.sources(audio)) under another forward().
ml::ScriptPackage midSideVariant(const std::string& forward);
// The same values delivered as float16.
ml::ScriptPackage midSideHalfModel();
// The same values rounded to float16 but delivered as float32.
ml::ScriptPackage midSideRoundedModel();
// The mid/side values in a permuted (non-contiguous) layout.
ml::ScriptPackage midSidePermutedModel();
// Instrumental = input + window position * 2^-20 (source 1 the input, source 2 the ramp).
ml::ScriptPackage positionModel();
// Zeros, except source 1, left channel, frame 1000, which holds the parameter "spike".
ml::ScriptPackage spikeModel(float spike);
// Counts its runs: source 1 is (runs so far, this one included) / 64 everywhere.
ml::ScriptPackage runCountModel();
// Instrumental = the input itself (source 1 the input, the others silent).
ml::ScriptPackage passThroughModel();
// The mid/side model with a further 2^20 half-precision weights, enough for libtorch to unpack
// them on several threads.
ml::ScriptPackage largeWeightsModel();

// A model worker on `script`, never destroyed (a step may still run on it while the process
// exits). Installing and opening happen at its first use, in the data folder of that moment.
StemWorker& workerFor(const ml::ScriptPackage& script);
// One pass-through worker for the whole run, on a package written once per build.
StemWorker& passThroughWorker();
// A worker as a build without the model package has one: no package to install.
StemWorker& workerWithoutModel();

}  // namespace quorvel::testing
