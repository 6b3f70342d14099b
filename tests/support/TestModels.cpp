/*
 * Builds small TorchScript networks whose output can be worked out by hand, writes them as model
 * packages and puts stem workers on them. A script goes through writeScriptPackage into a folder,
 * and packageAt then measures the written files and wraps them with a revision and a counting
 * lookup. makePackage writes anew on each call, while sharedPackage keeps one copy in a cache
 * folder that outlives the process. Scratch folders share one randomly named root per process.
 */
#include "tests/support/TestModels.hpp"

#include <random>
#include <sstream>

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {

// Adds 64 random bits at a time and cuts the surplus. The loop goes by length because a number
// printed in hex loses its leading zeros.
std::string randomHex(std::size_t digits) {
    static std::mt19937_64 generator{std::random_device{}()};
    std::ostringstream text;
    while (text.str().size() < digits) text << std::hex << generator();
    return text.str().substr(0, digits);
}

// With left 0.6 and right 0.2, mid is 0.4 and side is 0.2 on the left, -0.2 on the right. Vocals
// plus the two half sides give the input back while gain is 1; the last source is silent.
const char* midSideSource = R"(
def sources(self, audio: Tensor) -> Tensor:
    left = audio[:, 0:1, :]
    right = audio[:, 1:2, :]
    mid = (left + right) * 0.5
    side = torch.cat([(left - right) * 0.5, (right - left) * 0.5], dim=1) * self.gain
    vocals = torch.cat([mid, mid], dim=1)
    return torch.stack([vocals, side * 0.5, side * 0.5, torch.zeros_like(side)], dim=1)
)";

// `forward` is appended to the shared source, so it can call self.sources. The gain of 1 leaves
// the values as they are but gives the network a weight to load.
ml::ScriptPackage withGain(std::string forward, bool halfWeights = true) {
    return ml::ScriptPackage{
        std::string(midSideSource) + forward, {{"gain", {1}, 1.0f}}, contractDescription(), halfWeights};
}

}  // namespace

fs::path scratchRoot() {
    // The name is drawn once, so later calls in this process get the same path; the folder itself
    // appears with the first freshFolder.
    static const fs::path root = fs::temp_directory_path() / ("quorvel-ml-" + randomHex(12));
    return root;
}

fs::path freshFolder(const std::string& stem) {
    const auto folder = scratchRoot() / (stem + "-" + randomHex(12));
    fs::create_directories(folder);
    return folder;
}

namespace {

constexpr const char* packageName = "HTDemucs_CoreML_FP16.mlpackage";

// A package already written, measured as the build would.
TestPackage packageAt(const fs::path& folder) {
    TestPackage result;
    result.folder = folder;
    // The lookup and the result hold the same counter, so calls made through a copy of `packaged`
    // are counted here too.
    result.lookups = std::make_shared<std::atomic<int>>(0);
    // Drawn anew on each call, so even the same folder wrapped twice has two revisions.
    result.packaged.revision = randomHex(40);
    // The files must already be on disk: file_size throws for a missing one.
    for (const char* path : {ml::package::manifest, ml::package::graph, ml::package::weights})
        result.packaged.artifacts.push_back({path, fs::file_size(result.folder / path)});
    result.packaged.locate = [folder = result.folder, lookups = result.lookups]() -> std::optional<fs::path> {
        ++*lookups;
        return folder;
    };
    return result;
}

// Writing a package opens the model runtime, which costs a second of libtorch's set-up (several
// under the sanitizers). A package that no test changes is written once per build, named after
// its content, and shared by every test process of the build.
TestPackage sharedPackage(const ml::ScriptPackage& script) {
    const fs::path root = QUORVEL_TEST_MODEL_CACHE;
    // The precision is part of the key because the same script with half and with full weights
    // makes different packages.
    std::string content = script.source + (script.halfWeights ? "half" : "float");
    for (const auto& parameter : script.parameters) {
        content += parameter.name + std::to_string(parameter.fill) + std::to_string(parameter.noise) +
                   std::to_string(parameter.seed);
    }
    std::ostringstream name;
    name << std::hex << std::hash<std::string>{}(content);
    const fs::path kept = root / name.str();
    if (!fs::exists(kept / packageName)) {
        // Written under a random name beside the final one, so that the rename is one step within
        // a file system and no other process finds a half-written package.
        const fs::path staging = root / (name.str() + ".staging-" + randomHex(12));
        ml::writeScriptPackage(script, staging / packageName);
        // Another test process may have put the same package in place first; either is whole.
        std::error_code raced;
        // The rename fails when another process has filled `kept`; the staging copy is then
        // deleted. After a rename that worked, there is nothing left to delete.
        fs::rename(staging, kept, raced);
        fs::remove_all(staging, raced);
    }
    return packageAt(kept / packageName);
}

}  // namespace

TestPackage makePackage(const ml::ScriptPackage& script) {
    const auto folder = freshFolder("package") / packageName;
    ml::writeScriptPackage(script, folder);
    return packageAt(folder);
}

ml::ModelDescription contractDescription(std::int64_t frames) {
    return {{{"audio", {1, 2, frames}}}, {{"sources", {1, 4, 2, frames}}}};
}

ml::ScriptPackage midSideModel() {
    return withGain(R"(
def forward(self, audio: Tensor) -> Tensor:
    return self.sources(audio)
)");
}

// Weights stay in full precision here, unlike in the other models made by withGain.
ml::ScriptPackage midSideVariant(const std::string& forward) { return withGain(forward, false); }

ml::ScriptPackage midSideHalfModel() {
    return withGain(R"(
def forward(self, audio: Tensor) -> Tensor:
    return self.sources(audio).half()
)");
}

ml::ScriptPackage midSideRoundedModel() {
    return withGain(R"(
def forward(self, audio: Tensor) -> Tensor:
    return self.sources(audio).half().float()
)");
}

// The contiguous() copy lays memory out with frames outermost; permuting back restores the shape
// only. Neighbouring frames of a channel then lie 8 values apart (4 sources by 2 channels), so a
// reader must follow the strides. Without the copy, the two permutes would cancel out.
ml::ScriptPackage midSidePermutedModel() {
    return withGain(R"(
def forward(self, audio: Tensor) -> Tensor:
    frames_first = self.sources(audio).permute(3, 2, 1, 0).contiguous()
    return frames_first.permute(3, 2, 1, 0)
)");
}

// The ramp restarts at 0 in each window: frame 1000 holds 1000 / 1048576, about 0.00095. A power
// of two as the step keeps the values exact in float32, so the position can be read back.
ml::ScriptPackage positionModel() {
    return ml::ScriptPackage{R"(
def forward(self, audio: Tensor) -> Tensor:
    frames = audio.size(2)
    ramp = torch.arange(frames).float() * self.step
    ramp = ramp.view(1, 1, frames).expand(1, 2, frames)
    silence = torch.zeros_like(audio)
    return torch.stack([silence, audio, ramp, silence], dim=1)
)",
                             {{"step", {1}, 1.0f / 1048576.0f}},
                             contractDescription(),
                             false};
}

ml::ScriptPackage spikeModel(float spike) {
    return ml::ScriptPackage{R"(
def forward(self, audio: Tensor) -> Tensor:
    out = torch.zeros(1, 4, 2, audio.size(2))
    out[0, 1, 0, 1000] = self.spike[0]
    return out
)",
                             {{"spike", {1}, spike}},
                             contractDescription(),
                             false};
}

// add_ changes the parameter in place, so the count lasts from run to run of one loaded model: the
// first gives 1/64 = 0.015625, the second 0.03125.
ml::ScriptPackage runCountModel() {
    return ml::ScriptPackage{R"(
def forward(self, audio: Tensor) -> Tensor:
    self.runs.add_(1.0)
    out = torch.zeros(1, 4, 2, audio.size(2))
    out[0, 1] = self.runs[0] / 64.0
    return out
)",
                             {{"runs", {1}, 0.0f}},
                             contractDescription(),
                             false};
}

ml::ScriptPackage passThroughModel() {
    return ml::ScriptPackage{R"(
def forward(self, audio: Tensor) -> Tensor:
    silence = torch.zeros_like(audio)
    return torch.stack([silence, audio, silence, silence], dim=1)
)",
                             {},
                             contractDescription(),
                             false};
}

// Multiplying by 0 leaves the output as it was while forward still uses the bulk weights.
ml::ScriptPackage largeWeightsModel() {
    auto script = withGain(R"(
def forward(self, audio: Tensor) -> Tensor:
    return self.sources(audio) + self.bulk[0] * 0.0
)");
    script.parameters.push_back({"bulk", {1 << 20}, 0.5f});
    return script;
}

// Each call writes a package and makes a worker, even for a script seen before; callers that want
// one worker must keep the reference.
StemWorker& workerFor(const ml::ScriptPackage& script) {
    return *std::make_unique<StemWorker>(makePackage(script).packaged).release();
}

// Made at the first call and shared from then on, so tests using it also share its state.
StemWorker& passThroughWorker() {
    static StemWorker& worker =
        *std::make_unique<StemWorker>(sharedPackage(passThroughModel()).packaged).release();
    return worker;
}

StemWorker& workerWithoutModel() {
    static StemWorker& worker = *std::make_unique<StemWorker>(PackagedModel{}).release();
    return worker;
}

}  // namespace quorvel::testing
