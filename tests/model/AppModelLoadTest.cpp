/*
 * Checks what a model makes of the library file when it starts: none, a valid one, a damaged one,
 * or one that needs repair. Each test prepares the data home first, because startModel reads it,
 * and then compares the model and the files on disk. A library that cannot be used leaves a
 * default collection in memory, an error message and saving switched off. Titles are reset from
 * file names only once a backup exists, and that backup is never replaced.
 */
#include <nlohmann/json.hpp>

#include "tests/model/ModelFixture.hpp"

namespace quorvel {
namespace {

using testing::makeTrack;
using testing::ModelTest;
using testing::readFile;

using AppModelLoad = ModelTest;

TEST_F(AppModelLoad, FirstStartCreatesMyMusicAndWritesItSoon) {
    AppModel& model = startModel();
    ASSERT_EQ(model.playlists().size(), 1U);
    EXPECT_EQ(model.playlists()[0].name, "Моя музыка");
    EXPECT_TRUE(model.playlists()[0].tracks.empty());
    EXPECT_EQ(model.selectedID(), model.playlists()[0].id);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(model.allowSaving());
    EXPECT_EQ(model.stateURL(), home.libraryFile());
    // The library folder exists at once; the file comes with the deferred save.
    EXPECT_TRUE(std::filesystem::is_directory(home.libraryFolder()));
    // The event loop has not run since the start, so the deferred save cannot have happened yet.
    // The wait below lets it run.
    EXPECT_FALSE(std::filesystem::exists(home.libraryFile()));
    ASSERT_TRUE(async::runEventLoopUntil([&] { return std::filesystem::exists(home.libraryFile()); }));
    const LibraryState written = readLibrary();
    ASSERT_EQ(written.playlists.size(), 1U);
    EXPECT_EQ(written.playlists[0].id, model.playlists()[0].id);
    EXPECT_EQ(written.selectedID, model.selectedID());
    EXPECT_FALSE(std::filesystem::exists(home.backupFile()));
}

// A valid library that the malformed cases break.
std::string validLibraryText() {
    // Two collections, the first with two songs, are the least that the cases with duplicate
    // collection ids and duplicate song ids need.
    LibraryState state;
    state.playlists.push_back(testing::ModelTest::playlistWith("A", {makeTrack("a"), makeTrack("b")}));
    state.playlists.push_back(testing::ModelTest::playlistWith("B", {makeTrack("c")}));
    return LibraryCodec::encode(state);
}

// One way to damage the library. A case without an exact message fails in reading or decoding,
// where the wording depends on the cause, so only the prefix and the presence of more text are
// checked.
struct MalformedCase {
    const char* name;
    std::function<void(const testing::TemporaryDataHome&)> prepare;
    std::optional<std::string> exactMessage;  // when the check (not the decoding) fails
};

TEST_F(AppModelLoad, AMalformedLibraryIsReportedKeptAndNeverWritten) {
    using Json = nlohmann::json;
    // Starts from a valid library and changes one thing, so a case cannot fail for some other
    // reason.
    auto writeJson = [](const testing::TemporaryDataHome& h, const std::function<void(Json&)>& change) {
        Json json = Json::parse(validLibraryText());
        change(json);
        h.writeLibrary(json.dump(1));
    };
    // Used for data that decodes well but breaks a rule: the schema version or the uniqueness of
    // ids.
    const std::string checkMessage = std::string(AppModel::loadFailurePrefix) + AppModel::checkFailureMessage;
    const std::vector<MalformedCase> cases = {
        {"not JSON", [](const auto& h) { h.writeLibrary("this is not JSON at all"); }, std::nullopt},
        {"empty file", [](const auto& h) { h.writeLibrary(""); }, std::nullopt},
        {"truncated", [](const auto& h) { h.writeLibrary(validLibraryText().substr(0, 200)); }, std::nullopt},
        {"wrong type",
         [&](const auto& h) { writeJson(h, [](Json& j) { j["playlists"][0]["tracks"][0]["title"] = 42; }); },
         std::nullopt},
        {"unknown repeat mode",
         [&](const auto& h) { writeJson(h, [](Json& j) { j["preferences"]["repeatMode"] = "twice"; }); },
         std::nullopt},
        {"no preferences", [&](const auto& h) { writeJson(h, [](Json& j) { j.erase("preferences"); }); },
         std::nullopt},
        {"schemaVersion 2", [&](const auto& h) { writeJson(h, [](Json& j) { j["schemaVersion"] = 2; }); },
         checkMessage},
        {"duplicate collection ids",
         [&](const auto& h) {
             // Ids must differ between collections. Songs are checked within one collection only,
             // since the same song may be in two of them.
             writeJson(h, [](Json& j) { j["playlists"][1]["id"] = j["playlists"][0]["id"]; });
         },
         checkMessage},
        {"duplicate song ids in one collection",
         [&](const auto& h) {
             writeJson(h, [](Json& j) {
                 j["playlists"][0]["tracks"][1]["id"] = j["playlists"][0]["tracks"][0]["id"];
             });
         },
         checkMessage},
        {"library file is a folder",
         [](const auto& h) { std::filesystem::create_directories(h.libraryFile() / "inside"); },
         std::nullopt},
        {"library folder is a file",
         [](const auto& h) { testing::writeFile(h.libraryFolder(), "not a folder"); }, std::nullopt},
    };

    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A data home for this case alone, destroyed at the end of the loop body together with
        // whatever the case put there.
        testing::TemporaryDataHome caseHome;
        c.prepare(caseHome);
        // False for the last two cases, where a folder stands in place of the file or a file in
        // place of the folder. There is no text to compare then, and only the missing backup is
        // checked.
        const bool fileOnDisk = std::filesystem::is_regular_file(caseHome.libraryFile());
        const std::string before = fileOnDisk ? readFile(caseHome.libraryFile()) : "";

        AppModel& model = startModel();
        ASSERT_TRUE(model.errorMessage());
        // Searching backwards from position 0 can match only at the start, so this tests that the
        // message begins with the prefix.
        EXPECT_EQ(model.errorMessage()->rfind(AppModel::loadFailurePrefix, 0), 0U) << *model.errorMessage();
        EXPECT_GT(model.errorMessage()->size(), std::string(AppModel::loadFailurePrefix).size());
        if (c.exactMessage) {
            EXPECT_EQ(*model.errorMessage(), *c.exactMessage);
        }
        EXPECT_FALSE(model.allowSaving());
        ASSERT_EQ(model.playlists().size(), 1U);
        EXPECT_EQ(model.playlists()[0].name, "Моя музыка");
        EXPECT_TRUE(model.playlists()[0].tracks.empty());
        EXPECT_EQ(model.selectedID(), model.playlists()[0].id);

        // Whatever the user does in this run, the file stays as it was.
        model.addPlaylist();
        model.renamePlaylist(model.playlists()[0].id, "Другое имя");
        Preferences preferences = model.preferences();
        preferences.autoStop = true;
        preferences.volume = 0.1F;
        model.setPreferences(preferences);
        // Even with no songs named, colouring a known collection normally saves at once, so this
        // tries the immediate save as well as the deferred one.
        model.colorTracks({}, model.playlists()[0].id, TrackColor::red);
        model.saveNow();
        // Long enough for a deferred save to run if one had been scheduled by mistake. Without it
        // the comparison could pass merely by being early.
        testing::ModelTest::pump(std::chrono::milliseconds(400));
        if (fileOnDisk) {
            EXPECT_EQ(readFile(caseHome.libraryFile()), before);
            // The folder listing also shows that no temporary or partly written file was left
            // beside the library.
            EXPECT_EQ(testing::folderEntries(caseHome.libraryFolder()),
                      std::vector<std::string>{"library.json"});
        }
        EXPECT_FALSE(std::filesystem::exists(caseHome.backupFile()));
        // Drops the model while its data home still exists; caseHome is destroyed right after
        // this.
        AppModel::resetSharedForTesting();
    }
}

TEST_F(AppModelLoad, LoadsCollectionsSelectionAndPreferences) {
    // One track object goes into both collections, so they hold the same song id.
    const Track shared = makeTrack("shared");
    LibraryState state;
    state.playlists.push_back(playlistWith("A", {shared, makeTrack("a")}));
    state.playlists.push_back(playlistWith("B", {shared}));
    state.selectedID = state.playlists[1].id;
    state.preferences.volume = 0.3F;
    state.preferences.repeatMode = RepeatMode::all;
    writeLibrary(state);
    const std::string before = readFile(home.libraryFile());

    AppModel& model = startModel();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    ASSERT_EQ(model.playlists().size(), 2U);
    // The same song id in two collections is valid.
    EXPECT_EQ(model.playlists()[0].tracks, state.playlists[0].tracks);
    EXPECT_EQ(model.playlists()[1].tracks, state.playlists[1].tracks);
    EXPECT_EQ(model.selectedID(), state.playlists[1].id);
    EXPECT_EQ(model.preferences(), state.preferences);
    EXPECT_TRUE(model.selectedTrackIDs().empty());
    // Nothing changed that must be written at once.
    EXPECT_EQ(readFile(home.libraryFile()), before);
}

TEST_F(AppModelLoad, ASelectionThatNamesNoCollectionIsRepaired) {
    // Covers a library with no selection and one whose selected id matches no collection. Both
    // fall back to the first collection.
    for (const std::optional<QUuid>& stored :
         {std::optional<QUuid>(), std::optional<QUuid>(QUuid::createUuid())}) {
        LibraryState state;
        state.playlists = {playlistWith("A", {}), playlistWith("B", {})};
        state.selectedID = stored;
        writeLibrary(state);
        AppModel& model = startModel();
        EXPECT_EQ(model.selectedID(), state.playlists[0].id);
    }
}

TEST_F(AppModelLoad, AnEmptyLibraryGetsMyMusic) {
    // A file that is valid but has no collections is treated like a first start and not as an
    // error.
    LibraryState state;
    writeLibrary(state);
    AppModel& model = startModel();
    ASSERT_EQ(model.playlists().size(), 1U);
    EXPECT_EQ(model.playlists()[0].name, "Моя музыка");
    EXPECT_EQ(model.selectedID(), model.playlists()[0].id);
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(AppModelLoad, StoredAutoStopIsWrittenAtOnceDuringStart) {
    LibraryState state;
    state.playlists.push_back(playlistWith("A", {makeTrack("a")}));
    state.preferences.autoStop = true;
    // A compact layout, so any rewrite shows.
    home.writeLibrary(nlohmann::json::parse(LibraryCodec::encode(state)).dump());
    const std::string before = readFile(home.libraryFile());

    AppModel& model = startModel();
    model.waitForSaves();
    // The exact comparison below needs the text of the first write. A save made after the start
    // would carry the repaired selection and differ.
    const std::string after = readFile(home.libraryFile());
    EXPECT_NE(after, before);
    // Written while loading, before the selection was repaired: the file has no selection yet.
    EXPECT_EQ(after,
              LibraryCodec::encode(LibraryState{1, model.playlists(), std::nullopt, model.preferences()}));
}

TEST_F(AppModelLoad, TitlesAreResetToFileNamesAfterABackupTakenOnce) {
    LibraryState state;
    // The titles expected below come from the last path component without its last extension:
    // archive.tar.gz gives archive.tar, while .mp3 and a name without a dot stay whole.
    std::vector<Track> tracks = {
        makeTrack("Old title", "", "/music/Song One.mp3"),
        makeTrack("x", "", "/music/archive.tar.gz"),
        makeTrack("x", "", "/music/.mp3"),
        makeTrack("x", "", "/music/no extension"),
        makeTrack("x", "", "/music/Ёлка.flac"),
        makeTrack("Kept", "", ""),
    };
    // Cleared explicitly, so this track has no path whatever makeTrack does with an empty
    // argument. With nothing to derive a title from, it keeps its own.
    tracks.back().fallbackPath.clear();
    state.playlists.push_back(playlistWith("A", tracks));
    writeLibrary(state);
    const std::string original = readFile(home.libraryFile());

    AppModel& model = startModel();
    model.waitForSaves();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    std::vector<std::string> titles;
    for (const Track& track : model.playlists()[0].tracks) titles.push_back(track.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"Song One", "archive.tar", ".mp3", "no extension", "Ёлка", "Kept"}));
    // The backup holds the file as it was; the library is written at once with the new titles.
    EXPECT_EQ(readFile(home.backupFile()), original);
    EXPECT_EQ(readLibrary().playlists[0].tracks, model.playlists()[0].tracks);

    // A later start that changes titles again keeps the first backup.
    AppModel::resetSharedForTesting();
    // The edited title differs from the file name again, so the second start has the same reason
    // to reset it as the first one had.
    LibraryState edited = readLibrary();
    edited.playlists[0].tracks[0].title = "Edited by hand";
    writeLibrary(edited);
    AppModel& again = startModel();
    again.waitForSaves();
    EXPECT_EQ(again.playlists()[0].tracks[0].title, "Song One");
    // Still the text from before the first start. A second backup would hold the title edited by
    // hand instead.
    EXPECT_EQ(readFile(home.backupFile()), original);
    EXPECT_EQ(readLibrary().playlists[0].tracks[0].title, "Song One");
}

TEST_F(AppModelLoad, TitlesThatAlreadyMatchNeedNoBackupAndNoWrite) {
    LibraryState state;
    // The title already equals the file name without its extension, so there is nothing to reset.
    state.playlists.push_back(playlistWith("A", {makeTrack("Song", "", "/music/Song.mp3")}));
    writeLibrary(state);
    const std::string before = readFile(home.libraryFile());
    startModel();
    EXPECT_FALSE(std::filesystem::exists(home.backupFile()));
    EXPECT_EQ(readFile(home.libraryFile()), before);
}

TEST_F(AppModelLoad, AFailedBackupLeavesTitlesAndFileUnchanged) {
    LibraryState state;
    // The title and the file name differ, so the start has to attempt a backup.
    state.playlists.push_back(playlistWith("A", {makeTrack("Old", "", "/music/New.mp3")}));
    writeLibrary(state);
    const std::string before = readFile(home.libraryFile());
    {
        // The copy cannot be written whole: as on a full disk.
        testing::FileSizeLimit limit(16);
        startModel();
    }
    // The model that startModel created inside the block, not a new one started without the limit.
    AppModel& model = AppModel::shared();
    ASSERT_TRUE(model.errorMessage());
    EXPECT_EQ(model.errorMessage()->rfind(AppModel::backupFailurePrefix, 0), 0U) << *model.errorMessage();
    // The old title stays because titles are changed only after the backup has succeeded.
    EXPECT_EQ(model.playlists()[0].tracks[0].title, "Old");
    EXPECT_EQ(readFile(home.libraryFile()), before);
    EXPECT_FALSE(std::filesystem::exists(home.backupFile()));
    // The partly written copy must be gone too, under whatever name it was being written.
    EXPECT_EQ(testing::folderEntries(home.libraryFolder()), std::vector<std::string>{"library.json"});
}

}  // namespace
}  // namespace quorvel
