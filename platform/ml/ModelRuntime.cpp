// The program's side of the model runtime: plain forwarding to the libtorch module, which is
// opened on the first call that needs it and kept until the process ends.
#include "platform/ml/ModelRuntime.hpp"

#include <dlfcn.h>

#include <mutex>
#include <system_error>

#include "platform/errors/Error.hpp"
#include "platform/ml/ModelHeap.hpp"
#include "platform/ml/TorchModule.hpp"

namespace quorvel::ml {

namespace fs = std::filesystem;

namespace {

// Installed beside the program (<prefix>/lib/quorvel); a build tree keeps it where it was built.
std::vector<fs::path> moduleCandidates() {
    std::vector<fs::path> candidates;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // The path loses its file name and then its folder: /usr/bin/app leads to /usr/lib/quorvel.
    // When the link cannot be read, the build path is the one candidate left.
    if (!error)
        candidates.push_back(program.parent_path().parent_path() / "lib" / "quorvel" / torchModuleFileName);
    candidates.emplace_back(QUORVEL_TORCH_MODULE_BUILD_PATH);
    return candidates;
}

// Searches once per process. Concurrent first callers wait for the one doing the work, and a
// recorded failure is final: each later call throws with the same reason, even if the module has
// been installed since.
TorchModule& loadModule() {
    static std::once_flag once;
    static TorchModule* module = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // Comes before dlopen, so the heap is already set up when the module's code first runs.
        keepHeapForModels();
        for (const auto& candidate : moduleCandidates()) {
            std::error_code error;
            if (!fs::is_regular_file(candidate, error)) continue;
            // Never closed: libtorch cannot be unloaded safely.
            void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
            // RTLD_NOW resolves every symbol at once, so a missing library or symbol shows up here
            // and not in the middle of a run. The first candidate that is a regular file decides:
            // if it fails to load, the next one is not tried.
            if (handle == nullptr) {
                failure = dlerror();
                return;
            }
            auto entry = reinterpret_cast<TorchModuleEntry>(dlsym(handle, torchModuleEntryName));
            if (entry == nullptr) {
                failure = candidate.string() + ": " + torchModuleEntryName + " is missing";
                return;
            }
            module = entry();
            return;
        }
        failure = std::string(torchModuleFileName) + " is not installed";
    });
    // Thrown outside call_once on purpose: an exception leaving the lambda would keep the flag
    // unset and repeat the search on the next call.
    if (module == nullptr) throw PlatformError(errorDomain, openFailed, "Не удалось открыть модель", failure);
    return *module;
}

}  // namespace

// Keeps the module's LoadedModel out of the public header. A moved-from Model has no State, so it
// may only be destroyed or assigned to.
struct Model::State {
    std::unique_ptr<LoadedModel> loaded;
};

// Returns the first match, or null for an unknown name. The pointer leads into `inputs` and is
// valid only while that vector stays unchanged.
const FeatureDescription* ModelDescription::input(std::string_view name) const {
    for (const auto& feature : inputs)
        if (feature.name == name) return &feature;
    return nullptr;
}

const FeatureDescription* ModelDescription::output(std::string_view name) const {
    for (const auto& feature : outputs)
        if (feature.name == name) return &feature;
    return nullptr;
}

// Needs the module even when no model is open, so it can throw openFailed.
MultiArray MultiArray::float32(const std::vector<std::int64_t>& shape) { return loadModule().float32(shape); }

Model::Model(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete: unique_ptr cannot delete an incomplete type.
Model::Model(Model&&) noexcept = default;
Model& Model::operator=(Model&&) noexcept = default;
Model::~Model() = default;

Model Model::open(const fs::path& compiledFolder, ModelConfiguration configuration) {
    return Model(std::make_unique<State>(State{loadModule().open(compiledFolder, configuration)}));
}

const ModelDescription& Model::description() const { return state_->loaded->description(); }
int Model::threads() const noexcept { return state_->loaded->threads(); }
int Model::lastThreads() const noexcept { return state_->loaded->lastThreads(); }
double Model::lastForwardSeconds() const noexcept { return state_->loaded->lastForwardSeconds(); }

std::map<std::string, MultiArray> Model::predict(const std::map<std::string, MultiArray>& inputs) {
    return state_->loaded->predict(inputs);
}

fs::path compileModel(const fs::path& packageFolder, const fs::path& workFolder) {
    return loadModule().compile(packageFolder, workFolder);
}

void writeScriptPackage(const ScriptPackage& script, const fs::path& packageFolder) {
    loadModule().writeScriptPackage(script, packageFolder);
}

// Loads the module if nothing has yet, so even this query can throw openFailed.
std::string parallelInfo() { return loadModule().parallelInfo(); }

}  // namespace quorvel::ml
