#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <latch>
#include <thread>

#include "platform/desktop/Paths.hpp"
#include "platform/errors/AudioDiagnostics.hpp"
#include "platform/errors/Error.hpp"
#include "preparation/separation/StemWorker.hpp"
#include "preparation/separation/VocalModelInstaller.hpp"
#include "resources/BundledModel.hpp"
#include "tests/preparation/separation/TestHelpers.hpp"
#include "tests/support/LockedFolder.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* missingText =
    "В сборке отсутствует встроенная модель вокала. Пересоберите Quorvel из полного архива.";
constexpr const char* damagedText =
    "Встроенная модель повреждена. Пересоберите приложение из полного архива.";

using testing::entries;
using testing::failureOf;

TEST(VocalModelInstaller, InstallsIntoTheRevisionFolderOfTheDataFolder) {
    const auto model = testing::makePackage(testing::midSideModel());
    std::vector<std::string> texts;
    const auto compiled =
        VocalModelInstaller::prepare([&](const std::string& text) { texts.push_back(text); }, model.packaged);

    EXPECT_EQ(compiled, Paths::quorvelSupport() / "Models" / model.packaged.revision / "HTDemucs.mlmodelc");
    EXPECT_EQ(compiled.string().rfind(std::getenv("XDG_DATA_HOME"), 0), 0u);
    EXPECT_EQ(texts, std::vector<std::string>{"Подготовка модели к первому запуску…"});
    EXPECT_TRUE(fs::is_directory(compiled));
    // Only the compiled model remains; the temporary compile folder is gone.
    EXPECT_EQ(entries(compiled.parent_path()), std::vector<std::string>{"HTDemucs.mlmodelc"});
    EXPECT_EQ(*model.lookups, 1);

    // Once installed, the package is neither looked up nor measured, and nothing is said.
    texts.clear();
    fs::remove_all(model.folder);
    EXPECT_EQ(
        VocalModelInstaller::prepare([&](const std::string& text) { texts.push_back(text); }, model.packaged),
        compiled);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(*model.lookups, 1);
}

TEST(VocalModelInstaller, MissingPackageIsReportedAndNothingInstalled) {
    auto model = testing::makePackage(testing::midSideModel());
    model.packaged.locate = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(failureOf([&] { VocalModelInstaller::prepare({}, model.packaged); }), missingText);
    EXPECT_FALSE(fs::exists(VocalModelInstaller::compiledModelURL(model.packaged.revision)));
}

TEST(VocalModelInstaller, BundledPackageOfThisBuild) {
    const auto bundled = VocalModelInstaller::bundled();
    // What the windows tell the user about the instrumental follows the build.
    EXPECT_EQ(bundled.included(), BundledModel::included());
    EXPECT_EQ(StemWorker(bundled).modelIncluded(), BundledModel::included());
    EXPECT_TRUE(testing::makePackage(testing::midSideModel()).packaged.included());
    if (!BundledModel::included()) {
        // A build made without a model package.
        EXPECT_TRUE(bundled.artifacts.empty());
        EXPECT_EQ(bundled.revision, std::string(40, '0'));
        EXPECT_EQ(failureOf([&] { VocalModelInstaller::prepare({}, bundled); }), missingText);
        return;
    }
    // A build made with one: the table matches the copy among the resources, and it installs.
    EXPECT_EQ(bundled.revision.size(), 40u);
    EXPECT_EQ(bundled.revision.find_first_not_of("0123456789abcdef"), std::string::npos);
    const auto package = bundled.locate();
    ASSERT_TRUE(package.has_value());
    ASSERT_EQ(bundled.artifacts.size(), 3u);
    for (const auto& artifact : bundled.artifacts)
        EXPECT_EQ(fs::file_size(*package / artifact.path), artifact.size) << artifact.path;
    EXPECT_TRUE(fs::is_directory(VocalModelInstaller::prepare({}, bundled)));
}

TEST(VocalModelInstaller, SizeMismatchFailsBeforeCompiling) {
    struct Case {
        const char* name;
        std::size_t artifact;
        std::int64_t change;
    };
    for (const auto& item : std::vector<Case>{{"manifest one byte shorter", 0, -1},
                                              {"graph one byte longer", 1, +1},
                                              {"weights one byte shorter", 2, -1}}) {
        SCOPED_TRACE(item.name);
        auto model = testing::makePackage(testing::midSideModel());
        auto& entry = model.packaged.artifacts[item.artifact];
        entry.size = static_cast<std::uint64_t>(static_cast<std::int64_t>(entry.size) - item.change);
        std::vector<std::string> texts;
        EXPECT_EQ(failureOf([&] {
                      VocalModelInstaller::prepare([&](const std::string& t) { texts.push_back(t); },
                                                   model.packaged);
                  }),
                  damagedText);
        EXPECT_TRUE(texts.empty());
        const auto revisionFolder =
            VocalModelInstaller::compiledModelURL(model.packaged.revision).parent_path();
        EXPECT_TRUE(entries(revisionFolder).empty());
    }
}

// The error of a failed file operation, as the user's status text shows it.
std::string fileFailureOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        return AudioDiagnostics::describe(error, "S");
    }
    return "no error";
}

TEST(VocalModelInstaller, MissingFileAndFolderInPlaceOfAFile) {
    auto model = testing::makePackage(testing::midSideModel());
    fs::remove(model.folder / ml::package::weights);
    EXPECT_EQ(
        fileFailureOf([&] { VocalModelInstaller::prepare({}, model.packaged); }),
        "S · No such file or directory: " + (model.folder / ml::package::weights).string() + " [POSIX, 2]");

    fs::create_directories(model.folder / ml::package::weights);
    EXPECT_EQ(failureOf([&] { VocalModelInstaller::prepare({}, model.packaged); }), damagedText);
}

// Folders that cannot be made fail with the system's error number, as every file error of the
// program does, never as the standard library's exception text.
TEST(VocalModelInstaller, FoldersThatCannotBeMadeGiveTheirErrorNumber) {
    const auto model = testing::makePackage(testing::midSideModel());
    {
        // A file where the models' folder belongs, in a data folder of its own.
        const std::string data = std::getenv("XDG_DATA_HOME");
        const auto blocked = testing::freshFolder("blocked-data");
        fs::create_directories(blocked / "Quorvel");
        std::ofstream(blocked / "Quorvel" / "Models") << "in the way";
        setenv("XDG_DATA_HOME", blocked.c_str(), 1);
        const std::string text = fileFailureOf([&] { VocalModelInstaller::prepare({}, model.packaged); });
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        EXPECT_EQ(text.rfind("S · Not a directory: " + (blocked / "Quorvel" / "Models").string(), 0), 0u)
            << text;
        EXPECT_EQ(text.substr(text.size() - 12), " [POSIX, 20]") << text;
    }
    const auto revisionFolder = VocalModelInstaller::compiledModelURL(model.packaged.revision).parent_path();

    // A revision folder that takes no new entry: the compiled model has nowhere to go.
    fs::create_directories(revisionFolder);
    std::optional<ErrorInfo> failure;
    {
        const testing::LockedFolder lock(revisionFolder);
        if (!lock) GTEST_SKIP() << "no way to make a folder refuse entries here";
        try {
            VocalModelInstaller::prepare({}, model.packaged);
        } catch (const std::exception& error) {
            failure = errorInfo(error);
        }
    }
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->domain, ml::errorDomain);
    EXPECT_EQ(failure->code, ml::storeFailed);
    ASSERT_TRUE(failure->underlying);
    EXPECT_EQ(failure->underlying->domain, "POSIX");
    EXPECT_TRUE(failure->underlying->code == EPERM || failure->underlying->code == EACCES)
        << failure->underlying->code;
    EXPECT_TRUE(entries(revisionFolder).empty());
}

// Installers that run at once (two programs started together, or two threads) all end with the
// one installed model: whoever moves it into place first wins, and the others take it.
TEST(VocalModelInstaller, InstallersRacingForTheSameRevisionAllSucceed) {
    constexpr int installers = 3;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const auto model = testing::makePackage(testing::midSideModel());
        std::latch start(installers);
        std::vector<std::string> results(installers);
        std::vector<std::thread> threads;
        for (int i = 0; i < installers; ++i) {
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                try {
                    results[static_cast<std::size_t>(i)] =
                        VocalModelInstaller::prepare({}, model.packaged).string();
                } catch (const std::exception& error) {
                    results[static_cast<std::size_t>(i)] = AudioDiagnostics::describe(error, "failed");
                }
            });
        }
        for (auto& thread : threads) thread.join();
        const auto compiled = VocalModelInstaller::compiledModelURL(model.packaged.revision);
        for (const auto& result : results) EXPECT_EQ(result, compiled.string());
        // One model, no compile folder left behind, and it opens.
        EXPECT_EQ(entries(compiled.parent_path()), std::vector<std::string>{"HTDemucs.mlmodelc"});
        EXPECT_NO_THROW(ml::Model::open(compiled));
    }
}

TEST(VocalModelInstaller, BrokenPackagePassesTheRuntimeErrorAndLeavesNoTrace) {
    auto model = testing::makePackage(testing::midSideModel());
    // Same size, wrong content: only compiling can tell.
    const auto graph = model.folder / ml::package::graph;
    const auto size = fs::file_size(graph);
    fs::remove(graph);
    std::ofstream(graph) << std::string(size, 'x');
    EXPECT_THROW(VocalModelInstaller::prepare({}, model.packaged), PlatformError);
    const auto compiled = VocalModelInstaller::compiledModelURL(model.packaged.revision);
    EXPECT_FALSE(fs::exists(compiled));
    EXPECT_TRUE(entries(compiled.parent_path()).empty());
}

TEST(VocalModelInstaller, InterruptedInstallationIsCleanedUpNextTime) {
    const auto model = testing::makePackage(testing::midSideModel());
    const auto revisionFolder = VocalModelInstaller::compiledModelURL(model.packaged.revision).parent_path();
    // A compile folder left by a process that no longer exists, and one of this live process.
    fs::create_directories(revisionFolder / ".compiling-999999999-dead" / "half");
    fs::create_directories(revisionFolder / (".compiling-" + std::to_string(getpid()) + "-live"));
    VocalModelInstaller::prepare({}, model.packaged);
    EXPECT_EQ(
        entries(revisionFolder),
        (std::vector<std::string>{".compiling-" + std::to_string(getpid()) + "-live", "HTDemucs.mlmodelc"}));
}

}  // namespace
}  // namespace quorvel
