/*
 * Checks the order and the rules by which a resource file is looked up among the main resources,
 * the executable's folder and the folder of the program's first argument. Most tests lay out a
 * small file tree, describe it with an explicit Locations value and compare the path that comes
 * back. The last one passes no locations and so depends on how the build places the bundle beside
 * the test program.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/desktop/QuorvelResources.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using QuorvelResources::Locations;
using QuorvelResources::url;

// The stream is a temporary, so the file is written and closed by the end of the statement. The
// content does not matter to these tests, only that the file exists.
void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// The members below build and installed are only computed paths. Each test creates the parts it
// needs, so a folder it does not touch stands for a missing one.
class ResourceLookup : public ::testing::Test {
protected:
    fs::path root = testing::freshFolder("resources");
    fs::path installed = root / "prefix" / "share" / "quorvel";
    fs::path build = root / "build" / "app";
    fs::path bundleResources = build / "Quorvel_Quorvel.bundle" / "Resources";
};

TEST_F(ResourceLookup, MainResourcesWinOverTheBundleForAnySubdirectory) {
    touch(installed / "Quorvel.icns");
    touch(installed / "Quorvel_Quorvel.bundle" / "Resources" / "Quorvel.icns");
    // The same file name exists both directly in the main resources and in the bundle inside them.
    // The direct one must win even for "Elsewhere", a subdirectory that exists nowhere.
    const Locations where{installed, root / "prefix" / "bin", (build / "quorvel").string()};
    for (const char* subdirectory : {"Resources", "", "Elsewhere"})
        EXPECT_EQ(url("Quorvel", "icns", subdirectory, where), installed / "Quorvel.icns") << subdirectory;
}

TEST_F(ResourceLookup, BuildFolderBundleBesideTheExecutableIsFound) {
    touch(bundleResources / "Demucs-ATTRIBUTION.md");
    fs::create_directories(bundleResources / "HTDemucs_CoreML_FP16.mlpackage");
    struct Case {
        const char* name;
        std::optional<std::string> argument;
    };
    // Computed at run time because it depends on the folder the tests are started from.
    const fs::path relativeToCwd = fs::relative(build / "quorvel", fs::current_path());
    // The three spellings lead to the same folder: build/./../app/quorvel goes up from app and
    // back into it. The quorvel file itself is never created, so the lookup must work from the
    // path alone.
    const std::vector<Case> cases = {
        {"absolute argument", (build / "quorvel").string()},
        {"relative argument", relativeToCwd.string()},
        {"dot and dot-dot components", (build / "." / ".." / "app" / "quorvel").string()},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        // There are no main resources and "elsewhere" does not exist, which leaves the first
        // argument as the only way to the bundle.
        const Locations where{std::nullopt, root / "elsewhere", item.argument};
        const auto attribution = url("Demucs-ATTRIBUTION", "md", "Resources", where);
        ASSERT_TRUE(attribution.has_value());
        // Compared as files and not as text, since a relative or dotted argument may give a
        // differently spelled path to the same file.
        EXPECT_TRUE(fs::equivalent(*attribution, bundleResources / "Demucs-ATTRIBUTION.md"));
        // Packages are folders.
        EXPECT_TRUE(url("HTDemucs_CoreML_FP16", "mlpackage", "Resources", where).has_value());
        // The bundle is asked with the subdirectory only.
        EXPECT_FALSE(url("Demucs-ATTRIBUTION", "md", "", where).has_value());
    }
}

TEST_F(ResourceLookup, SameFolderTwiceAndUnopenableBundlesAreHarmless) {
    touch(bundleResources / "Quorvel.icns");
    // The main resources and the executable's folder are the same folder.
    const Locations same{build, build, (build / "quorvel").string()};
    EXPECT_EQ(url("Quorvel", "icns", "Resources", same), bundleResources / "Quorvel.icns");

    // A file named like the bundle cannot be opened as one; the next candidate is asked.
    touch(root / "other" / "Quorvel_Quorvel.bundle");
    // The first candidate is a plain file and the second folder is missing, so only the third can
    // supply the icon.
    const Locations skipping{root / "other", root / "missing", (build / "quorvel").string()};
    EXPECT_EQ(url("Quorvel", "icns", "Resources", skipping), bundleResources / "Quorvel.icns");
}

TEST_F(ResourceLookup, NothingFoundGivesNothing) {
    touch(bundleResources / "Quorvel.icns");
    // The icon can be found through these locations, so the two misses below come from the wrong
    // name and the wrong extension, not from an unreachable bundle.
    const Locations where{installed, build, (build / "quorvel").string()};
    EXPECT_FALSE(url("Nowhere", "md", "Resources", where).has_value());
    EXPECT_FALSE(url("Quorvel", "png", "Resources", where).has_value());
    // Without a first argument the executable's folder is left out; the rest is still tried.
    EXPECT_FALSE(url("Quorvel", "icns", "Resources", Locations{installed, root, std::nullopt}).has_value());
    // Here the executable's folder alone holds the bundle, which shows that the missing argument
    // does not stop the lookup.
    EXPECT_TRUE(
        url("Quorvel", "icns", "Resources", Locations{std::nullopt, build, std::nullopt}).has_value());
}

TEST(ResourceLookupProcess, TestProgramFindsTheBuildBundleBesideIt) {
    // The build links the resource bundle beside this program.
    const auto attribution = url("Demucs-ATTRIBUTION", "md", "Resources");
    ASSERT_TRUE(attribution.has_value());
    EXPECT_EQ(attribution->filename(), "Demucs-ATTRIBUTION.md");
    EXPECT_TRUE(QuorvelResources::processLocations().firstArgument.has_value());
}

}  // namespace
}  // namespace quorvel
