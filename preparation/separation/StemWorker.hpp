#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "core/FrameRate.hpp"
#include "platform/async/Async.hpp"
#include "platform/ml/ModelRuntime.hpp"
#include "preparation/separation/VocalModelInstaller.hpp"
#include "songcache/pcm/StereoPCM.hpp"

namespace quorvel {

// The instrumental of one model window: two arrays of windowSize frames.
struct StemWindow {
    std::vector<float> left;
    std::vector<float> right;
};

// Holds the vocal separation model for the run and runs it one window at a time. An actor: its
// state lives on its own low-priority executor, and model runs never overlap.
class StemWorker {
public:
    static constexpr std::int64_t contractWindow = 10 * static_cast<std::int64_t>(frameRate);

    // The process-wide worker, created on first use and kept until the process ends.
    static StemWorker& shared();

    explicit StemWorker(PackagedModel packaged = VocalModelInstaller::bundled(),
                        ml::ModelConfiguration configuration = {});
    ~StemWorker();
    StemWorker(const StemWorker&) = delete;
    StemWorker& operator=(const StemWorker&) = delete;

    // Returns windowSize once the model is installed, opened and fits the contract. One load is
    // shared by every caller that arrives while it runs; a failed load is retried by the next
    // call. Blocks the calling thread, which must not be the worker's own. `status` receives the
    // installer's texts and "Открываем модель…", on the loading thread.
    std::int64_t prepare(const VocalModelInstaller::Status& status,
                         const async::CancellationToken& token = {});

    // Any thread, returns at once: opens an installed model in the background, unless it is open
    // or a load is under way, so that the first prepare() finds it ready. Installs nothing: a model
    // that is not installed yet is left to prepare(), which reports its progress. A failure waits
    // for the next prepare(), which reports it and tries again.
    void openAhead();

    // The instrumental of `window` (exactly windowSize frames per channel), computed on the
    // worker's executor; the calling thread waits. Throws QuorvelError texts of the model
    // contract, the runtime's errors and CancellationError.
    StemWindow predict(const StereoPCM& window, const async::CancellationToken& token = {});

    // The same from a main-thread task: the task waits while the worker runs.
    async::Task<StemWindow> predictAsync(StereoPCM window);

    // Whether the worker has a model package to load: false in a build made without one, whose
    // instrumental can never become available. Any thread.
    bool modelIncluded() const noexcept { return packaged_.included(); }

    // The actor's executor (the worker's operations queue here).
    async::SerialExecutor& executor() noexcept { return executor_; }

    // Wall time of the last model forward pass alone, for measurements.
    double lastForwardSeconds() const noexcept { return lastForward_.load(); }

private:
    struct Load;
    struct Opened;

    // Worker's executor only.
    StemWindow run(const StereoPCM& window, const async::CancellationToken& token);
    std::shared_ptr<Load> startLoad(const VocalModelInstaller::Status& status, bool installIfMissing);
    // The loaded model taken over, or nothing when the load found no installed model.
    std::optional<std::int64_t> adopt(const std::shared_ptr<Load>& load,
                                      const async::CancellationToken& token);
    void recordRunMemory(std::size_t usedBefore, std::size_t heldBefore);

    const PackagedModel packaged_;
    const ml::ModelConfiguration configuration_;
    // Worker's executor only.
    std::shared_ptr<ml::Model> model_;
    std::shared_ptr<Load> loadTask_;
    // The installed model, for the record of what its first run needed (RunMemoryRecord).
    std::filesystem::path compiled_;
    bool runMemoryRecorded_ = false;
    bool firstRunDone_ = false;
    std::int64_t windowSize_ = contractWindow;
    std::atomic<double> lastForward_{0};
    async::SerialExecutor executor_;
};

}  // namespace quorvel
