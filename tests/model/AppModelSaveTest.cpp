/*
 * Checks when and how the model's library reaches library.json: at once through saveNow, later
 * through a deferred save that changes arm, or not at all when the write fails. Each test starts a
 * model, changes it, then either blocks in waitForSaves or runs the event loop until the file
 * appears, and compares the file with the model. Deferred saves need a running event loop, so a
 * check made before pumping sees the disk as it was. A write replaces the file, so a changed inode
 * number marks a new write.
 */
#include <unistd.h>

#include <QTimer>
#include <chrono>
#include <cmath>

#include "tests/model/ModelFixture.hpp"

namespace quorvel {
namespace {

using namespace std::chrono_literals;
using testing::makeTrack;
using testing::ModelTest;
using testing::readFile;

using AppModelSave = ModelTest;

// The second collection is empty and is the selected one, so the test also covers an empty track
// list and a selection that is not simply the first entry.
TEST_F(AppModelSave, SaveNowWritesTheWholeLibrary) {
    AppModel& model = startModel();
    model.setPlaylists({playlistWith("Вечер", {makeTrack("a", "b")}), playlistWith("Пусто", {})});
    model.select(model.playlists()[1].id);
    model.saveNow();
    model.waitForSaves();
    const LibraryState written = readLibrary();
    ASSERT_EQ(written.playlists.size(), 2U);
    EXPECT_EQ(written.playlists[0].name, "Вечер");
    EXPECT_EQ(written.playlists[0].tracks, model.playlists()[0].tracks);
    EXPECT_EQ(written.selectedID, model.playlists()[1].id);
    EXPECT_EQ(written.preferences, model.preferences());
    // Nothing but the library is left in the folder (no temporary files).
    EXPECT_EQ(testing::folderEntries(home.libraryFolder()), std::vector<std::string>{"library.json"});
}

// One way to make a write fail, with the step that undoes it. The disk cases ignore the model
// argument and work through variables captured by reference, which must outlive the loop that runs
// the cases.
struct WriteFailure {
    const char* name;
    std::function<void(AppModel&)> breakIt;
    std::function<void(AppModel&)> repair;
};

TEST_F(AppModelSave, AFailedWriteKeepsThePreviousFileByteForByte) {
    std::vector<WriteFailure> cases = {
        {"a number JSON cannot carry",
         [](AppModel& m) {
             // JSON has no way to write NaN, so this failure comes from the data and not from the
             // disk. The repair has to put a finite number back, or the later save would fail
             // again.
             m.updatePlaylists([](std::vector<Playlist>& p) { p[0].tracks[0].duration = std::nan(""); });
         },
         [](AppModel& m) {
             m.updatePlaylists([](std::vector<Playlist>& p) { p[0].tracks[0].duration = 1; });
         }},
    };
    // A disk that fills up part way through the write.
    std::unique_ptr<testing::FileSizeLimit> limit;
    // The limit holds while the object exists, from breakIt to repair. At 100 bytes it is far
    // below what 52 songs need, so the write stops part way.
    cases.push_back({"disk full part way",
                     [&](AppModel&) { limit = std::make_unique<testing::FileSizeLimit>(100); },
                     [&](AppModel&) { limit.reset(); }});
    if (::geteuid() != 0) {
        // Permissions do not stop the superuser, so this case only runs for others.
        cases.push_back(
            {"read-only folder",
             [&](AppModel&) {
                 // Without write permission on the folder, no file can be created in it or renamed
                 // over another, while library.json itself stays readable for the comparison.
                 std::filesystem::permissions(home.libraryFolder(), std::filesystem::perms::owner_write,
                                              std::filesystem::perm_options::remove);
             },
             [&](AppModel&) {
                 std::filesystem::permissions(home.libraryFolder(), std::filesystem::perms::owner_write,
                                              std::filesystem::perm_options::add);
             }});
    }

    for (const WriteFailure& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel& model = startModel();
        model.setPlaylists({playlistWith("A", {makeTrack("first"), makeTrack("second")})});
        model.saveNow();
        model.waitForSaves();
        const std::string before = readFile(home.libraryFile());

        // The state must differ from the saved one, otherwise an unchanged file would prove
        // nothing. The 50 songs added to the first two give the 52 expected after the repair.
        model.updatePlaylists([](std::vector<Playlist>& p) {
            for (int i = 0; i < 50; ++i) p[0].tracks.push_back(makeTrack("more " + std::to_string(i)));
        });
        c.breakIt(model);
        model.saveNow();
        model.waitForSaves();
        // Repairing comes before the assertions because a failed ASSERT leaves the test at once
        // and would leave the folder read-only.
        c.repair(model);

        ASSERT_TRUE(model.errorMessage());
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // the message begins with the prefix.
        EXPECT_EQ(model.errorMessage()->rfind(AppModel::saveFailurePrefix, 0), 0U) << *model.errorMessage();
        EXPECT_EQ(readFile(home.libraryFile()), before);
        EXPECT_EQ(testing::folderEntries(home.libraryFolder()), std::vector<std::string>{"library.json"});

        // Saving stays allowed: the next save after the cause is gone writes everything.
        EXPECT_TRUE(model.allowSaving());
        model.saveNow();
        model.waitForSaves();
        EXPECT_EQ(readLibrary().playlists[0].tracks.size(), 52U);
        // The next case must start with neither this model nor its file. The reference to the
        // model must not be used after this.
        AppModel::resetSharedForTesting();
        std::filesystem::remove_all(home.libraryFolder());
    }
}

TEST_F(AppModelSave, ABurstOfChangesWritesOnceAfterTheLast) {
    using Clock = std::chrono::steady_clock;
    // A machine that stalls the test for the length of the delay lets the save run between two
    // changes; such a burst proves nothing, so it is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        AppModel& model = startModel();
        Clock::time_point last;
        bool stalled = false;
        for (int i = 0; i < 10 && !stalled; ++i) {
            model.renamePlaylist(model.playlists()[0].id, "Имя " + std::to_string(i));
            last = Clock::now();
            pump(20ms);
            // The 250 ms bound stays 50 ms under the 300 ms deferral. Past it the save may already
            // have run, so the file's absence is no longer checked.
            stalled = Clock::now() - last >= 250ms;
            if (!stalled) {
                EXPECT_FALSE(std::filesystem::exists(home.libraryFile())) << i;
            }
        }
        if (stalled) {
            // The model goes first, so that its pending save cannot write the file again after it
            // is removed. Removing a file that does not exist is not an error.
            AppModel::resetSharedForTesting();
            std::filesystem::remove(home.libraryFile());
            continue;
        }
        ASSERT_TRUE(async::runEventLoopUntil([&] { return std::filesystem::exists(home.libraryFile()); }));
        // This shows that each change re-arms the timer. The first and last changes are about 9 x
        // 20 = 180 ms apart, so a timer armed just once would fire some 120 ms after the last.
        EXPECT_GE(Clock::now() - last, 300ms);
        const ino_t written = testing::inodeOf(home.libraryFile());
        EXPECT_EQ(readLibrary().playlists[0].name, "Имя 9");
        // Every write replaces the file with a new one; no second write follows.
        pump(600ms);
        EXPECT_EQ(testing::inodeOf(home.libraryFile()), written);
        return;
    }
    GTEST_SKIP() << "the machine stalled the test in every attempt";
}

TEST_F(AppModelSave, ChangesThatKeepComingStillReachTheDiskEveryFewSeconds) {
    AppModel& model = startModel();
    // The first start's own write of the new library.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return std::filesystem::exists(home.libraryFile()); }));

    // A song every 100 ms, each re-arming the 0.3 s deferral, for as long as the test waits.
    QTimer adder;
    int added = 0;
    QObject::connect(&adder, &QTimer::timeout, [&] {
        model.updatePlaylists([&](std::vector<Playlist>& playlists) {
            playlists[0].tracks.push_back(makeTrack("song " + std::to_string(++added)));
        });
    });
    adder.start(100);

    // Each write replaces the file; a new one is read.
    ino_t seen = testing::inodeOf(home.libraryFile());
    std::vector<std::size_t> writes;
    // Waits for a write holding at least the given number of songs. Smaller writes are recorded
    // and the wait goes on; the inode check avoids parsing the file again on each poll.
    const auto wroteSongs = [&](std::size_t atLeast) {
        return async::runEventLoopUntil(
            [&] {
                const ino_t now = testing::inodeOf(home.libraryFile());
                if (now == seen) return false;
                seen = now;
                writes.push_back(readLibrary().playlists[0].tracks.size());
                return writes.back() >= atLeast;
            },
            std::chrono::seconds(30));
    };
    ASSERT_TRUE(wroteSongs(1)) << "nothing reached the disk while the songs kept coming";
    // Asking for one more song than the last write held, say 31 after 30, keeps a rewrite of the
    // same content from counting. The ASSERT above guarantees that writes is not empty here.
    EXPECT_TRUE(wroteSongs(writes.back() + 1)) << "no second write while the songs kept coming";
}

TEST_F(AppModelSave, APendingSaveDiesWithTheModel) {
    AppModel& model = startModel();
    model.renamePlaylist(model.playlists()[0].id, "Новое");
    AppModel::resetSharedForTesting();
    // Longer than the 300 ms deferral, so a timer that outlived the model would have fired. The
    // missing file also shows that destroying the model does not flush the pending change.
    pump(500ms);
    EXPECT_FALSE(std::filesystem::exists(home.libraryFile()));
}

TEST_F(AppModelSave, SaveNowDoesNotCancelThePendingDeferredSave) {
    AppModel& model = startModel();
    model.renamePlaylist(model.playlists()[0].id, "Новое");
    model.saveNow();
    model.waitForSaves();
    const ino_t now = testing::inodeOf(home.libraryFile());
    ASSERT_NE(now, 0U);
    // A different inode means a second write took place, although saveNow had already stored the
    // same name.
    ASSERT_TRUE(async::runEventLoopUntil([&] { return testing::inodeOf(home.libraryFile()) != now; }));
}

TEST_F(AppModelSave, AutoStopIsSavedAtOnceOtherSettingsSoon) {
    AppModel& model = startModel();
    Preferences preferences = model.preferences();
    preferences.volume = 0.2F;
    preferences.outputDeviceUID = "alsa_output.pci";
    model.setPreferences(preferences);
    EXPECT_FALSE(std::filesystem::exists(home.libraryFile()));
    ASSERT_TRUE(async::runEventLoopUntil([&] { return std::filesystem::exists(home.libraryFile()); }));
    EXPECT_EQ(readLibrary().preferences, preferences);

    preferences.autoStop = true;
    // No event loop is run by the test between this call and the read, unlike for the volume and
    // device above, so the write cannot be left to the deferral.
    model.setPreferences(preferences);
    model.waitForSaves();
    EXPECT_TRUE(readLibrary().preferences.autoStop);
}

TEST_F(AppModelSave, PreferencesAndSelectionSignalOnlyRealChanges) {
    AppModel& model = startModel();
    int preferenceSignals = 0;
    int selectionSignals = 0;
    int anyChange = 0;
    QObject::connect(&model, &AppModel::preferencesChanged, [&] { ++preferenceSignals; });
    QObject::connect(&model, &AppModel::selectedIDChanged, [&] { ++selectionSignals; });
    QObject::connect(&model, &AppModel::changed, [&] { ++anyChange; });
    // Setting a value equal to the current one must emit nothing. The later volume of 1 has to
    // differ from the starting volume for its single signal to appear.
    model.setPreferences(model.preferences());
    model.setSelectedID(model.selectedID());
    EXPECT_EQ(preferenceSignals + selectionSignals + anyChange, 0);
    Preferences louder = model.preferences();
    louder.volume = 1;
    model.setPreferences(louder);
    EXPECT_EQ(preferenceSignals, 1);
    EXPECT_EQ(anyChange, 1);
}

}  // namespace
}  // namespace quorvel
