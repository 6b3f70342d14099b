#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Model runtime for TorchScript model packages. Nothing here exposes libtorch: its headers stay
// inside this library's one source file, so the rest of the build compiles without them.
namespace quorvel::ml {

// Domain of the runtime's own failures; the failure reason carries libtorch's message.
inline constexpr const char* errorDomain = "Quorvel.ML";

enum ErrorCode : std::int64_t {
    unreadableManifest = 1,
    unreadableGraph = 2,
    unreadableWeights = 3,
    incompatibleModel = 4,
    storeFailed = 5,
    openFailed = 6,
    missingInput = 7,
    predictionFailed = 8,
    unsupportedOutput = 9,
};

// Files of a model package, relative to the package folder.
namespace package {
inline constexpr const char* manifest = "Manifest.json";
inline constexpr const char* graph = "Data/model.pt";
inline constexpr const char* weights = "Data/weights.pt";
}  // namespace package

enum class DataType { float32, float16, other };

struct FeatureDescription {
    std::string name;
    std::vector<std::int64_t> shape;

    friend bool operator==(const FeatureDescription&, const FeatureDescription&) = default;
};

// Inputs in the order forward() takes them; outputs in the order it returns them.
struct ModelDescription {
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;

    const FeatureDescription* input(std::string_view name) const;
    const FeatureDescription* output(std::string_view name) const;
};

// An array handed to or returned by a model: shape, strides in elements (any layout the model
// produced), element type and the storage, which the array keeps alive.
class MultiArray {
public:
    // A new contiguous float32 array (contents unspecified).
    static MultiArray float32(const std::vector<std::int64_t>& shape);

    const std::vector<std::int64_t>& shape() const noexcept { return shape_; }
    const std::vector<std::int64_t>& strides() const noexcept { return strides_; }
    DataType dataType() const noexcept { return dataType_; }
    void* data() noexcept { return data_; }
    const void* data() const noexcept { return data_; }

    struct Storage;  // the runtime's tensor

private:
    friend struct Access;
    std::shared_ptr<Storage> storage_;
    std::vector<std::int64_t> shape_;
    std::vector<std::int64_t> strides_;
    DataType dataType_ = DataType::other;
    void* data_ = nullptr;
};

struct ModelConfiguration {
    // Intra-op threads of a run at most; 0 means all cores but one.
    int threads = 0;
    // Each run takes only as many of them as other processes leave cores idle (ThreadBudget);
    // false: every run takes all of them.
    bool followLoad = true;
};

// A compiled model opened for running. Runs of one model must not overlap (the caller is an
// actor); the object may move between threads.
class Model {
public:
    // Throws PlatformError(errorDomain, openFailed) when the folder holds no compiled model.
    static Model open(const std::filesystem::path& compiledFolder, ModelConfiguration configuration = {});

    Model(Model&&) noexcept;
    Model& operator=(Model&&) noexcept;
    ~Model();

    const ModelDescription& description() const;
    // The configured maximum of threads.
    int threads() const noexcept;
    // Threads of the last run (0 before the first).
    int lastThreads() const noexcept;

    // Runs forward() on the inputs named in the description and returns its tensor outputs by
    // name (a tensor, a tuple named in declared order, or a table by its keys; other values are
    // left out; tensors without strided storage come back with DataType::other and no data).
    // Throws PlatformError: missingInput, predictionFailed (the failure reason is libtorch's
    // message) or unsupportedOutput (forward gave neither a tensor, a tuple nor a table).
    std::map<std::string, MultiArray> predict(const std::map<std::string, MultiArray>& inputs);

    // Wall time of the last forward() alone, without input or output handling.
    double lastForwardSeconds() const noexcept;

    struct State;  // the runtime's module and run settings

private:
    explicit Model(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// "Compiles" a package for this machine: checks its manifest, loads the graph, puts the weights
// into it (stored half-precision weights become the graph's own parameter type) and checks that
// forward() takes the declared inputs; then stores the result in a new folder inside
// `workFolder` and returns that folder. The model is stored as loaded: neither frozen nor
// rewritten for inference. Throws PlatformError (unreadableManifest, unreadableGraph,
// unreadableWeights, incompatibleModel, storeFailed); a failed compile leaves no folder behind.
std::filesystem::path compileModel(const std::filesystem::path& packageFolder,
                                   const std::filesystem::path& workFolder);

// Authoring of small packages from TorchScript source (tests and benchmarks make their models
// this way). Parameters are registered on the module and filled with `fill`, or with normal
// noise of standard deviation `noise` from `seed` when noise is above 0.
struct ScriptParameter {
    std::string name;
    std::vector<std::int64_t> shape;
    float fill = 0.0f;
    float noise = 0.0f;
    std::uint64_t seed = 1;
};

struct ScriptPackage {
    std::string source;  // TorchScript methods, forward() among them
    std::vector<ScriptParameter> parameters;
    ModelDescription description;
    bool halfWeights = false;  // store the weights in float16, as the shipped package does
};

// Writes Manifest.json, the graph and the weights into `packageFolder` (created if missing).
void writeScriptPackage(const ScriptPackage& script, const std::filesystem::path& packageFolder);

// What the process really uses, for benchmarks: libtorch's parallel backend and thread count.
std::string parallelInfo();

}  // namespace quorvel::ml
