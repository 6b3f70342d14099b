// Which files an import tries, computed off the main thread from the given files and folders.
#include <gtest/gtest.h>

#include "model/ImportExpansion.hpp"
#include "tests/library/TestSupport.hpp"
#include "tests/support/TestModels.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// The parent folders are made first because a nested path such as root/a/c.mp3 starts out without
// them. The path comes back unchanged, so a test can create a file and name its expected entry in
// one expression.
fs::path touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    testing::writeFile(path, "x");
    return path;
}

TEST(ImportExpansion, SortsByTheWholePathTextNotByComponents) {
    const fs::path root = testing::freshFolder("expansion-order");
    const fs::path sibling = touch(root / "a-b.mp3");
    const fs::path nested = touch(root / "a" / "c.mp3");
    // Capital "Z" (0x5A) is below lowercase "a" (0x61), so this file is expected first: the order
    // goes by character codes, without folding case.
    const fs::path upper = touch(root / "Z.wav");
    // "-" (0x2D) sorts before "/" (0x2F); a comparison by components would put a/c.mp3 first.
    EXPECT_EQ(ImportExpansion::expandedAudioURLs({root}), (std::vector<fs::path>{upper, sibling, nested}));
}

TEST(ImportExpansion, FoldersGiveEntriesWithAudioExtensionsGivenItemsAreKeptAsTheyAre) {
    const fs::path root = testing::freshFolder("expansion-choice");
    const fs::path folder = root / "album";
    std::vector<fs::path> expected;
    // The mixed spellings (M4A, AAC, Caf) check that extensions are matched whatever their case.
    for (const char* extension : {"mp3", "M4A", "m4b", "mp4", "AAC", "flac", "wav", "aif", "aiff", "Caf"})
        expected.push_back(touch(folder / (std::string("song.") + extension)));
    touch(folder / "cover.jpg");
    touch(folder / "noextension");
    // The extension would pass, yet this file is left out of the expected list: hidden folders are
    // not searched.
    touch(folder / ".hidden" / "inside.mp3");
    fs::create_directories(folder / "named.mp3");
    expected.push_back(folder / "named.mp3");
    const fs::path text = touch(root / "notes.txt");
    // This path is not created on disk. It is still expected because it is given directly, while a
    // folder's entries are chosen by extension.
    const fs::path missing = root / "missing.ogg";
    expected.push_back(missing);
    expected.push_back(text);
    std::sort(expected.begin(), expected.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });

    EXPECT_EQ(ImportExpansion::expandedAudioURLs({text, folder, missing}), expected)
        << "a folder named like a song is taken; given files are not tested at all";
}

TEST(ImportExpansion, RepeatsAreDroppedByNormalizedPathKeepingTheFirstFormGiven) {
    const fs::path root = testing::freshFolder("expansion-repeats");
    const fs::path song = touch(root / "album" / "song.mp3");
    // Normalizing drops "." and folds "sub/.." away, which leaves album/song.mp3, the same path as
    // `song`.
    const fs::path dotted = root / "album" / "." / "sub" / ".." / "song.mp3";
    fs::create_directories(root / "album" / "sub");

    // All three items lead to one song. The dotted form is given first, so its spelling is the one
    // returned, not the normalized one.
    EXPECT_EQ(ImportExpansion::expandedAudioURLs({dotted, root / "album", song}),
              std::vector<fs::path>{dotted});
    EXPECT_TRUE(ImportExpansion::expandedAudioURLs({}).empty());
}

}  // namespace
}  // namespace quorvel
