// Import of files and folders into a collection, on real files written by the tests: the order and
// choice of files, what a new song holds, failures and their summary, repeats, the insertion point,
// songs appearing one by one, and an import whose collection goes away.
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/xiphcomment.h>

#include <QTimer>

#include "library/Bookmark.hpp"
#include "model/FileExamination.hpp"
#include "platform/errors/Error.hpp"
#include "platform/media/AudioFileInfo.hpp"
#include "tests/model/ImportFixture.hpp"
#include "tests/support/BadMediaFiles.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class AppModelImport : public testing::ImportTest {};

// The failure line the import must give for a file the audio reader refuses, in that reader's words.
std::string readerFailureLine(const fs::path& file) {
    try {
        // Reads the file a second time, outside the import, so the expected text follows the
        // reader's wording and the tests need no copy of it.
        media::AudioFileInfo::read(file);
    } catch (const std::exception& error) {
        return file.filename().string() + ": " + errorInfo(error).description;
    }
    // Reached only when the reader accepts the file. That fails the test, and the empty line
    // returned cannot pass for a real reason.
    ADD_FAILURE() << file << " was read as audio";
    return {};
}

TEST_F(AppModelImport, AFolderGivesItsAudioFilesInPathOrderWithoutHiddenOrOtherFiles) {
    AppModel& model = startModel();
    const fs::path folder = source() / "album";
    // Three of the six files qualify: an extension in capitals is accepted and subfolders are
    // searched, but a hidden file, a text file and a song inside a hidden folder are left out.
    writeMp3(folder / "b.mp3");
    writeMp3(folder / "A.MP3");
    writeMp3(folder / ".hidden.mp3");
    writeText(folder / "notes.txt");
    writeFlac(folder / "x" / "c.flac");
    writeMp3(folder / ".secret" / "d.mp3");

    importAndWait(model, {folder}, model.selectedID());
    const Playlist& shown = *model.selectedPlaylist();
    // Ordering is by path and not by title: A.MP3, then b.mp3, then x/c.flac.
    EXPECT_EQ(titles(shown), (std::vector<std::string>{"A", "b", "c"})) << "upper case sorts first";
    ASSERT_EQ(shown.tracks.size(), 3u);
    EXPECT_EQ(shown.tracks[2].fallbackPath, (folder / "x" / "c.flac").string());
    EXPECT_FALSE(model.errorMessage()) << "neither the hidden nor the text file was tried";
}

TEST_F(AppModelImport, ANewSongHoldsItsFileFactsIsQueuedAndSaved) {
    AppModel& model = startModel();
    const fs::path file = writeSong(source() / "Утро.wav", 1.5, 1);

    importAndWait(model, {file}, model.selectedID());
    ASSERT_EQ(model.selectedPlaylist()->tracks.size(), 1u);
    // A copy, so the later comparison with the saved library uses the song as it was right after
    // the import.
    const Track song = model.selectedPlaylist()->tracks[0];
    EXPECT_FALSE(song.id.isNull());
    EXPECT_EQ(song.title, "Утро");
    EXPECT_EQ(song.artist, "Неизвестный исполнитель");
    EXPECT_DOUBLE_EQ(song.duration, 1.5);
    EXPECT_EQ(song.rating, 0);
    EXPECT_EQ(song.color, TrackColor::none);
    EXPECT_EQ(song.fallbackPath, file.string());
    EXPECT_EQ(Bookmark::resolve(song.bookmark), file);
    EXPECT_EQ(song.resolveURL(), file);

    EXPECT_TRUE(waitFor([&] { return model.analyses().records().contains(song.id); }))
        << "the new song was queued for analysis";
    // The library file appears some time after the import ends, so the condition is false until it
    // exists and holds the song. Comparing whole tracks also catches a field lost in writing or
    // reading.
    EXPECT_TRUE(waitFor([&] {
        if (!fs::exists(home.libraryFile())) return false;
        const LibraryState saved = readLibrary();
        return !saved.playlists.empty() && saved.playlists[0].tracks.size() == 1 &&
               saved.playlists[0].tracks[0] == song;
    })) << "the deferred save wrote the song";
}

TEST_F(AppModelImport, TheArtistIsTheLastNonEmptyArtistValue) {
    AppModel& model = startModel();
    // The digits at the start of the file names fix the import order, so the artists can be
    // compared by position.
    const fs::path two = writeFlac(source() / "1-two.flac");
    {
        // The inner block closes the TagLib file before the import opens the same path.
        TagLib::FLAC::File file(two.c_str());
        // The last argument, false, makes addField append. With the default the second value would
        // replace the first, and there would be nothing to choose between.
        file.xiphComment(true)->addField("ARTIST", TagLib::String("Первый", TagLib::String::UTF8), false);
        file.xiphComment(true)->addField("ARTIST", TagLib::String("Второй", TagLib::String::UTF8), false);
        ASSERT_TRUE(file.save());
    }
    const fs::path lastEmpty = writeFlac(source() / "2-last-empty.flac");
    {
        TagLib::FLAC::File file(lastEmpty.c_str());
        file.xiphComment(true)->addField("ARTIST", TagLib::String("Первый", TagLib::String::UTF8), false);
        // The last value is empty and must be passed over, which leaves the one before it.
        file.xiphComment(true)->addField("ARTIST", "", false);
        ASSERT_TRUE(file.save());
    }
    const fs::path id3 = writeMp3(source() / "3-id3.mp3");
    {
        TagLib::MPEG::File file(id3.c_str());
        file.ID3v2Tag(true)->setArtist(TagLib::String("Кино", TagLib::String::UTF8));
        ASSERT_TRUE(file.save());
    }
    // Written without an artist, so the placeholder name is expected.
    const fs::path none = writeMp3(source() / "4-none.mp3");

    importAndWait(model, {two, lastEmpty, id3, none}, model.selectedID());
    std::vector<std::string> artists;
    for (const Track& track : model.selectedPlaylist()->tracks) artists.push_back(track.artist);
    EXPECT_EQ(artists, (std::vector<std::string>{"Второй", "Первый", "Кино", "Неизвестный исполнитель"}));
}

TEST_F(AppModelImport, FilesThatAreNotMonoOrStereoSongsEachGiveOneLine) {
    AppModel& model = startModel();
    // The last argument is the channel count; six is more than the stereo limit.
    const fs::path surround = writeSong(source() / "a-surround.wav", 0.2, 6);
    // A length of zero gives a readable sound file with nothing in it, refused with the same line
    // as the surround one.
    const fs::path empty = writeSong(source() / "b-empty.wav", 0);
    const fs::path text = writeText(source() / "c-notes.txt");
    const fs::path missing = source() / "d-missing.mp3";
    const fs::path good = writeSong(source() / "e-good.wav");

    // Given in reverse order, while the failure lines are expected in path order. The good song is
    // added although the four others fail.
    importAndWait(model, {good, missing, text, empty, surround}, model.selectedID());
    EXPECT_EQ(titles(*model.selectedPlaylist()), std::vector<std::string>{"e-good"});
    ASSERT_TRUE(model.errorMessage());
    EXPECT_EQ(*model.errorMessage(),
              "Не добавлено файлов: 4.\n"
              "a-surround.wav: Требуется непустой моно или стереофайл\n"
              "b-empty.wav: Требуется непустой моно или стереофайл\n" +
                  readerFailureLine(text) + "\n" + readerFailureLine(missing));
}

// A file the decoder refuses gets a line that names it and says why, in Russian.
TEST_F(AppModelImport, RefusedFilesAreExplainedInTheProgramsLanguage) {
    AppModel& model = startModel();
    for (const auto& bad : testing::writeBadMediaFiles(source())) {
        // A folder given is searched: the folder named like a song is found inside its own.
        const fs::path given = fs::is_directory(bad.path) ? bad.path.parent_path() : bad.path;
        importAndWait(model, {given}, model.selectedID());
        // The message must match as a whole, so each round has to replace the text of the round
        // before, and the given folder must yield exactly one failure.
        EXPECT_EQ(model.errorMessage(),
                  "Не добавлено файлов: 1.\n" + bad.path.filename().string() + ": " + bad.cause);
    }
    EXPECT_TRUE(model.selectedPlaylist()->tracks.empty());
}

TEST_F(AppModelImport, SixFailuresAreSummedUpWithTheFirstFourLines) {
    AppModel& model = startModel();
    // An older message stands before the import, so the final check can tell replacing from
    // appending.
    model.setErrorMessage("старая ошибка");
    std::vector<fs::path> files;
    // Listed from f6 down to f1, so the first four lines must be chosen after sorting by path and
    // not in the order given.
    for (int i = 6; i >= 1; --i) files.push_back(writeText(source() / ("f" + std::to_string(i) + ".txt")));

    importAndWait(model, files, model.selectedID());
    std::string expected = "Не добавлено файлов: 6.";
    // The count covers all six failures, but only f1 to f4 get a line.
    for (int i = 1; i <= 4; ++i)
        expected += "\n" + readerFailureLine(source() / ("f" + std::to_string(i) + ".txt"));
    EXPECT_EQ(model.errorMessage(), expected) << "the summary replaces the older text";
}

TEST_F(AppModelImport, RepeatsAndFilesTheCollectionHoldsAreSkippedWithoutALine) {
    LibraryState state;
    // Two collections, to show that repeats are judged within one collection and not across the
    // library.
    state.playlists = {playlistWith("Сет", {}), playlistWith("Другой", {})};
    state.selectedID = state.playlists[0].id;
    writeLibrary(state);
    AppModel& model = startModel();
    const QUuid set = state.playlists[0].id;
    const fs::path folder = source() / "album";
    const fs::path a = writeSong(folder / "a.wav");
    const fs::path b = writeSong(folder / "b.wav");

    // The same song is given four ways: plainly, through a dot component, inside its folder and
    // plainly again. It must be added once, and the folder brings in only b as new.
    importAndWait(model, {a, folder / "." / "a.wav", folder, a}, set);
    EXPECT_EQ(titles(*find(model, set)), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(find(model, set)->tracks[0].fallbackPath, a.string()) << "the first form given is kept";

    // Both files in the folder are already held, so nothing is added, and a skipped repeat is not
    // reported as a failure.
    importAndWait(model, {folder}, set);
    EXPECT_EQ(find(model, set)->tracks.size(), 2u) << "paths the collection holds are skipped";
    EXPECT_FALSE(model.errorMessage());

    importAndWait(model, {b}, state.playlists[1].id);
    EXPECT_EQ(titles(*find(model, state.playlists[1].id)), std::vector<std::string>{"b"})
        << "another collection may hold the same file";
}

TEST_F(AppModelImport, AFileNamedOnlyByItsExtensionKeepsItsWholeName) {
    AppModel& model = startModel();
    // The standard library treats a name that starts with its only dot as having no extension, so
    // the title is the whole name. The file is given directly here; inside a given folder a hidden
    // file is left out.
    const fs::path file = writeMp3(source() / ".mp3");
    // Only the last extension is removed, so the dot before the year stays in the title.
    const fs::path dotted = writeSong(source() / "live.2024.wav");
    importAndWait(model, {file, dotted}, model.selectedID());
    EXPECT_EQ(titles(*model.selectedPlaylist()), (std::vector<std::string>{".mp3", "live.2024"}));
}

TEST_F(AppModelImport, SongsGoBeforeTheTargetSongInPathOrder) {
    std::vector<Track> five;
    for (const char* name : {"s1", "s2", "s3", "s4", "s5"}) five.push_back(testing::makeTrack(name));
    AppModel& model = startWith(five);
    // Written and given as n3, n1, n2, so the order of the result can only come from sorting.
    const std::vector<fs::path> files = {writeSong(source() / "n3.wav"), writeSong(source() / "n1.wav"),
                                         writeSong(source() / "n2.wav")};

    // The target is s3. The new songs must end up before it as n1, n2, n3; putting each one at the
    // same fixed index would turn them round to n3, n2, n1.
    importAndWait(model, files, model.selectedID(), five[2].id);
    EXPECT_EQ(titles(*model.selectedPlaylist()),
              (std::vector<std::string>{"s1", "s2", "n1", "n2", "n3", "s3", "s4", "s5"}));

    importAndWait(model, {writeSong(source() / "end.wav")}, model.selectedID(), QUuid::createUuid());
    EXPECT_EQ(titles(*model.selectedPlaylist()).back(), "end") << "an unknown target song means the end";
}

TEST_F(AppModelImport, SongsAppearOneByOneWhileTheEventLoopRuns) {
    AppModel& model = startModel();
    std::vector<fs::path> files;
    // Numbering from 10 to 21 keeps two digits in every name, so text order and number order
    // agree.
    for (int i = 0; i < 12; ++i)
        files.push_back(writeSong(source() / ("song" + std::to_string(10 + i) + ".wav")));

    // What an observer sees at the moment of one playlistsChanged signal: the number of songs,
    // whether the import still runs and how often the timer has fired.
    struct Publication {
        std::size_t songs;
        bool importing;
        int ticks;
    };
    std::vector<Publication> seen;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // An interval of zero makes the timer fire on each pass of the event loop, so the tick count
    // shows whether the loop got a turn between songs.
    ticker.start(0);
    // Connected before importFiles, so the first song's signal is recorded too.
    QObject::connect(&model, &AppModel::playlistsChanged, [&] {
        seen.push_back({model.selectedPlaylist()->tracks.size(), model.isImporting(), ticks});
    });

    model.importFiles(files, model.selectedID(), std::nullopt);
    EXPECT_TRUE(model.isImporting()) << "set before importFiles returns";
    EXPECT_TRUE(model.selectedPlaylist()->tracks.empty()) << "nothing is inserted before it returns";
    ASSERT_TRUE(waitFor([&] { return !model.isImporting(); }));

    ASSERT_EQ(seen.size(), files.size()) << "one publication per song";
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The counts run 1, 2, 3 up to 12, so songs are never published in groups.
        EXPECT_EQ(seen[i].songs, i + 1);
        // The flag is still set at the last song's signal, so it is cleared only after that song
        // has been published.
        EXPECT_TRUE(seen[i].importing);
    }
    EXPECT_GT(seen.back().ticks, seen.front().ticks) << "other main-thread work ran between the songs";
}

TEST_F(AppModelImport, RequestsWhileAnImportRunsOrWithoutACollectionAreDropped) {
    AppModel& model = startModel();
    const auto dialogs = testing::ScriptedDialogs::installOn(model);
    std::vector<fs::path> files;
    for (int i = 0; i < 5; ++i) files.push_back(writeSong(source() / ("first" + std::to_string(i) + ".wav")));
    const fs::path late = writeSong(source() / "late.wav");

    model.importFiles({}, std::nullopt, std::nullopt);
    EXPECT_FALSE(model.isImporting()) << "no collection: nothing happens";

    // Between this call and the wait below the test never runs the event loop, so the first import
    // is still going when the other three requests arrive.
    model.importFiles(files, model.selectedID(), std::nullopt);
    model.importFiles({late}, model.selectedID(), std::nullopt);
    // An answer is ready for the panel. The empty list of panels therefore shows that chooseFiles
    // gave up before asking.
    dialogs->nextChoice = std::vector<fs::path>{late};
    model.chooseFiles();
    EXPECT_TRUE(dialogs->panels.empty()) << "no panel while importing";
    // A drop reports its refusal through the return value, unlike importFiles, which simply does
    // nothing.
    EXPECT_FALSE(
        model.receiveDrop({DropItem::url(QUrl::fromLocalFile(QString::fromStdString(late.string())))},
                          *model.selectedID(), std::nullopt));
    ASSERT_TRUE(waitFor([&] { return !model.isImporting(); }));
    EXPECT_EQ(model.selectedPlaylist()->tracks.size(), files.size()) << "the later requests were dropped";
}

TEST_F(AppModelImport, TheOpenPanelAsksForAudioAndImportsIntoTheShownCollection) {
    AppModel& model = startModel();
    const auto dialogs = testing::ScriptedDialogs::installOn(model);
    const fs::path folder = source() / "picked";
    writeSong(folder / "b.wav");
    const fs::path a = writeSong(source() / "z-a.wav");

    // No value stands for a panel that the user cancelled.
    dialogs->nextChoice = std::nullopt;
    model.chooseFiles();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    // A reference into the recorded panels, so it is read before the next chooseFiles can add to
    // that list.
    const OpenPanelRequest& panel = dialogs->panels[0];
    EXPECT_EQ(panel.title, "Добавить музыку в Quorvel");
    EXPECT_EQ(panel.prompt, "Добавить");
    EXPECT_TRUE(panel.allowsMultipleSelection);
    EXPECT_TRUE(panel.canChooseFiles);
    EXPECT_TRUE(panel.canChooseDirectories);
    EXPECT_EQ(panel.allowedContentTypes, (std::vector<std::string>{"audio/*", "video/mp4"}));
    EXPECT_FALSE(model.isImporting()) << "a cancelled panel imports nothing";

    // A file and a folder are picked together. The folder's song comes first because the path
    // picked/b.wav sorts before z-a.wav, whatever the order of picking.
    dialogs->nextChoice = std::vector<fs::path>{a, folder};
    model.chooseFiles();
    ASSERT_TRUE(waitFor([&] { return !model.isImporting(); }));
    EXPECT_EQ(titles(*model.selectedPlaylist()), (std::vector<std::string>{"b", "z-a"}));

    model.setSelectedID(std::nullopt);
    dialogs->nextChoice = std::vector<fs::path>{writeSong(source() / "c.wav")};
    model.chooseFiles();
    // Can be checked without waiting, because an import that starts sets the flag before
    // importFiles returns.
    EXPECT_FALSE(model.isImporting()) << "no collection shown: the panel's answer adds nothing";
}

TEST_F(AppModelImport, DeletingTheTargetCollectionStopsTheImportSilently) {
    LibraryState state;
    state.playlists = {playlistWith("Сет", {}), playlistWith("Другой", {})};
    // The other collection is selected, so the import runs into one that is not shown, and songs
    // going to the selected one by mistake would be noticed.
    state.selectedID = state.playlists[1].id;
    writeLibrary(state);
    AppModel& model = startModel();
    const QUuid target = state.playlists[0].id;
    // The name starts with a digit and sorts before the songs, so its failure is already recorded
    // when the collection is deleted.
    std::vector<fs::path> files{writeText(source() / "0-notes.txt")};
    for (int i = 0; i < 20; ++i)
        files.push_back(writeSong(source() / ("song" + std::to_string(10 + i) + ".wav")));

    bool deleted = false;
    // The flag makes sure the deletion is scheduled only once, and the null check covers signals
    // that come after the collection is gone.
    QObject::connect(&model, &AppModel::playlistsChanged, [&] {
        const Playlist* playlist = find(model, target);
        if (!deleted && playlist != nullptr && playlist->tracks.size() == 2) {
            deleted = true;
            // In a later turn, as a click would come.
            QTimer::singleShot(0, &model, [&model, target] { model.deletePlaylist(target); });
        }
    });
    // Twenty songs are on the way and the deletion is scheduled at the second, so the import still
    // has work left when its target disappears.
    importAndWait(model, files, target);
    ASSERT_TRUE(deleted);
    EXPECT_EQ(find(model, target), nullptr);
    EXPECT_FALSE(model.errorMessage()) << "no summary, not even for the failure gathered before";
    ASSERT_EQ(model.playlists().size(), 1u);
    EXPECT_TRUE(model.playlists()[0].tracks.empty()) << "nothing went anywhere else";
}

TEST_F(AppModelImport, AFileThatVanishesBeforeItIsExaminedIsOneFailureLine) {
    AppModel& model = startModel();
    const fs::path folder = source() / "album";
    writeSong(folder / "a.wav");
    writeSong(folder / "b.wav");
    const fs::path c = writeSong(folder / "c.wav");
    // Removed once the first song is in: after the folder was listed, before c is examined.
    QObject::connect(&model, &AppModel::playlistsChanged, [&] { fs::remove(c); });

    importAndWait(model, {folder}, model.selectedID());
    EXPECT_EQ(titles(*model.selectedPlaylist()), (std::vector<std::string>{"a", "b"}));
    // The expected line is made after the removal, so the reader meets the same missing file that
    // the import met. The signal for b calls remove again, which does nothing for a path that no
    // longer exists.
    EXPECT_EQ(model.errorMessage(), "Не добавлено файлов: 1.\n" + readerFailureLine(c));
}

}  // namespace
}  // namespace quorvel
