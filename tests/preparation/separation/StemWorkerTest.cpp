/*
 * Drives StemWorker through its life: prepare installs and opens a packaged model, openAhead opens
 * an already installed one early, and predict turns one window of stereo sound into its
 * instrumental. The models are small scripts whose output can be worked out by hand, so results
 * are compared exactly, and failures are compared by the message the user would read. Lookup
 * counts and status texts show what a call really did: a text means work was started by that call,
 * silence means the model was already there. The last test covers the asynchronous path, where
 * runs wait their turn on the worker's executor.
 */
#include <gtest/gtest.h>

#include <QTimer>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "core/HalfPrecision.hpp"
#include "platform/errors/Error.hpp"
#include "platform/ml/ModelHeap.hpp"
#include "preparation/separation/RunMemoryRecord.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "tests/preparation/separation/TestHelpers.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel {
namespace {

// Frames per channel in one window. prepare returns this number, and predict accepts neither
// channel at another length.
constexpr std::int64_t W = 441000;
// Expected both before a successful prepare and for a window of the wrong size.
constexpr const char* notReadyText = "Модель ещё не готова.";
constexpr const char* badSoundText = "Модель вернула некорректный звук; сохранено исходное воспроизведение.";

using testing::failureOf;

// The channels differ in level and frequency, so their difference is not silent and a swap of left
// and right would show. The peaks of 0.5 and 0.25 keep (left - right) / 2 within 0.375, far inside
// the sample limit tested below.
StereoPCM music(std::int64_t frames) {
    StereoPCM pcm;
    for (std::int64_t i = 0; i < frames; ++i) {
        pcm.left.push_back(0.5f * std::sin(0.001f * static_cast<float>(i)));
        pcm.right.push_back(0.25f * std::cos(0.0037f * static_cast<float>(i)));
    }
    return pcm;
}

using testing::ignoreStatus;

TEST(StemWorker, PreparesOnceAndReportsItsProgress) {
    const auto model = testing::makePackage(testing::midSideModel());
    StemWorker worker(model.packaged, {.threads = 2});
    std::vector<std::string> texts;
    EXPECT_EQ(worker.prepare([&](const std::string& text) { texts.push_back(text); }), W);
    EXPECT_EQ(texts, (std::vector<std::string>{"Подготовка модели к первому запуску…", "Открываем модель…"}));
    // The model is already open, so this call adds no text and the count stays at two.
    EXPECT_EQ(worker.prepare([&](const std::string& text) { texts.push_back(text); }), W);
    EXPECT_EQ(texts.size(), 2u);
}

// Holds the first load inside its lookup while a second caller is started. One lookup and no texts
// for the second caller mean it took the first load's result instead of loading for itself.
TEST(StemWorker, CallersArrivingDuringALoadShareIt) {
    auto model = testing::makePackage(testing::midSideModel());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> lookingUp;
    auto locate = model.packaged.locate;
    // The wrapper signals that the load has begun, then blocks until the test lets it go on. A
    // promise can be set only once, so a second lookup would throw here as well as raise the
    // count.
    model.packaged.locate = [&, locate]() {
        lookingUp.set_value();
        released.wait();
        return locate();
    };
    StemWorker worker(model.packaged, {.threads = 2});
    std::atomic<int> secondTexts{0};
    auto first = std::async(std::launch::async, [&] { return worker.prepare(ignoreStatus); });
    lookingUp.get_future().wait();
    auto second = std::async(std::launch::async,
                             [&] { return worker.prepare([&](const std::string&) { ++secondTexts; }); });
    // Must come before either get(), since the load cannot finish until it is released.
    release.set_value();
    EXPECT_EQ(first.get(), W);
    EXPECT_EQ(second.get(), W);
    EXPECT_EQ(*model.lookups, 1);
    EXPECT_EQ(secondTexts, 0);
}

TEST(StemWorker, FailedLoadsAreRetriedFromTheStart) {
    auto model = testing::makePackage(testing::midSideModel());
    auto available = std::make_shared<std::atomic<bool>>(false);
    auto locate = model.packaged.locate;
    // The flag is shared with the lambda through a shared_ptr, so the test can change what later
    // lookups find. While it is false, the real locate is not reached.
    model.packaged.locate = [available, locate]() -> std::optional<std::filesystem::path> {
        if (!*available) return std::nullopt;
        return locate();
    };
    StemWorker worker(model.packaged, {.threads = 2});
    EXPECT_EQ(failureOf([&] { worker.prepare(ignoreStatus); }),
              "В сборке отсутствует встроенная модель вокала. Пересоберите Quorvel из полного архива.");
    *available = true;
    // Same worker, now with the package available: the earlier failure must not be remembered.
    EXPECT_EQ(worker.prepare(ignoreStatus), W);
}

TEST(StemWorker, ModelOutsideTheContractIsRefusedEachTime) {
    auto script = testing::midSideModel();
    // The description is built for 220500 where the contract here expects W, 441000. The package
    // itself installs; the refusal comes once the model is being opened, which is why the opening
    // text is the last one reported.
    script.description = testing::contractDescription(220500);
    const auto model = testing::makePackage(script);
    StemWorker worker(model.packaged, {.threads = 2});
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<std::string> texts;
        EXPECT_EQ(failureOf([&] { worker.prepare([&](const std::string& t) { texts.push_back(t); }); }),
                  "Неожиданный формат модели вокала.");
        // Each attempt opens the installed model again.
        EXPECT_EQ(texts.back(), "Открываем модель…");
    }
    // A refused model must not leave the worker half prepared.
    EXPECT_EQ(failureOf([&] { worker.predict(music(W)); }), notReadyText);

    auto noSources = testing::midSideModel();
    // The shape is the right one and only the output's name differs, so the name alone is enough
    // for refusal.
    noSources.description.outputs = {{"stems", {1, 4, 2, W}}};
    StemWorker unnamed(testing::makePackage(noSources).packaged, {.threads = 2});
    EXPECT_EQ(failureOf([&] { unnamed.prepare(ignoreStatus); }), "Неожиданный формат модели вокала.");
}

// Opening runs nothing: a run on silence costs a whole window, and the first window waits for it.
TEST(StemWorker, PreparingRunsNothingSoTheFirstWindowIsTheModelsFirstRun) {
    StemWorker worker(testing::makePackage(testing::runCountModel()).packaged, {.threads = 2});
    ASSERT_EQ(worker.prepare(ignoreStatus), W);
    worker.prepare(ignoreStatus);
    // The model reports its run count in the samples, scaled down by 64: a first sample of 1/64 =
    // 0.015625 reads back as 1. Any run made by the two prepare calls would push the first
    // window's count above 1.
    const auto runs = [](const StemWindow& window) { return std::lround(window.left[0] * 64.0f); };
    EXPECT_EQ(runs(worker.predict(music(W))), 1);
    EXPECT_EQ(runs(worker.predict(music(W))), 2);
}

// Opening ahead serves a model installed by an earlier run, and leaves a first installation, with
// its progress texts, to the first song.
TEST(StemWorker, OpeningAheadOpensOnlyAnInstalledModel) {
    const auto model = testing::makePackage(testing::midSideModel());
    std::vector<std::string> texts;
    const auto record = [&](const std::string& text) { texts.push_back(text); };

    StemWorker firstRun(model.packaged, {.threads = 2});
    // Nothing is installed yet, so this must do nothing: the prepare below still reports both
    // texts and makes the only lookup.
    firstRun.openAhead();
    EXPECT_EQ(firstRun.prepare(record), W);
    EXPECT_EQ(texts, (std::vector<std::string>{"Подготовка модели к первому запуску…", "Открываем модель…"}));
    EXPECT_EQ(*model.lookups, 1);

    texts.clear();
    // A second worker over the same package stands for the next start of the program: the
    // installed model is on disk, but this worker has not opened it.
    StemWorker nextRun(model.packaged, {.threads = 2});
    nextRun.openAhead();
    nextRun.openAhead();
    EXPECT_EQ(nextRun.prepare(record), W);
    EXPECT_TRUE(texts.empty()) << "the model was opened ahead, not by this call";
    EXPECT_EQ(*model.lookups, 1) << "nothing installed again";
    // With the model already open, another call changes nothing.
    nextRun.openAhead();
    EXPECT_EQ(nextRun.prepare(record), W);
    EXPECT_TRUE(texts.empty());
}

TEST(StemWorker, AFailedOpeningAheadIsReportedByTheNextCallAndTriedAgain) {
    const auto model = testing::makePackage(testing::midSideModel());
    StemWorker firstRun(model.packaged, {.threads = 2});
    ASSERT_EQ(firstRun.prepare(ignoreStatus), W);
    // Damages the installed copy, not the package. The good graph is moved aside so that it can be
    // put back unchanged.
    const auto graph = VocalModelInstaller::compiledModelURL(model.packaged.revision) / "model.pt";
    const auto kept = graph.string() + ".kept";
    std::filesystem::rename(graph, kept);
    { std::ofstream(graph) << "not a graph"; }

    StemWorker nextRun(model.packaged, {.threads = 2});
    nextRun.openAhead();
    EXPECT_ANY_THROW(nextRun.prepare(ignoreStatus));
    // Only the file is repaired and the worker stays the same, so the success below needs a fresh
    // opening, not a stored failure.
    std::filesystem::rename(kept, graph);
    EXPECT_EQ(nextRun.prepare(ignoreStatus), W);
}

// The memory a first run needs is faulted in when the model opens, not in the run: the first run of a process
// records how much it was, beside the installed model.
TEST(StemWorker, TheFirstRunRecordsItsMemoryAndTheNextOpeningHoldsItReady) {
    const auto model = testing::makePackage(testing::midSideModel());
    const auto compiled = VocalModelInstaller::compiledModelURL(model.packaged.revision);
    StemWorker first(model.packaged, {.threads = 2});
    first.prepare(ignoreStatus);
    EXPECT_FALSE(RunMemoryRecord::read(compiled).has_value());
    first.predict(music(W));
    // The bound below is 4 sources × 2 channels × 441000 frames × 4 bytes = 14,112,000 bytes.
    const auto recorded = RunMemoryRecord::read(compiled);
    ASSERT_TRUE(recorded.has_value());
    // At least the run's output, four sources of the window.
    EXPECT_GE(*recorded, static_cast<std::size_t>(4 * 2 * W * sizeof(float)));

    // Held minus used is the heap's idle memory. Asking for 64 MiB more than is idle now means the
    // opening has to grow the heap: with 10 MiB idle, wanted is 74 MiB, and the check after
    // prepare accepts 73 MiB or more.
    const std::size_t wanted = ml::heapHeldBytes() - ml::heapUsedBytes() + (std::size_t{64} << 20);
    RunMemoryRecord::write(compiled, wanted);
    StemWorker second(model.packaged, {.threads = 2});
    second.prepare(ignoreStatus);
    EXPECT_GE(ml::heapHeldBytes() - ml::heapUsedBytes(), wanted - (std::size_t{1} << 20));
    // Its first run found the memory ready and leaves the record as it was.
    second.predict(music(W));
    EXPECT_EQ(RunMemoryRecord::read(compiled), wanted);
}

TEST(StemWorker, RunsNeedAPreparedModelAndAFullWindow) {
    StemWorker worker(testing::makePackage(testing::midSideModel()).packaged, {.threads = 2});
    EXPECT_EQ(failureOf([&] { worker.predict(music(W)); }), notReadyText);
    worker.prepare(ignoreStatus);
    EXPECT_EQ(failureOf([&] { worker.predict(music(W - 1)); }), notReadyText);
    // Left still has W frames and right has W - 1, so checking one channel's length would not be
    // enough.
    auto uneven = music(W);
    uneven.right.pop_back();
    EXPECT_EQ(failureOf([&] { worker.predict(uneven); }), notReadyText);
}

// The expected instrumental is the side signal, (left - right) / 2 on the left and its negative on
// the right. At frame 0 the input is 0 and 0.25, giving -0.125 and 0.125.
TEST(StemWorker, InstrumentalIsTheSumOfTheAccompanimentInAnyLayout) {
    const auto window = music(W);
    StemWorker contiguous(testing::makePackage(testing::midSideModel()).packaged, {.threads = 2});
    contiguous.prepare(ignoreStatus);
    const auto result = contiguous.predict(window);
    ASSERT_EQ(result.left.size(), static_cast<std::size_t>(W));
    ASSERT_EQ(result.right.size(), static_cast<std::size_t>(W));
    for (std::int64_t i = 0; i < W; i += 997) {
        const float left = window.left[i], right = window.right[i];
        ASSERT_EQ(result.left[i], (left - right) * 0.5f) << i;
        ASSERT_EQ(result.right[i], (right - left) * 0.5f) << i;
    }

    // The whole channels must match the contiguous result, so values have to be found through the
    // tensor's strides, not by assuming a memory order.
    StemWorker permuted(testing::makePackage(testing::midSidePermutedModel()).packaged, {.threads = 2});
    permuted.prepare(ignoreStatus);
    const auto strided = permuted.predict(window);
    EXPECT_EQ(strided.left, result.left);
    EXPECT_EQ(strided.right, result.right);
}

TEST(StemWorker, HalfPrecisionOutputEqualsTheSameValuesAsFloat32) {
    const auto window = music(W);
    StemWorker half(testing::makePackage(testing::midSideHalfModel()).packaged, {.threads = 2});
    StemWorker rounded(testing::makePackage(testing::midSideRoundedModel()).packaged, {.threads = 2});
    half.prepare(ignoreStatus);
    rounded.prepare(ignoreStatus);
    const auto fromHalf = half.predict(window);
    const auto fromFloat = rounded.predict(window);
    EXPECT_EQ(fromHalf.left, fromFloat.left);
    EXPECT_EQ(fromHalf.right, fromFloat.right);
    // Half-precision values are read through their strides too.
    StemWorker permutedHalf(
        testing::makePackage(
            testing::midSideVariant("def forward(self, audio: Tensor) -> Tensor:\n"
                                    "    last = self.sources(audio).half().permute(3, 2, 1, 0)\n"
                                    "    return last.contiguous().permute(3, 2, 1, 0)\n"))
            .packaged,
        {.threads = 2});
    // The script reverses the axes, packs the memory in that order and reverses them back. The
    // shape is again 1, 4, 2, W, but the strides are 1, 1, 4, 8, so neighbouring frames lie eight
    // values apart.
    permutedHalf.prepare(ignoreStatus);
    const auto fromStrided = permutedHalf.predict(window);
    EXPECT_EQ(fromStrided.left, fromFloat.left);
    EXPECT_EQ(fromStrided.right, fromFloat.right);
    // And the values are really those of the half-precision grid, not the exact side signal.
    std::size_t differing = 0;
    // Without this count the comparisons above would also pass if both models returned unrounded
    // values.
    for (std::int64_t i = 0; i < W; ++i)
        differing += fromHalf.left[i] != (window.left[i] - window.right[i]) * 0.5f ? 1 : 0;
    EXPECT_GT(differing, 0u);
}

TEST(StemWorker, OutOfRangeOrNonFiniteSamplesFailTheWholeWindow) {
    struct Case {
        float spike;
        bool fails;
    };
    // The limit is exclusive: a magnitude of 16 fails and 15.999 passes.
    const std::vector<Case> cases = {{16.0f, true},    {-16.0f, true},   {NAN, true},
                                     {INFINITY, true}, {15.999f, false}, {-15.999f, false}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.spike);
        StemWorker worker(testing::makePackage(testing::spikeModel(item.spike)).packaged, {.threads = 2});
        worker.prepare(ignoreStatus);
        if (item.fails) {
            EXPECT_EQ(failureOf([&] { worker.predict(music(W)); }), badSoundText);
        } else {
            const auto window = worker.predict(music(W));
            // An accepted loud sample comes through unchanged, neither clamped nor scaled.
            EXPECT_EQ(window.left[1000], item.spike);
            EXPECT_EQ(window.right[1000], 0.0f);
        }
    }
}

TEST(StemWorker, SourcesThatAreNotAFloatArrayOfTheContractAreRefused) {
    struct Case {
        const char* name;
        const char* forward;
    };
    // These variants change only what forward returns. The description still fits the contract, so
    // prepare succeeds and the mismatch can only be found in the result of a run.
    const std::vector<Case> cases = {
        {"one frame short",
         "def forward(self, audio: Tensor) -> Tensor:\n"
         "    return self.sources(audio)[:, :, :, 1:]\n"},
        {"three sources",
         "def forward(self, audio: Tensor) -> Tensor:\n"
         "    return self.sources(audio)[:, 1:]\n"},
        {"64-bit floats",
         "def forward(self, audio: Tensor) -> Tensor:\n"
         "    return self.sources(audio).double()\n"},
        {"integers",
         "def forward(self, audio: Tensor) -> Tensor:\n"
         "    return self.sources(audio).long()\n"},
        {"a sparse tensor",
         "def forward(self, audio: Tensor) -> Tensor:\n"
         "    return torch.zeros(1, 4, 2, audio.size(2)).to_sparse()\n"},
        {"a tensor without data",
         "def forward(self, audio: Tensor) -> Tensor:\n"
         "    return torch.zeros(1, 4, 2, audio.size(2), device=torch.device('meta'))\n"},
        {"a list of tensors",
         "def forward(self, audio: Tensor) -> List[Tensor]:\n"
         "    return [self.sources(audio)]\n"},
        {"another name",
         "def forward(self, audio: Tensor) -> Dict[str, Tensor]:\n"
         "    return {'stems': self.sources(audio)}\n"},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        StemWorker worker(testing::makePackage(testing::midSideVariant(item.forward)).packaged,
                          {.threads = 2});
        worker.prepare(ignoreStatus);
        EXPECT_EQ(failureOf([&] { worker.predict(music(W)); }), "Модель вернула неподдерживаемые данные.");
    }

    // Further outputs of other kinds do not matter.
    auto extra = testing::midSideVariant(
        "def forward(self, audio: Tensor) -> Tuple[Tensor, List[int]]:\n"
        "    return (self.sources(audio), [1, 2])\n");
    // The description names the second output too, matching the tuple; the sources keep their
    // place in front.
    extra.description.outputs.push_back({"extra", {2}});
    StemWorker worker(testing::makePackage(extra).packaged, {.threads = 2});
    worker.prepare(ignoreStatus);
    const auto window = music(W);
    EXPECT_EQ(worker.predict(window).left[5], (window.left[5] - window.right[5]) * 0.5f);
}

TEST(StemWorker, CancelledRunFailsWithCancellation) {
    StemWorker worker(testing::makePackage(testing::midSideModel()).packaged, {.threads = 2});
    worker.prepare(ignoreStatus);
    async::CancellationToken token;
    // Cancelled before the call, so the outcome does not depend on how fast a run is.
    token.cancel();
    EXPECT_THROW(worker.predict(music(W), token), CancellationError);
}

TEST(StemWorker, RunsQueueOnTheWorkerWhileTheMainThreadGoesOn) {
    StemWorker worker(testing::makePackage(testing::midSideModel()).packaged, {.threads = 2});
    worker.prepare(ignoreStatus);

    // Hold the worker's executor: a run can only happen there, after this job.
    std::promise<void> release;
    auto held = worker.executor().submit([gate = release.get_future().share()] { gate.wait(); });

    std::optional<StemWindow> result;
    auto handle = async::spawn(nullptr, [&]() -> async::Task<void> {
        auto prediction = worker.predictAsync(music(W));
        result = co_await std::move(prediction);
    });
    bool mainThreadRan = false;
    // A zero timer fires only when the event loop gets a turn. Its firing while the executor is
    // held shows that awaiting the prediction does not block the main thread, and the empty result
    // shows that the run is still queued.
    QTimer::singleShot(0, [&] { mainThreadRan = true; });
    ASSERT_TRUE(async::runEventLoopUntil([&] { return mainThreadRan; }));
    EXPECT_FALSE(result.has_value());

    // Release first, then wait: held.get() would never return while the gate is closed. The result
    // is then awaited by running the event loop, with 60 seconds as the limit.
    release.set_value();
    held.get();
    ASSERT_TRUE(async::runEventLoopUntil([&] { return result.has_value(); }, std::chrono::seconds(60)));
    EXPECT_EQ(result->left.size(), static_cast<std::size_t>(W));
}

}  // namespace
}  // namespace quorvel
