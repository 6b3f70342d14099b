/*
 * Writes small script packages to disk, compiles them, opens the result and runs it, checking what
 * comes back at each stage. The passing tests go through compileAndOpen and then runOnRamp, which
 * feeds a fixed signal to the input named "audio". The rejection test writes and compiles by
 * itself, because it has to damage the package between those two steps. Failures are expected as
 * PlatformError and told apart by their code.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/errors/Error.hpp"
#include "platform/ml/ModelRuntime.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using testing::freshFolder;

// The compiled model is put in the folder that holds the package, and open takes the path that
// compileModel returns, not the package. The two threads asked for here are what the first test
// reads back from threads().
ml::Model compileAndOpen(const ml::ScriptPackage& script) {
    const auto package = freshFolder("runtime") / "model.mlpackage";
    ml::writeScriptPackage(script, package);
    const auto compiled = ml::compileModel(package, package.parent_path());
    return ml::Model::open(compiled, {.threads = 2});
}

// Sample i is (i % 100) / 100, so the values climb from 0.00 to 0.99 and start over. The index
// runs straight through both rows of the second dimension, which relies on the array being densely
// packed. With 441000 frames the second row starts at i = 441000, again with 0.00.
std::map<std::string, ml::MultiArray> runOnRamp(ml::Model& model, std::int64_t frames) {
    auto input = ml::MultiArray::float32({1, 2, frames});
    auto* samples = static_cast<float*>(input.data());
    for (std::int64_t i = 0; i < 2 * frames; ++i) samples[i] = static_cast<float>(i % 100) / 100.0f;
    return model.predict({{"audio", input}});
}

TEST(ModelRuntime, CompiledModelDescribesAndRunsWithHalfStoredWeights) {
    auto model = compileAndOpen(testing::midSideModel());
    EXPECT_EQ(model.description().inputs, (std::vector<ml::FeatureDescription>{{"audio", {1, 2, 441000}}}));
    EXPECT_EQ(model.description().outputs,
              (std::vector<ml::FeatureDescription>{{"sources", {1, 4, 2, 441000}}}));
    EXPECT_EQ(model.threads(), 2);

    const auto outputs = runOnRamp(model, 441000);
    const auto& sources = outputs.at("sources");
    EXPECT_EQ(sources.shape(), (std::vector<std::int64_t>{1, 4, 2, 441000}));
    // Strides count elements, not bytes. In this dense layout each one is the product of the
    // dimensions after it: 3528000, 882000, 441000 and 1.
    EXPECT_EQ(sources.strides(), (std::vector<std::int64_t>{4 * 2 * 441000, 2 * 441000, 441000, 1}));
    EXPECT_EQ(sources.dataType(), ml::DataType::float32);
    EXPECT_GT(model.lastForwardSeconds(), 0.0);
}

TEST(ModelRuntime, OutputsKeepTheirLayoutAndType) {
    auto permuted = compileAndOpen(testing::midSidePermutedModel());
    const auto layout = runOnRamp(permuted, 441000).at("sources");
    EXPECT_EQ(layout.shape(), (std::vector<std::int64_t>{1, 4, 2, 441000}));
    // Here the second dimension varies fastest: element (0, s, c, f) lies at s + 4c + 8f, so (0,
    // 1, 1, 2) is at 1 + 4 + 16 = 21. Code that reads an output must go by its strides, as the
    // shape is the same as in the dense case.
    EXPECT_EQ(layout.strides(), (std::vector<std::int64_t>{1, 1, 4, 8}));

    // A half-precision output is handed over as it is, so a caller has to look at dataType()
    // before casting the data pointer.
    auto half = compileAndOpen(testing::midSideHalfModel());
    EXPECT_EQ(runOnRamp(half, 441000).at("sources").dataType(), ml::DataType::float16);
}

TEST(ModelRuntime, CompileRejectsPackagesThatDoNotFitTheirManifest) {
    struct Case {
        const char* name;
        ml::ScriptPackage script;
        // Runs on the finished package before it is compiled; null where the script itself is
        // already the fault.
        std::function<void(const fs::path&)> damage;
        std::int64_t code;
    };
    // Only the description gains an input. The source stays as it was, so the two disagree.
    auto twoInputs = testing::midSideModel();
    twoInputs.description.inputs.push_back({"extra", {1}});
    const std::vector<Case> cases = {
        {"forward takes fewer inputs than declared", twoInputs, nullptr, ml::incompatibleModel},
        {"a parameter without weight", testing::midSideModel(),
         [](const fs::path& package) {
             // The replacement is a well-formed weights file without the parameters, so reading it
             // succeeds and the mismatch with the graph is what fails. That is why the code is
             // incompatibleModel and not unreadableWeights.
             auto stripped = testing::midSideModel();
             stripped.parameters.clear();
             stripped.source = "def forward(self, audio: Tensor) -> Tensor:\n    return audio\n";
             const auto other = freshFolder("stripped");
             ml::writeScriptPackage(stripped, other);
             // The package already has a weights file, and copy_file reports an error for an
             // existing target unless told to overwrite it.
             fs::copy_file(other / ml::package::weights, package / ml::package::weights,
                           fs::copy_options::overwrite_existing);
         },
         ml::incompatibleModel},
        {"manifest is not JSON", testing::midSideModel(),
         [](const fs::path& package) { std::ofstream(package / ml::package::manifest) << "{"; },
         ml::unreadableManifest},
        {"graph is not TorchScript", testing::midSideModel(),
         [](const fs::path& package) { std::ofstream(package / ml::package::graph) << "not a graph"; },
         ml::unreadableGraph},
        {"weights are not a tensor table", testing::midSideModel(),
         [](const fs::path& package) { std::ofstream(package / ml::package::weights) << "not weights"; },
         ml::unreadableWeights},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // A folder of its own for each case keeps the count of entries at the end exact.
        const auto work = freshFolder("compile");
        const auto package = work / "model.mlpackage";
        ml::writeScriptPackage(item.script, package);
        if (item.damage) item.damage(package);
        try {
            ml::compileModel(package, work);
            ADD_FAILURE() << "compiled";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.info().domain, ml::errorDomain);
            EXPECT_EQ(error.info().code, item.code);
        }
        // Nothing but the package is left in the work folder.
        EXPECT_EQ(std::distance(fs::directory_iterator(work), fs::directory_iterator()), 1);
    }
}

TEST(ModelRuntime, MissingInputAndFailingForwardAreReported) {
    auto model = compileAndOpen(testing::midSideModel());
    try {
        model.predict({});
        ADD_FAILURE() << "ran without input";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().code, ml::missingInput);
    }
    // A wrongly shaped input makes forward itself fail inside the runtime.
    auto wrong = ml::MultiArray::float32({3});
    // The same model is used again, so the call refused above must have left it able to run.
    try {
        model.predict({{"audio", wrong}});
        ADD_FAILURE() << "ran on a wrong shape";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.info().code, ml::predictionFailed);
        EXPECT_TRUE(error.info().failureReason.has_value());
    }
}

}  // namespace
}  // namespace quorvel
