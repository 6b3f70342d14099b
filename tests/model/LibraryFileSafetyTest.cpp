/*
 * Runs the model on unusual library files and folders and checks what a start accepts and what a
 * save leaves on disk. Most tests follow one path: prepare the data folder, start the model, edit
 * a collection, call saveNow and then waitForSaves, and read the file back. Saves are written
 * apart from the calling code, so the file may be inspected only after that wait, or after the
 * event loop has shown the result. File kinds, permission bits, links and leftover names are
 * checked as well as the decoded content.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/model/ModelFixture.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::makeTrack;
using testing::ModelTest;
using testing::readFile;

using LibraryFileSafety = ModelTest;

mode_t permissionsOf(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // The mask drops the file type and leaves the nine permission bits. stat follows links, so a
    // linked path gives the bits of its target.
    return info.st_mode & 0777;
}

// Opens `fifo` for writing after a while, so that a reader stuck waiting for a writer gets its end of
// file and the test fails on time instead of hanging.
class FifoWatchdog {
public:
    explicit FifoWatchdog(std::filesystem::path fifo)
        : thread_([this, fifo = std::move(fifo)] {
              // The wait goes in 10 ms steps instead of one long sleep, so the destructor's join
              // returns soon after `done_` is set. Five seconds is the longest a stuck reader is
              // left waiting.
              const auto deadline = std::chrono::steady_clock::now() + 5s;
              while (!done_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
              if (done_) return;
              // Set before the FIFO is opened: once the reader wakes up, the test must already be
              // able to see that it needed help.
              fired_ = true;
              // Without O_NONBLOCK this open would itself wait for a reader if there were none;
              // with it, the call fails at once. Opening and closing without writing is enough to
              // give a waiting reader its end of file.
              const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0) ::close(fd);
          }) {}
    ~FifoWatchdog() {
        // Must come before the join, which would otherwise last until the deadline and make the
        // watchdog fire in a test that passed.
        done_ = true;
        thread_.join();
    }
    // The thread holds `this`, so the object must stay where it was built.
    FifoWatchdog(const FifoWatchdog&) = delete;
    FifoWatchdog& operator=(const FifoWatchdog&) = delete;

    bool fired() const { return fired_; }

private:
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    // Declared last because members are initialized in this order: the thread starts at once and
    // reads both flags.
    std::thread thread_;
};

TEST_F(LibraryFileSafety, AFolderRemovedWhileRunningIsCreatedAgainByTheNextSave) {
    AppModel& model = startModel();
    model.renamePlaylist(model.playlists()[0].id, "Первая");
    model.saveNow();
    model.waitForSaves();
    std::filesystem::remove_all(home.libraryFolder());

    model.renamePlaylist(model.playlists()[0].id, "Вторая");
    model.saveNow();
    model.waitForSaves();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(readLibrary().playlists[0].name, "Вторая");

    // Also when the whole data folder went away, and also for the deferred save.
    std::filesystem::remove_all(home.path());
    model.renamePlaylist(model.playlists()[0].id, "Третья");
    // Nothing calls saveNow here, so the file can appear again only through the deferred save,
    // which needs the event loop to run.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return std::filesystem::exists(home.libraryFile()); }));
    model.waitForSaves();
    EXPECT_EQ(readLibrary().playlists[0].name, "Третья");
    EXPECT_EQ(model.errorMessage(), std::nullopt);
}

TEST_F(LibraryFileSafety, OnlyARegularFileIsReadAsTheLibrary) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
    };
    // Each entry puts something other than a regular file at the library path. A FIFO could block
    // the reader, /dev/zero has no end, and /dev/null would read as an empty file.
    const std::vector<Case> cases = {
        {"FIFO", [](const auto& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"link to a FIFO",
         [](const auto& file) {
             ASSERT_EQ(::mkfifo((file.parent_path() / "pipe").c_str(), 0600), 0);
             std::filesystem::create_symlink(file.parent_path() / "pipe", file);
         }},
        {"link to /dev/zero", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }},
        {"link to /dev/null", [](const auto& file) { std::filesystem::create_symlink("/dev/null", file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDataHome caseHome;
        std::filesystem::create_directories(caseHome.libraryFolder());
        c.make(caseHome.libraryFile());
        // Has to exist before the model starts, since the start is the step that could block on
        // the FIFO.
        const FifoWatchdog watchdog(caseHome.libraryFile());

        AppModel& model = startModel();
        EXPECT_FALSE(watchdog.fired()) << "the start waited for a writer";
        ASSERT_TRUE(model.errorMessage());
        // rfind with position 0 can match only at the beginning, so a result of 0 means the text
        // starts with the prefix.
        EXPECT_EQ(model.errorMessage()->rfind(AppModel::loadFailurePrefix, 0), 0U) << *model.errorMessage();
        EXPECT_NE(model.errorMessage()->find("не обычный файл"), std::string::npos) << *model.errorMessage();
        EXPECT_FALSE(model.allowSaving());
        // Nothing is written in place of it, also not at the end of the run.
        model.saveNow();
        model.waitForSaves();
        // is_symlink looks at the item itself and covers the linked cases; is_fifo covers the
        // plain FIFO. A regular file saved over either would make both false.
        EXPECT_TRUE(std::filesystem::is_symlink(caseHome.libraryFile()) ||
                    std::filesystem::is_fifo(caseHome.libraryFile()));
        // The model goes before `caseHome` does at the end of the round, so it does not outlive
        // the folder it was started on.
        AppModel::resetSharedForTesting();
    }
}

TEST_F(LibraryFileSafety, ASaveKeepsThePermissionBitsOfTheFile) {
    LibraryState state;
    state.playlists.push_back(playlistWith("A", {makeTrack("a")}));
    writeLibrary(state);
    // 0664 is the telling case: a common umask of 022 would turn a newly created file into 0644,
    // so the save has to restore the bits explicitly.
    for (const mode_t mode : {0600, 0640, 0664}) {
        std::filesystem::permissions(home.libraryFile(), static_cast<std::filesystem::perms>(mode));
        AppModel& model = startModel();
        // The mode is printed in decimal, so 0600 gives "B384". A new name in each round proves
        // that the file was really written; an untouched file would keep its bits too.
        model.renamePlaylist(model.playlists()[0].id, "B" + std::to_string(mode));
        model.saveNow();
        model.waitForSaves();
        EXPECT_EQ(readLibrary().playlists[0].name, "B" + std::to_string(mode));
        EXPECT_EQ(permissionsOf(home.libraryFile()), mode);
    }
}

TEST_F(LibraryFileSafety, ALinkedLibraryIsReplacedAtItsTargetAndStaysALink) {
    // The library kept in another folder (a synced one, say) through a link, itself reached through a
    // second link.
    const std::filesystem::path elsewhere = home.path() / "Синхронизация";
    std::filesystem::create_directories(elsewhere);
    LibraryState state;
    state.playlists.push_back(playlistWith("A", {makeTrack("a")}));
    testing::writeFile(elsewhere / "real.json", LibraryCodec::encode(state));
    std::filesystem::permissions(elsewhere / "real.json", std::filesystem::perms(0600));
    std::filesystem::create_symlink(elsewhere / "real.json", elsewhere / "alias.json");
    std::filesystem::create_directories(home.libraryFolder());
    // A relative target is resolved from the folder that holds the link, so ".." here is the data
    // folder that contains `elsewhere`.
    std::filesystem::create_symlink("../Синхронизация/alias.json", home.libraryFile());

    AppModel& model = startModel();
    ASSERT_EQ(model.errorMessage(), std::nullopt);
    model.renamePlaylist(model.playlists()[0].id, "Через ссылку");
    model.saveNow();
    model.waitForSaves();
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    EXPECT_TRUE(std::filesystem::is_symlink(home.libraryFile()));
    // read_symlink gives the stored text without resolving it, so this also fails if a save
    // recreates the link with an absolute path.
    EXPECT_EQ(std::filesystem::read_symlink(home.libraryFile()), "../Синхронизация/alias.json");
    EXPECT_TRUE(std::filesystem::is_symlink(elsewhere / "alias.json"));
    EXPECT_EQ(LibraryCodec::decode(readFile(elsewhere / "real.json")).playlists[0].name, "Через ссылку");
    EXPECT_EQ(permissionsOf(elsewhere / "real.json"), 0600);
    // Both folders are listed because a temporary copy could be left beside the link or beside the
    // real file.
    EXPECT_EQ(testing::folderEntries(elsewhere), (std::vector<std::string>{"alias.json", "real.json"}));
    EXPECT_EQ(testing::folderEntries(home.libraryFolder()), std::vector<std::string>{"library.json"});
}

TEST_F(LibraryFileSafety, LeftoversOfAKilledSaveAreRemovedAtTheNextStart) {
    LibraryState state;
    state.playlists.push_back(playlistWith("A", {makeTrack("a")}));
    writeLibrary(state);
    const std::filesystem::path folder = home.libraryFolder();
    // What a save killed part way leaves: a temporary copy beside the library (or its backup).
    testing::writeFile(folder / ".library.json.quorvel-Ab3xY9", "partial");
    // Both removed names are a known file name with a leading dot, then ".quorvel-" and exactly
    // six characters.
    testing::writeFile(folder / ".library-before-filenames-v1.json.quorvel-000000", "partial");
    // Everything else stays: other names, other kinds of items, links.
    const std::vector<std::string> kept = {".library.json-Ab3xY9", ".library.json.quorvel-Ab3xY",
                                           ".library.json.quorvel-Ab3xY9.bak", ".other.json.quorvel-Ab3xY9",
                                           "notes.txt"};
    // Each name misses the pattern in one way: no ".quorvel-" part, five characters instead of
    // six, an extra ending, another base name, or an ordinary name.
    for (const std::string& name : kept) testing::writeFile(folder / name, "user's");
    // "folder" and "link00" also have six characters, so these two names do match. They stay
    // because one is a directory and the other a link, not regular files.
    std::filesystem::create_directories(folder / ".library.json.quorvel-folder");
    std::filesystem::create_symlink(folder / "notes.txt", folder / ".library.json.quorvel-link00");

    AppModel& model = startModel();
    EXPECT_EQ(model.errorMessage(), std::nullopt);
    std::vector<std::string> expected = kept;
    expected.push_back(".library.json.quorvel-folder");
    expected.push_back(".library.json.quorvel-link00");
    expected.push_back("library.json");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testing::folderEntries(folder), expected);
}

TEST_F(LibraryFileSafety, SavesAreWrittenInOrderAndTheLastStateAlwaysWins) {
    AppModel& model = startModel();
    model.setPlaylists({playlistWith("A", {makeTrack("a")})});
    // No wait between the rounds lets saves pile up behind the writer. Skipping some in between
    // would pass, but "Имя 199" must be what remains.
    for (int i = 0; i < 200; ++i) {
        model.renamePlaylist(model.playlists()[0].id, "Имя " + std::to_string(i));
        model.saveNow();
    }
    model.waitForSaves();
    EXPECT_EQ(readLibrary().playlists[0].name, "Имя 199");
    EXPECT_EQ(testing::folderEntries(home.libraryFolder()), std::vector<std::string>{"library.json"});
}

TEST_F(LibraryFileSafety, EditsWhileASaveIsOnItsWayDoNotReachThatSave) {
    AppModel& model = startModel();
    std::vector<Track> many;
    // A large collection makes encoding take longer, so the edit below is more likely to overlap
    // with it.
    for (int i = 0; i < 5000; ++i) many.push_back(makeTrack("song " + std::to_string(i)));
    model.setPlaylists({playlistWith("A", many)});
    model.saveNow();
    // The writer may be encoding the collections right now: this edit must work on its own copy.
    model.updatePlaylists([](std::vector<Playlist>& playlists) {
        playlists[0].tracks.clear();
        playlists[0].name = "После";
    });
    EXPECT_TRUE(model.playlists()[0].tracks.empty());
    model.waitForSaves();
    const LibraryState first = readLibrary();
    // The save was requested before the edit, so it must hold the old name and all 5000 songs even
    // though the model already shows an empty collection.
    EXPECT_EQ(first.playlists[0].name, "A");
    EXPECT_EQ(first.playlists[0].tracks.size(), 5000U);
    model.saveNow();
    model.waitForSaves();
    EXPECT_EQ(readLibrary().playlists[0].name, "После");
}

TEST_F(LibraryFileSafety, AFailedSaveBecomesTheErrorTextOnTheMainThread) {
    AppModel& model = startModel();
    model.saveNow();
    model.waitForSaves();
    // A folder in place of the library file: the rename cannot replace it.
    std::filesystem::remove(home.libraryFile());
    // The inner folder keeps the library path a non-empty directory, which a file cannot be
    // renamed over.
    std::filesystem::create_directories(home.libraryFile() / "inside");
    model.saveNow();
    // Reported through the event loop without anyone waiting for the writer.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return model.errorMessage().has_value(); }));
    EXPECT_EQ(model.errorMessage()->rfind(AppModel::saveFailurePrefix, 0), 0U) << *model.errorMessage();
    // Unlike a failed load, a failed save leaves saving on, so later saves may be tried.
    EXPECT_TRUE(model.allowSaving());
}

}  // namespace
}  // namespace quorvel
