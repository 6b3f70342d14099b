// The only translation unit that includes libtorch, built as the loadable module behind
// ModelRuntime.hpp: TorchScript packages are checked, loaded, stored and run here.
#include <ATen/CPUGeneratorImpl.h>
#include <ATen/Parallel.h>
#include <fcntl.h>
#include <omp.h>
#include <torch/csrc/jit/serialization/pickle.h>
#include <torch/script.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/cpu/AllowedCpus.hpp"
#include "platform/errors/Error.hpp"
#include "platform/ml/ModelRuntime.hpp"
#include "platform/ml/ThreadBudget.hpp"
#include "platform/ml/TorchModule.hpp"

namespace quorvel::ml {

namespace fs = std::filesystem;

struct MultiArray::Storage {
    at::Tensor tensor;
};

struct Access {
    static MultiArray wrap(at::Tensor tensor) {
        MultiArray array;
        // Sparse, nested, opaque and data-less (meta) tensors have no strided memory here to
        // read: they are kept as arrays of another type, which callers refuse like any type
        // they cannot read.
        if (!tensor.defined() || tensor.is_nested() || tensor.layout() != at::kStrided ||
            !tensor.device().is_cpu() || !tensor.has_storage() || tensor.data_ptr() == nullptr) {
            if (tensor.defined() && !tensor.is_nested()) array.shape_ = tensor.sizes().vec();
            array.storage_ = std::make_shared<MultiArray::Storage>(MultiArray::Storage{std::move(tensor)});
            return array;
        }
        array.shape_ = tensor.sizes().vec();
        array.strides_ = tensor.strides().vec();
        switch (tensor.scalar_type()) {
            case at::kFloat:
                array.dataType_ = DataType::float32;
                break;
            case at::kHalf:
                array.dataType_ = DataType::float16;
                break;
            default:
                array.dataType_ = DataType::other;
                break;
        }
        array.data_ = tensor.data_ptr();
        array.storage_ = std::make_shared<MultiArray::Storage>(MultiArray::Storage{std::move(tensor)});
        return array;
    }
    static const at::Tensor& tensor(const MultiArray& array) { return array.storage_->tensor; }
    static bool empty(const MultiArray& array) { return array.storage_ == nullptr; }
};

namespace {

constexpr const char* manifestFormat = "quorvel.torchscript";
constexpr int manifestVersion = 1;
constexpr const char* compiledGraph = "model.pt";

std::string description(ErrorCode code) {
    switch (code) {
        case unreadableManifest:
            return "Описание модели не читается";
        case unreadableGraph:
            return "Граф модели не загружается";
        case unreadableWeights:
            return "Веса модели не загружаются";
        case incompatibleModel:
            return "Модель не подходит к своему описанию";
        case storeFailed:
            return "Не удалось сохранить подготовленную модель";
        case openFailed:
            return "Не удалось открыть модель";
        case missingInput:
            return "Модели не передан вход";
        case predictionFailed:
            return "Модель не выполнилась";
        case unsupportedOutput:
            return "Модель вернула не тензоры";
    }
    return "Ошибка модели";
}

// libtorch messages carry a C++ backtrace and source excerpts; the first lines are the reason.
std::string reasonOf(const std::exception& error) {
    std::string text;
    if (const auto* torchError = dynamic_cast<const c10::Error*>(&error)) {
        text = torchError->what_without_backtrace();
    } else {
        text = error.what();
    }
    std::istringstream lines(text);
    std::string line, reason;
    for (int kept = 0; kept < 3 && std::getline(lines, line);) {
        if (line.empty()) continue;
        if (!reason.empty()) reason += ' ';
        reason += line;
        ++kept;
    }
    return reason;
}

[[noreturn]] void fail(ErrorCode code, const std::string& reason) {
    throw PlatformError(errorDomain, code, description(code),
                        reason.empty() ? std::nullopt : std::optional(reason));
}

// Runs `body`, turning library exceptions into PlatformError of `code`. Our own errors pass.
template <class F>
auto guarded(ErrorCode code, F body) -> decltype(body()) {
    try {
        return body();
    } catch (const PlatformError&) {
        throw;
    } catch (const QuorvelError&) {
        throw;
    } catch (const std::exception& error) {
        // A failed system call (a folder that cannot be made, a file that cannot be flushed)
        // keeps its error number beneath the runtime's own error.
        if (ErrorInfo system = errorInfo(error); system.domain == posixDomain)
            throw PlatformError(errorDomain, code, description(code), std::nullopt,
                                std::make_shared<const ErrorInfo>(std::move(system)));
        fail(code, reasonOf(error));
    }
}

std::vector<char> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const char* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

nlohmann::json featuresJSON(const std::vector<FeatureDescription>& features) {
    auto list = nlohmann::json::array();
    for (const auto& feature : features) list.push_back({{"name", feature.name}, {"shape", feature.shape}});
    return list;
}

std::vector<FeatureDescription> parseFeatures(const nlohmann::json& list) {
    if (!list.is_array() || list.empty()) throw std::runtime_error("a feature list is missing or empty");
    std::vector<FeatureDescription> features;
    std::set<std::string> names;
    for (const auto& entry : list) {
        FeatureDescription feature;
        feature.name = entry.at("name").get<std::string>();
        feature.shape = entry.at("shape").get<std::vector<std::int64_t>>();
        if (feature.name.empty() || !names.insert(feature.name).second)
            throw std::runtime_error("feature names must be unique and non-empty");
        if (feature.shape.empty()) throw std::runtime_error("feature " + feature.name + " has no shape");
        for (auto size : feature.shape)
            if (size <= 0) throw std::runtime_error("feature " + feature.name + " has a non-positive size");
        features.push_back(std::move(feature));
    }
    return features;
}

nlohmann::json manifestJSON(const ModelDescription& model) {
    return {{"format", manifestFormat},
            {"formatVersion", manifestVersion},
            {"graph", package::graph},
            {"weights", package::weights},
            {"inputs", featuresJSON(model.inputs)},
            {"outputs", featuresJSON(model.outputs)}};
}

ModelDescription readManifest(const fs::path& path) {
    return guarded(unreadableManifest, [&] {
        const auto bytes = readBytes(path);
        const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (json.at("format").get<std::string>() != manifestFormat ||
            json.at("formatVersion").get<int>() != manifestVersion)
            throw std::runtime_error("unknown package format");
        if (json.at("graph").get<std::string>() != package::graph ||
            json.at("weights").get<std::string>() != package::weights)
            throw std::runtime_error("unexpected package file names");
        return ModelDescription{parseFeatures(json.at("inputs")), parseFeatures(json.at("outputs"))};
    });
}

// The submodule that owns `dotted` ("encoder.layer0.weight") and the attribute's own name.
std::pair<torch::jit::Module, std::string> owner(const torch::jit::Module& root, const std::string& dotted) {
    torch::jit::Module module = root;
    std::size_t begin = 0;
    for (auto dot = dotted.find('.'); dot != std::string::npos; dot = dotted.find('.', begin)) {
        const auto part = dotted.substr(begin, dot - begin);
        if (!module.hasattr(part) || !module.attr(part).isModule())
            throw std::runtime_error("the graph has no submodule for weight " + dotted);
        module = module.attr(part).toModule();
        begin = dot + 1;
    }
    return {module, dotted.substr(begin)};
}

void loadWeights(torch::jit::Module& module, const fs::path& path) {
    const auto dict = guarded(unreadableWeights, [&] {
        auto value = torch::jit::pickle_load(readBytes(path));
        if (!value.isGenericDict()) throw std::runtime_error("the weights are not a table of tensors");
        return value.toGenericDict();
    });
    guarded(incompatibleModel, [&] {
        std::set<std::string> assigned;
        for (const auto& item : dict) {
            if (!item.key().isString() || !item.value().isTensor())
                throw std::runtime_error("the weights are not a table of tensors");
            const auto name = item.key().toStringRef();
            auto [holder, leaf] = owner(module, name);
            if (!holder.hasattr(leaf) || !holder.attr(leaf).isTensor())
                throw std::runtime_error("the graph has no tensor for weight " + name);
            const auto placeholder = holder.attr(leaf).toTensor();
            auto weight = item.value().toTensor();
            // Half-precision storage is unpacked to the graph's own type for CPU arithmetic.
            if (weight.is_floating_point() && placeholder.is_floating_point())
                weight = weight.to(placeholder.scalar_type());
            holder.setattr(leaf, weight.contiguous());
            assigned.insert(name);
        }
        for (const auto& slot : module.named_parameters(true))
            if (!assigned.count(slot.name)) throw std::runtime_error("no weight for parameter " + slot.name);
        for (const auto& slot : module.named_buffers(true))
            if (!assigned.count(slot.name)) throw std::runtime_error("no weight for buffer " + slot.name);
    });
}

void checkSignature(const torch::jit::Module& module, const ModelDescription& model) {
    guarded(incompatibleModel, [&] {
        const auto method = module.find_method("forward");
        if (!method) throw std::runtime_error("the graph has no forward()");
        const auto& arguments = method->function().getSchema().arguments();
        // The first argument is the module itself.
        if (arguments.size() != model.inputs.size() + 1)
            throw std::runtime_error("forward() does not take the declared inputs");
        for (std::size_t i = 1; i < arguments.size(); ++i)
            if (!arguments[i].type()->isSubtypeOf(*c10::TensorType::get()))
                throw std::runtime_error("forward() argument " + arguments[i].name() + " is not a tensor");
    });
}

// Flushes a file or folder to the disk, so that a compiled model that has been moved into place
// is whole even after a power cut.
void syncToDisk(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
    const int result = ::fsync(descriptor);
    const int error = errno;
    ::close(descriptor);
    if (result != 0) throw std::system_error(error, std::generic_category(), "sync " + path.string());
}

std::string uniqueSuffix() {
    std::random_device device;
    std::ostringstream text;
    text << std::hex << device() << device();
    return text.str();
}

// Counted over the CPUs the process may use, not the machine's. One of them is left to playback and
// the interface; with two, a single model thread cannot keep up with the song, and the runs' low
// priority keeps playback clean beside two.
int defaultThreads() {
    const int cores = cpu::usableCpus();
    return cores > 2 ? cores - 1 : cores;
}

// OpenMP keeps the thread count per calling thread, so it is set on the thread that runs. Only
// when it changes: at::set_num_threads also builds libtorch's other thread pool anew, so calling
// it at every run would start and end a set of threads each time.
void useThreads(int threads) {
    at::get_num_threads();  // libtorch's own first-use setup of this thread, once
    if (omp_get_max_threads() != threads) omp_set_num_threads(threads);
}

// Work on a model other than its runs (compiling, opening, writing a package) stays on the calling
// thread. libtorch would split large steps, such as unpacking half-precision weights, over an
// OpenMP team of that thread, and the team lives as long as the thread: on a pooled thread it idles
// on after the work, and libgomp, then managing more threads than there are cores, cuts the
// spinning of the model's own team, so every run is slower until the pool retires the thread.
class OnCallingThread {
public:
    OnCallingThread() {
        at::get_num_threads();
        previous_ = omp_get_max_threads();
        omp_set_num_threads(1);
    }
    ~OnCallingThread() { omp_set_num_threads(previous_); }
    OnCallingThread(const OnCallingThread&) = delete;
    OnCallingThread& operator=(const OnCallingThread&) = delete;

private:
    int previous_ = 1;
};

}  // namespace

namespace {

struct RunState {
    torch::jit::Module module;
    ModelDescription description;
    int threads = 1;
    std::optional<ThreadBudget> budget;
    int lastThreads = 0;
    double lastForward = 0;
};

c10::IValue forward(RunState& state, std::vector<c10::IValue> arguments) {
    return guarded(predictionFailed, [&] {
        c10::InferenceMode inference;
        state.lastThreads = state.budget ? state.budget->next() : state.threads;
        useThreads(state.lastThreads);
        const auto begin = std::chrono::steady_clock::now();
        auto value = state.module.forward(std::move(arguments));
        state.lastForward = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return value;
    });
}

class TorchModel final : public LoadedModel {
public:
    explicit TorchModel(RunState state) : state_(std::move(state)) {}

    const ModelDescription& description() const override { return state_.description; }
    int threads() const noexcept override { return state_.threads; }
    int lastThreads() const noexcept override { return state_.lastThreads; }
    double lastForwardSeconds() const noexcept override { return state_.lastForward; }

    std::map<std::string, MultiArray> predict(const std::map<std::string, MultiArray>& inputs) override {
        std::vector<c10::IValue> arguments;
        for (const auto& feature : state_.description.inputs) {
            const auto found = inputs.find(feature.name);
            if (found == inputs.end() || Access::empty(found->second)) fail(missingInput, feature.name);
            arguments.emplace_back(Access::tensor(found->second));
        }
        const c10::IValue result = forward(state_, std::move(arguments));

        std::map<std::string, MultiArray> outputs;
        const auto& declared = state_.description.outputs;
        // Outputs that are not tensors are left out; a caller that needs one finds it missing.
        auto take = [&](const std::string& name, const c10::IValue& value) {
            if (value.isTensor()) outputs.emplace(name, Access::wrap(value.toTensor()));
        };
        if (result.isTensor()) {
            take(declared.front().name, result);
        } else if (result.isTuple()) {
            const auto& elements = result.toTupleRef().elements();
            for (std::size_t i = 0; i < elements.size() && i < declared.size(); ++i)
                take(declared[i].name, elements[i]);
        } else if (result.isGenericDict()) {
            for (const auto& item : result.toGenericDict())
                if (item.key().isString()) take(item.key().toStringRef(), item.value());
        } else {
            fail(unsupportedOutput, "forward() returned " + result.tagKind());
        }
        return outputs;
    }

private:
    RunState state_;
};

class Torch final : public TorchModule {
public:
    std::unique_ptr<LoadedModel> open(const fs::path& compiledFolder,
                                      ModelConfiguration configuration) override {
        const OnCallingThread serial;
        RunState state;
        state.threads = configuration.threads > 0 ? configuration.threads : defaultThreads();
        if (configuration.followLoad) state.budget.emplace(state.threads);
        state.description =
            guarded(openFailed, [&] { return readManifest(compiledFolder / package::manifest); });
        state.module = guarded(openFailed, [&] {
            auto module = torch::jit::load((compiledFolder / compiledGraph).string(), torch::kCPU);
            module.eval();
            return module;
        });
        checkSignature(state.module, state.description);
        return std::make_unique<TorchModel>(std::move(state));
    }

    MultiArray float32(const std::vector<std::int64_t>& shape) override {
        const OnCallingThread serial;
        return Access::wrap(torch::empty(shape, torch::TensorOptions().dtype(torch::kFloat32)));
    }

    fs::path compile(const fs::path& packageFolder, const fs::path& workFolder) override {
        const OnCallingThread serial;
        const auto model = readManifest(packageFolder / package::manifest);
        auto module = guarded(unreadableGraph, [&] {
            return torch::jit::load((packageFolder / package::graph).string(), torch::kCPU);
        });
        loadWeights(module, packageFolder / package::weights);
        checkSignature(module, model);
        module.eval();

        const auto target = workFolder / (".compiling-" + std::to_string(getpid()) + "-" + uniqueSuffix());
        try {
            guarded(storeFailed, [&] {
                fs::create_directories(target);
                module.save((target / compiledGraph).string());
                const auto manifest = manifestJSON(model).dump(2);
                writeBytes(target / package::manifest, manifest.data(), manifest.size());
                syncToDisk(target / compiledGraph);
                syncToDisk(target / package::manifest);
                syncToDisk(target);
            });
        } catch (...) {
            std::error_code ignored;
            fs::remove_all(target, ignored);
            throw;
        }
        return target;
    }

    void writeScriptPackage(const ScriptPackage& script, const fs::path& packageFolder) override {
        const OnCallingThread serial;
        torch::jit::Module module(c10::QualifiedName("__torch__.quorvel.ScriptModel"));
        c10::Dict<std::string, at::Tensor> weights;
        for (const auto& parameter : script.parameters) {
            // The graph keeps empty placeholders; the values travel in the weights file.
            module.register_parameter(parameter.name, torch::empty({0}), false);
            at::Tensor value;
            if (parameter.noise > 0) {
                auto generator = at::detail::createCPUGenerator(parameter.seed);
                value = torch::randn(parameter.shape, generator) * parameter.noise;
            } else {
                value = torch::full(parameter.shape, parameter.fill);
            }
            weights.insert(parameter.name, script.halfWeights ? value.to(torch::kHalf) : value);
        }
        module.define(script.source);

        fs::create_directories(packageFolder / fs::path(package::graph).parent_path());
        fs::create_directories(packageFolder / fs::path(package::weights).parent_path());
        module.save((packageFolder / package::graph).string());
        const auto bytes = torch::jit::pickle_save(c10::IValue(weights));
        writeBytes(packageFolder / package::weights, bytes.data(), bytes.size());
        const auto manifest = manifestJSON(script.description).dump(2);
        writeBytes(packageFolder / package::manifest, manifest.data(), manifest.size());
    }

    std::string parallelInfo() override { return at::get_parallel_info(); }
};

}  // namespace

}  // namespace quorvel::ml

extern "C" __attribute__((visibility("default"))) quorvel::ml::TorchModule* quorvelTorchModule() {
    static quorvel::ml::Torch module;
    return &module;
}
