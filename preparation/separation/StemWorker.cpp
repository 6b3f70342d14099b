#include "preparation/separation/StemWorker.hpp"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <variant>

#include "core/HalfPrecision.hpp"
#include "platform/errors/Error.hpp"
#include "platform/ml/ModelHeap.hpp"
#include "preparation/separation/RunMemoryRecord.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr const char* unexpectedFormatText = "Неожиданный формат модели вокала.";
constexpr const char* notReadyText = "Модель ещё не готова.";
constexpr const char* unsupportedDataText = "Модель вернула неподдерживаемые данные.";
constexpr const char* badSoundText = "Модель вернула некорректный звук; сохранено исходное воспроизведение.";

bool fitsContract(const ml::ModelDescription& description) {
    const auto* audio = description.input("audio");
    if (audio == nullptr || description.output("sources") == nullptr) return false;
    return audio->shape == std::vector<std::int64_t>{1, 2, StemWorker::contractWindow};
}

// Sums sources 1, 2 and 3 of one channel into `into`, reading elements through the strides.
template <class Element, class Decode>
void sumAccompaniment(const Element* base, std::int64_t sourceStride, std::int64_t channelStride,
                      std::int64_t frameStride, int channel, std::vector<float>& into, Decode decode) {
    const Element* first = base + 1 * sourceStride + channel * channelStride;
    const Element* second = base + 2 * sourceStride + channel * channelStride;
    const Element* third = base + 3 * sourceStride + channel * channelStride;
    const auto frames = static_cast<std::int64_t>(into.size());
    for (std::int64_t i = 0; i < frames; ++i) {
        const std::int64_t at = i * frameStride;
        const float x = (decode(first[at]) + decode(second[at])) + decode(third[at]);
        if (!std::isfinite(x) || std::fabs(x) >= 16.0f) throw QuorvelError(badSoundText);
        into[static_cast<std::size_t>(i)] = x;
    }
}

// Every binary16 pattern decoded once: a run reads 2,646,000 half values.
const std::vector<float>& halfTable() {
    static const std::vector<float> table = [] {
        std::vector<float> values(65536);
        for (std::uint32_t bits = 0; bits < values.size(); ++bits)
            values[bits] = HalfPrecision::decode(static_cast<std::uint16_t>(bits));
        return values;
    }();
    return table;
}

}  // namespace

// The model opened, and where it is installed.
struct StemWorker::Opened {
    std::shared_ptr<ml::Model> model;
    fs::path compiled;
    bool runMemoryRecorded = false;
};

// One shared installation and opening of the model; every waiting caller holds the same one.
struct StemWorker::Load {
    std::shared_future<Opened> result;
};

StemWorker& StemWorker::shared() {
    // Never destroyed: the model and its threads stay until the process ends, and libtorch's
    // own statics may already be gone during static destruction.
    static StemWorker* const worker = std::make_unique<StemWorker>().release();
    return *worker;
}

StemWorker::StemWorker(PackagedModel packaged, ml::ModelConfiguration configuration)
    : packaged_(std::move(packaged)), configuration_(configuration), executor_("stem-worker", true) {}

StemWorker::~StemWorker() = default;

std::shared_ptr<StemWorker::Load> StemWorker::startLoad(const VocalModelInstaller::Status& status,
                                                        bool installIfMissing) {
    auto promise = std::make_shared<std::promise<Opened>>();
    auto load = std::make_shared<Load>(Load{promise->get_future().share()});
    // Installation and opening run outside the actor, at utility priority.
    async::detach(async::Priority::utility, [promise, status, installIfMissing, packaged = packaged_,
                                             configuration = configuration_] {
        try {
            Opened opened;
            if (installIfMissing) {
                opened.compiled = VocalModelInstaller::prepare(status, packaged);
            } else if (const auto installed = VocalModelInstaller::installed(packaged)) {
                opened.compiled = *installed;
            } else {
                promise->set_value(std::move(opened));
                return;
            }
            if (status) status("Открываем модель…");
            opened.model = std::make_shared<ml::Model>(ml::Model::open(opened.compiled, configuration));
            // The memory the first run will need, faulted in here instead of in the run. Also when
            // opened ahead: every song played is separated, and the heap keeps it after the first.
            if (const auto bytes = RunMemoryRecord::read(opened.compiled)) {
                ml::holdFreeHeap(*bytes, opened.model->threads());
                opened.runMemoryRecorded = true;
            }
            promise->set_value(std::move(opened));
        } catch (...) {
            promise->set_exception(std::current_exception());
        }
    });
    return load;
}

void StemWorker::openAhead() {
    if (!packaged_.included()) return;
    // Not awaited: the load runs outside the actor, and the actor only notes it.
    executor_.submit([this] {
        if (!model_ && !loadTask_) loadTask_ = startLoad({}, false);
    });
}

std::int64_t StemWorker::prepare(const VocalModelInstaller::Status& status,
                                 const async::CancellationToken& token) {
    using Pending = std::variant<std::int64_t, std::shared_ptr<Load>>;
    // Twice at most: a load started ahead that found nothing installed gives way to one that installs.
    for (;;) {
        const Pending pending = executor_
                                    .submit([this, &status]() -> Pending {
                                        if (model_) return windowSize_;
                                        if (!loadTask_) loadTask_ = startLoad(status, true);
                                        return loadTask_;
                                    })
                                    .get();
        if (const auto* ready = std::get_if<std::int64_t>(&pending)) return *ready;
        const auto load = std::get<std::shared_ptr<Load>>(pending);
        // Waiting happens off the actor, so runs and other callers are not held up by the load.
        load->result.wait();
        const auto adopted = executor_.submit([this, &token, load] { return adopt(load, token); }).get();
        if (adopted) return *adopted;
    }
}

std::optional<std::int64_t> StemWorker::adopt(const std::shared_ptr<Load>& load,
                                              const async::CancellationToken& token) {
    Opened opened;
    try {
        opened = load->result.get();
    } catch (...) {
        if (!isCancellation(std::current_exception()) && loadTask_ == load) loadTask_.reset();
        throw;
    }
    if (!opened.model) {
        if (loadTask_ == load) loadTask_.reset();
        return std::nullopt;
    }
    token.throwIfCancelled();
    if (!fitsContract(opened.model->description())) {
        if (loadTask_ == load) loadTask_.reset();
        throw QuorvelError(unexpectedFormatText);
    }
    windowSize_ = opened.model->description().input("audio")->shape[2];
    model_ = opened.model;
    compiled_ = opened.compiled;
    runMemoryRecorded_ = opened.runMemoryRecorded;
    if (loadTask_ == load) loadTask_.reset();
    return windowSize_;
}

StemWindow StemWorker::predict(const StereoPCM& window, const async::CancellationToken& token) {
    if (executor_.isCurrent()) return run(window, token);
    return executor_.submit([this, &window, &token] { return run(window, token); }).get();
}

async::Task<StemWindow> StemWorker::predictAsync(StereoPCM window) {
    // Named awaiters: GCC 12 destroys temporaries of a co_await operand twice.
    auto current = async::currentToken();
    const auto token = co_await current;
    auto running = executor_.run([this, window = std::move(window), token] { return run(window, token); });
    co_return co_await running;
}

void StemWorker::recordRunMemory(std::size_t usedBefore, std::size_t heldBefore) {
    const std::size_t heldAfter = ml::heapHeldBytes();
    // A run that found its memory ready leaves the record as it is.
    if (runMemoryRecorded_ && heldAfter <= heldBefore) return;
    try {
        RunMemoryRecord::write(compiled_, heldAfter - std::min(usedBefore, heldAfter));
        runMemoryRecorded_ = true;
    } catch (const std::exception& error) {
        // Only a hint for the next opening, which without it lets its first run fault the memory in.
        qWarning("quorvel: %s", error.what());
    }
}

StemWindow StemWorker::run(const StereoPCM& window, const async::CancellationToken& token) {
    token.throwIfCancelled();
    const auto frames = windowSize_;
    if (!model_ || window.frameCount() != frames || static_cast<std::int64_t>(window.right.size()) != frames)
        throw QuorvelError(notReadyText);

    StemWindow result;
    {
        // Every array of this run, inputs, outputs and the model's intermediates, is freed at
        // the end of this scope.
        auto input = ml::MultiArray::float32({1, 2, frames});
        auto* samples = static_cast<float*>(input.data());
        std::memcpy(samples, window.left.data(), sizeof(float) * static_cast<std::size_t>(frames));
        std::memcpy(samples + frames, window.right.data(), sizeof(float) * static_cast<std::size_t>(frames));

        const std::size_t usedBefore = ml::heapUsedBytes();
        const std::size_t heldBefore = ml::heapHeldBytes();
        // A forward() that gives no tensors at all has no "sources" either.
        std::map<std::string, ml::MultiArray> outputs;
        try {
            outputs = model_->predict({{"audio", std::move(input)}});
        } catch (const PlatformError& error) {
            if (error.info().domain != ml::errorDomain || error.info().code != ml::unsupportedOutput) throw;
        }
        if (!firstRunDone_) {
            firstRunDone_ = true;
            recordRunMemory(usedBefore, heldBefore);
        }
        lastForward_.store(model_->lastForwardSeconds());
        token.throwIfCancelled();

        const auto found = outputs.find("sources");
        if (found == outputs.end()) throw QuorvelError(unsupportedDataText);
        const auto& sources = found->second;
        if (sources.shape() != std::vector<std::int64_t>{1, 4, 2, frames} ||
            (sources.dataType() != ml::DataType::float32 && sources.dataType() != ml::DataType::float16))
            throw QuorvelError(unsupportedDataText);

        const auto& strides = sources.strides();
        result.left.resize(static_cast<std::size_t>(frames));
        result.right.resize(static_cast<std::size_t>(frames));
        for (int channel = 0; channel < 2; ++channel) {
            auto& into = channel == 0 ? result.left : result.right;
            if (sources.dataType() == ml::DataType::float32) {
                sumAccompaniment(static_cast<const float*>(sources.data()), strides[1], strides[2],
                                 strides[3], channel, into, [](float value) { return value; });
            } else {
                sumAccompaniment(static_cast<const std::uint16_t*>(sources.data()), strides[1], strides[2],
                                 strides[3], channel, into,
                                 [table = halfTable().data()](std::uint16_t bits) { return table[bits]; });
            }
        }
    }
    return result;
}

}  // namespace quorvel
