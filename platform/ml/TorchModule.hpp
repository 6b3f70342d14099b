#pragma once

// What the model runtime's loadable module offers the program. libtorch costs more than half a
// second of static set-up when a process starts, so it lives in a module opened the first time a
// model is compiled, opened or fed, and start-up never pays for it.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ml/ModelRuntime.hpp"

namespace quorvel::ml {

class LoadedModel {
public:
    virtual ~LoadedModel() = default;
    virtual const ModelDescription& description() const = 0;
    virtual int threads() const noexcept = 0;
    virtual int lastThreads() const noexcept = 0;
    virtual double lastForwardSeconds() const noexcept = 0;
    virtual std::map<std::string, MultiArray> predict(const std::map<std::string, MultiArray>& inputs) = 0;
};

class TorchModule {
public:
    virtual ~TorchModule() = default;
    virtual std::unique_ptr<LoadedModel> open(const std::filesystem::path& compiledFolder,
                                              ModelConfiguration configuration) = 0;
    virtual MultiArray float32(const std::vector<std::int64_t>& shape) = 0;
    virtual std::filesystem::path compile(const std::filesystem::path& packageFolder,
                                          const std::filesystem::path& workFolder) = 0;
    virtual void writeScriptPackage(const ScriptPackage& script,
                                    const std::filesystem::path& packageFolder) = 0;
    virtual std::string parallelInfo() = 0;
};

// The module's one exported symbol; the object lives until the process ends.
extern "C" using TorchModuleEntry = TorchModule * (*)();
inline constexpr const char* torchModuleEntryName = "quorvelTorchModule";
inline constexpr const char* torchModuleFileName = "libquorvel_torch_runtime.so";

}  // namespace quorvel::ml
