// Paths whose bytes are not UTF-8 (names from old archives and other systems) in the library file:
// kept byte for byte in a form an older reader takes for a missing file, and the titles taken from
// such names.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "library/FileNameTitle.hpp"
#include "library/LibraryCodec.hpp"
#include "library/StoredPath.hpp"
#include "platform/errors/Error.hpp"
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
}

// Addresses edited by hand. One that names a file of this machine is read as its path; any other
// (another host, a NUL byte, a broken escape, no path) stands for itself, a relative path where no
// song is found, and is written back exactly as it was read.
TEST(StoredPath, AnAddressWrittenByHandIsAPathOnlyWhenItNamesALocalFile) {
    const std::pair<const char*, const char*> local[] = {
        {"file://localhost/music/a%20b.mp3", "/music/a b.mp3"},
        {"file://LocalHost/music/a.mp3", "/music/a.mp3"},
        {"file:///music/%D0%81%2Fx.mp3", "/music/\xD0\x81/x.mp3"},
    };
    for (const auto& [text, path] : local) EXPECT_EQ(StoredPath::decode(text), path) << text;

    for (const char* text : {
             "file://host/music/a.mp3",
             "file://192.168.0.2/music/a.mp3",
             "file://localhost.example/music/a.mp3",
             "file:///music/good.wav%00junk",
             "file:///music/%00",
             "file:///a%zz.mp3",
             "file:///a%E",
             "file://",
             "file://localhost",
             // What an older version wrote for a relative path that began like a URI.
             "file://file%3A///music/a.mp3",
         }) {
        EXPECT_EQ(StoredPath::decode(text), text) << text;
        EXPECT_TRUE(StoredPath::keptAsIs(text)) << text;
        EXPECT_EQ(StoredPath::encode(StoredPath::decode(text)), text) << text;
    }
}

// The same addresses through the whole file: read, written back unchanged, and the songs they
// stand for are not found while a song with a good address beside them is.
TEST(StoredPath, TheLibraryFileWritesAnAddressItCannotUseBackAsItWasRead) {
    QTemporaryDir folder;
    const std::filesystem::path good = std::filesystem::path(folder.path().toStdString()) / "good.wav";
    testing::writeFile(good, "audio");
    const std::string goodUri = "file://" + good.string();
    const std::vector<std::string> addresses = {
        goodUri + "%00junk",
        "file://host" + good.string(),
        "file://otherhost/" + good.filename().string(),
        // A NUL written as a JSON escape is the same byte.
        good.string() + std::string(1, '\0') + "junk",
        goodUri,
        "file://localhost" + good.string(),
    };
    LibraryState state;
    Playlist playlist = Playlist::make("Правка");
    for (const std::string& address : addresses) {
        Track song = testing::makeTrack("Песня");
        song.bookmark = QByteArray();
        song.fallbackPath = address;
        playlist.tracks.push_back(song);
    }
    state.playlists.push_back(playlist);
    nlohmann::json edited = nlohmann::json::parse(LibraryCodec::encode(state));
    for (std::size_t i = 0; i < addresses.size(); ++i)
        edited["playlists"][0]["tracks"][i]["fallbackPath"] = addresses[i];

    const LibraryState read = LibraryCodec::decode(edited.dump(2));
    const nlohmann::json written = nlohmann::json::parse(LibraryCodec::encode(read));
    const auto& songs = read.playlists.at(0).tracks;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i]);
        const std::string saved = written["playlists"][0]["tracks"][i]["fallbackPath"];
        if (i < 4) {
            EXPECT_EQ(saved, addresses[i]) << "written back as it was read";
            EXPECT_THROW(songs[i].resolveURL(), QuorvelError) << "the song is not found";
        } else {
            EXPECT_EQ(songs[i].resolveURL(), good);
            EXPECT_EQ(saved, good.string()) << "a local address is kept as its path";
        }
    }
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
