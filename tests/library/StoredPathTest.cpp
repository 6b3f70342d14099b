// Paths whose bytes are not UTF-8 (names from old archives and other systems) in the library file:
// kept byte for byte in a form an older reader takes for a missing file, and the titles taken from
// such names.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "library/FileNameTitle.hpp"
#include "library/LibraryCodec.hpp"
#include "library/StoredPath.hpp"
#include "tests/library/TestSupport.hpp"

namespace quorvel {
namespace {

struct PathCase {
    const char* what;
    std::string path;
    std::string stored;
};

const PathCase pathCases[] = {
    {"UTF-8 with Cyrillic", "/music/Ёлка.mp3", "/music/Ёлка.mp3"},
    {"a Latin-1 byte", "/music/caf\xE9.mp3", "file:///music/caf%E9.mp3"},
    {"a cut-off UTF-8 sequence among good ones", "/музыка/a\xD0 b%.mp3",
     "file:///%D0%BC%D1%83%D0%B7%D1%8B%D0%BA%D0%B0/a%D0%20b%25.mp3"},
    {"an encoded surrogate", "/x/\xED\xA0\x80.flac", "file:///x/%ED%A0%80.flac"},
    {"a path that looks like the stored form", "file:///music/a.mp3", "file://file%3A///music/a.mp3"},
    {"a path that starts like a URI but is not one", "file:/music/a.mp3", "file:/music/a.mp3"},
    {"empty", "", ""},
};

TEST(StoredPath, PathsThatAreNotUtf8AreKeptAsFileUrisAndReadBackByteForByte) {
    for (const PathCase& c : pathCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(StoredPath::encode(c.path), c.stored);
        EXPECT_EQ(StoredPath::keptAsIs(c.path), c.path == c.stored);
        EXPECT_EQ(StoredPath::decode(c.stored), c.path);
    }
    // A text of the URI form that no encoder wrote (a bad escape) is a path as it stands.
    EXPECT_EQ(StoredPath::decode("file:///a%zz.mp3"), "file:///a%zz.mp3");
    EXPECT_EQ(StoredPath::decode("file:///a%E"), "file:///a%E");
}

TEST(StoredPath, TheLibraryFileKeepsSuchAPathAndStaysValidText) {
    LibraryState state;
    Playlist playlist = Playlist::make("Архив");
    Track song = testing::makeTrack("caf\xEF\xBF\xBD", "", "/music/caf\xE9.mp3");
    song.bookmark = QByteArray("token");
    playlist.tracks.push_back(song);
    state.playlists.push_back(playlist);

    const std::string text = LibraryCodec::encode(state);
    // Valid UTF-8 throughout: a strict reader takes the whole file.
    const nlohmann::json json = nlohmann::json::parse(text);
    EXPECT_EQ(json["playlists"][0]["tracks"][0]["fallbackPath"], "file:///music/caf%E9.mp3");
    const LibraryState read = LibraryCodec::decode(text);
    ASSERT_EQ(read.playlists.size(), 1U);
    EXPECT_EQ(read.playlists[0].tracks[0], song);
    EXPECT_EQ(LibraryCodec::encode(read), text);
}

struct TitleCase {
    const char* path;
    const char* title;
};

TEST(FileNameTitle, IsTheNameWithoutItsExtensionAsText) {
    const TitleCase cases[] = {
        {"/music/Ёлка.mp3", "Ёлка"},
        {"/music/a.b.flac", "a.b"},
        {"/music/.mp3", ".mp3"},
        {"/music/name.", "name"},
        {"/music/folder/", "folder"},
        {"song", "song"},
        // Bytes that are not UTF-8 show as the replacement character; the rest stays.
        {"/music/caf\xE9.mp3", "caf\xEF\xBF\xBD"},
        {"/music/\xD0\x81\xFF.wav", "\xD0\x81\xEF\xBF\xBD"},
    };
    for (const TitleCase& c : cases) EXPECT_EQ(fileNameTitle(c.path), c.title) << c.path;
}

}  // namespace
}  // namespace quorvel
