// Step overhead of the progressive separation session: wall time of a step minus the model's
// forward time, median over the steps of a 3-minute song, for float32 and float16 model output.
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/ml/ModelRuntime.hpp"
#include "preparation/separation/ProgressiveStemSession.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "songcache/pcm/CacheAudio.hpp"
#include "songcache/pcm/PCMCacheWriter.hpp"
#include "songcache/records/PreparedTrack.hpp"

namespace fs = std::filesystem;
using namespace quorvel;

namespace {

// 180 seconds at 44100 frames per second make 7,938,000 frames. The same constant sizes both
// channels and the record's frame count, so the two agree.
constexpr std::int64_t songFrames = 180 * 44100;

// Source 1 passes the input through; the instrumental is the song itself.
ml::ScriptPackage passThrough(bool half) {
    // Stacking four {1, 2, 441000} tensors at dim 1 gives {1, 4, 2, 441000}, the output shape
    // declared below. The literal ends without a newline, so the text appended next still belongs
    // to the return expression.
    std::string forward = R"(
def forward(self, audio: Tensor) -> Tensor:
    silence = torch.zeros_like(audio)
    return torch.stack([silence, audio, silence, silence], dim=1))";
    forward += half ? ".half()\n" : "\n";
    return {forward, {}, {{{"audio", {1, 2, 441000}}}, {{"sources", {1, 4, 2, 441000}}}}, false};
}

// The package is written first because the artifact sizes are read back from the files on disk,
// and fs::file_size throws for a file that does not exist.
PackagedModel packageOf(const fs::path& folder, const ml::ScriptPackage& script,
                        const std::string& revision) {
    ml::writeScriptPackage(script, folder);
    PackagedModel packaged;
    packaged.revision = revision;
    for (const char* path : {ml::package::manifest, ml::package::graph, ml::package::weights})
        packaged.artifacts.push_back({path, fs::file_size(folder / path)});
    // Captures the folder by value: the parameter is a reference to a temporary path in main,
    // which is gone by the time a later call could use it.
    packaged.locate = [folder] { return std::optional<fs::path>(folder); };
    return packaged;
}

PreparedTrack song(const fs::path& folder) {
    fs::create_directories(folder);
    StereoPCM pcm;
    pcm.left.resize(songFrames);
    pcm.right.resize(songFrames);
    // The largest index stays below 2^24 (16,777,216), so the cast to float is exact. The two
    // factors give tones of about 70 Hz on the left and 91 Hz on the right.
    for (std::int64_t i = 0; i < songFrames; ++i) {
        pcm.left[i] = 0.3f * std::sin(0.01f * static_cast<float>(i));
        pcm.right[i] = 0.3f * std::sin(0.013f * static_cast<float>(i));
    }
    PCMCacheWriter writer(folder / "original.caf");
    writer.write(CacheAudio::buffer(pcm));
    writer.close();
    PreparedTrack record;
    // The folder's last path component becomes the key, such as "song-float32", so the two songs
    // of one run have different keys.
    record.key = folder.filename().string();
    record.frames = songFrames;
    record.audioPath = folder.string();
    fs::create_directories(record.folder());
    return record;
}

struct Timing {
    double overheadMs;
    double forwardMs;
};

// Runs a session to its end, one step at a time. The first step stays out of the figures because
// it carries the one-time cost of the model.
Timing measure(StemWorker& worker, const PreparedTrack& record) {
    auto session = ProgressiveStemSession::make(record, worker);
    session->stepInBackground().get();  // installs, opens and warms the model
    std::vector<double> overheads, forwards;
    for (;;) {
        const auto begin = std::chrono::steady_clock::now();
        const auto step = session->stepInBackground().get();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        // Read before the next step starts, so that the forward time is subtracted from the wall
        // time of its own step.
        const double forward = worker.lastForwardSeconds();
        overheads.push_back((seconds - forward) * 1000.0);
        forwards.push_back(forward * 1000.0);
        if (step.ready) break;
    }
    // Each list is sorted on its own, so the two medians may come from different steps. The loop
    // records a step before it can break, so neither list is empty.
    std::sort(overheads.begin(), overheads.end());
    std::sort(forwards.begin(), forwards.end());
    return {overheads[overheads.size() / 2], forwards[forwards.size() / 2]};
}

// Median of a model run's own overhead (input copy, reading the sources through their strides,
// half conversion, summing): predict's wall time minus the forward pass.
double runOverheadMs(StemWorker& worker, int runs) {
    StereoPCM window;
    window.left.assign(StemWorker::contractWindow, 0.25f);
    window.right.assign(StemWorker::contractWindow, -0.25f);
    std::vector<double> overheads;
    for (int i = 0; i < runs; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        worker.predict(window);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        overheads.push_back((seconds - worker.lastForwardSeconds()) * 1000.0);
    }
    // With 21 runs, index 10 is the exact middle. At least one run is needed for the index to
    // exist.
    std::sort(overheads.begin(), overheads.end());
    return overheads[overheads.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto work = fs::temp_directory_path() / ("quorvel-bench-step-" + std::to_string(getpid()));
    // Set before the workers and sessions are created, so that data placed through this variable
    // lands under the work folder, which is deleted at the end. The process id in its name keeps
    // simultaneous runs apart.
    setenv("XDG_DATA_HOME", (work / "data").c_str(), 1);
    fs::create_directories(work);

    StemWorker single(packageOf(work / "float32.mlpackage", passThrough(false), std::string(40, 'a')));
    StemWorker half(packageOf(work / "float16.mlpackage", passThrough(true), std::string(40, 'b')));
    const auto float32 = measure(single, song(work / "song-float32"));
    const auto float16 = measure(half, song(work / "song-float16"));

    // These runs come after the sessions, which have already opened and warmed both models.
    const double run32 = runOverheadMs(single, 21);
    const double run16 = runOverheadMs(half, 21);

    std::printf("forward_ms=%.1f forward_half_ms=%.1f run_overhead_ms=%.1f run_overhead_half_ms=%.1f\n",
                float32.forwardMs, float16.forwardMs, run32, run16);
    // The extra cost of half output is the difference of the direct-run medians, not of the step
    // medians: 12.0 and 9.5 would print 2.5. Timing noise can make it negative.
    std::printf("step_overhead_ms=%.1f step_overhead_half_ms=%.1f half_extra_ms=%.1f\n", float32.overheadMs,
                float16.overheadMs, run16 - run32);
    fs::remove_all(work);
    return 0;
}
