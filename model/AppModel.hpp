#pragma once

#include <QObject>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/LibraryState.hpp"
#include "library/Playlist.hpp"
#include "library/Preferences.hpp"
#include "library/SharedPlaylists.hpp"
#include "library/TrackColor.hpp"
#include "library/TrackRows.hpp"
#include "library/TrackSearchIndex.hpp"
#include "library/Uuid.hpp"
#include "model/DropItem.hpp"
#include "model/ModelDialogs.hpp"
#include "platform/async/Task.hpp"
#include "platform/desktop/MprisService.hpp"
#include "playback/outputs/AudioOutputs.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "preparation/queue/AnalysisQueue.hpp"

namespace quorvel {

class LibraryStorageWriter;

// The one application model: the library of collections, the preferences, the selection and the
// search, and the library file. Lives on the main thread for the whole run; every view observes it
// and every user action ends in one of its operations. Each published property has its own
// change signal, sent after the value changed; `changed()` follows every one of them and also
// carries the change notices the model forwards from its engines.
//
// The operations are split by concern over several files: AppModelStartup.cpp (creation, load,
// check and repair, titles), AppModelPersistence.cpp (saving), AppModelState.cpp (the published
// properties), AppModelSelection.cpp, AppModelEditing.cpp, AppModelPlayback.cpp (which song plays),
// AppModelMediaKeys.cpp (media keys and now-playing), AppModelEngines.cpp (the place where the
// player, the analysis queue and the output list are created and connected), AppModelImport.cpp
// (files and folders brought in), AppModelDrops.cpp (drag tokens and drops) and
// AppModelRemoval.cpp (songs and collections taken out).
class AppModel : public QObject {
    Q_OBJECT

public:
    // Name of the collection created when the library has none.
    static constexpr const char* defaultPlaylistName = "Моя музыка";
    static constexpr const char* newPlaylistName = "Новая коллекция";
    static constexpr const char* loadFailurePrefix =
        "Не удалось прочитать коллекцию. Исходный файл сохранён; запись изменений отключена. ";
    static constexpr const char* checkFailureMessage = "Формат коллекции не поддерживается этой версией.";
    static constexpr const char* saveFailurePrefix = "Не удалось сохранить коллекцию: ";
    static constexpr const char* backupFailurePrefix =
        "Не удалось сохранить резервную копию названий. Коллекции оставлены без изменений. ";
    static constexpr const char* libraryFileName = "library.json";
    static constexpr const char* backupFileName = "library-before-filenames-v1.json";
    static constexpr const char* openPanelTitle = "Добавить музыку в Quorvel";
    static constexpr const char* openPanelPrompt = "Добавить";
    static constexpr const char* importFailurePrefix = "Не добавлено файлов: ";
    // At most this many failure lines follow the count in an import's summary.
    static constexpr std::size_t importFailureLines = 4;

    // The long-lived engines the model owns for its whole life. The composition root may create
    // them and hand them on; whatever it leaves empty the model creates itself, in this order.
    struct Engines {
        std::unique_ptr<AudioPlayer> player;
        std::unique_ptr<AnalysisQueue> analyses;
        std::unique_ptr<AudioOutputs> outputs;
        // The desktop's media keys and now-playing information.
        std::unique_ptr<MprisService> mediaKeys;
    };

    // Main thread. The model, created on first use (which loads the library) and never released.
    static AppModel& shared();
    // Main thread, before the first shared(): creates the model with these engines. Throws
    // std::logic_error when the model exists already.
    static AppModel& createShared(Engines engines);
    // Tests only: destroys the shared model so that the next shared() creates a fresh one, reading
    // the library folder of the environment as it is then. Drops a pending deferred save.
    static void resetSharedForTesting();

    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // Set by the song table to make itself the keyboard focus; called by the collection tabs.
    std::function<void()> focusPlaylist;

    // --- Engines ---------------------------------------------------------------------------------
    // The views observe the player and call its transport, tempo and instrumental operations.
    AudioPlayer& player() { return *player_; }
    AnalysisQueue& analyses() { return *analyses_; }
    // The settings window lists the devices and asks for a refresh.
    AudioOutputs& outputs() { return *outputs_; }
    // The shell supplies raise and quit here once it has windows.
    MprisService& mediaKeys() { return *mediaKeys_; }

    // --- Published state -------------------------------------------------------------------------
    // Valid until the collections change.
    const std::vector<Playlist>& playlists() const { return playlists_.get(); }
    // Replaces all collections, publishes them and schedules the deferred save.
    void setPlaylists(std::vector<Playlist> playlists);
    // Edits the collections in place, then publishes them and schedules the deferred save.
    void updatePlaylists(const std::function<void(std::vector<Playlist>&)>& edit);

    const std::optional<QUuid>& selectedID() const { return selectedID_; }
    void setSelectedID(std::optional<QUuid> id);

    const Preferences& preferences() const { return preferences_; }
    // A real change runs the preferences change handler with the previous value.
    void setPreferences(Preferences preferences);

    const std::optional<Track>& currentTrack() const { return currentTrack_; }
    void setCurrentTrack(std::optional<Track> track);

    const std::optional<QUuid>& playbackPlaylistID() const { return playbackPlaylistID_; }
    void setPlaybackPlaylistID(std::optional<QUuid> id);

    const std::vector<float>& waveform() const { return waveform_; }
    void setWaveform(std::vector<float> envelope);
    const std::vector<float>& waveformPeaks() const { return waveformPeaks_; }
    void setWaveformPeaks(std::vector<float> envelope);

    bool isImporting() const { return isImporting_; }
    void setIsImporting(bool importing);

    // The one error text for the user; the main window shows it and clears it.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> message);

    // UTF-8 filter text of visibleTracks().
    const std::string& search() const { return search_; }
    void setSearch(std::string text);

    // The primary selected song of the shown collection; a change runs primeSelection().
    const std::optional<QUuid>& selectedTrackID() const { return selectedTrackID_; }
    void setSelectedTrackID(std::optional<QUuid> id);
    const UuidSet& selectedTrackIDs() const { return selectedTrackIDs_; }
    void setSelectedTrackIDs(UuidSet ids);

    // False for the rest of the run once the library failed to load.
    bool allowSaving() const { return allowSaving_; }
    // The library file.
    const std::filesystem::path& stateURL() const { return stateURL_; }

    // --- Derived values ---------------------------------------------------------------------------
    // The collection shown, or null. Valid until the collections change.
    const Playlist* selectedPlaylist() const;
    // The rows of the song table: the shown collection's songs in stored order whose
    // title + " " + artist contains the search text, ignoring case (Cyrillic included). Read in
    // place: valid until the collections change (copies() keeps them longer).
    TrackRows visibleTracks() const;

    // --- Saving ------------------------------------------------------------------------------------
    // Writes the library 0.3 s after the last of a burst of calls, and while calls keep coming, at
    // the latest longestSaveDeferral after the first change not yet saved.
    void saveSoon();
    static constexpr std::chrono::seconds longestSaveDeferral{2};
    // Saves the library as it is now: the state is taken at once and written atomically on the
    // library writer's thread; a failure becomes errorMessage. Nothing in a run whose load failed.
    void saveNow();
    // Returns once every save made so far is on disk (or has failed and set errorMessage). Waits
    // on the disk, so only for the exit and before an update installs.
    void waitForSaves();

    // --- Selection -----------------------------------------------------------------------------------
    void select(const QUuid& playlistID);
    void setSelection(const UuidSet& ids, std::optional<QUuid> primary);
    // Wraps around in both directions.
    void selectAdjacentCollection(int offset);

    // --- Editing -------------------------------------------------------------------------------------
    void addPlaylist();
    // Acts only on a permutation of the collection ids.
    void reorderCollections(const std::vector<QUuid>& ids);
    // The name is trimmed; an empty result changes nothing.
    void renamePlaylist(const QUuid& playlistID, const std::string& name);
    void colorTracks(const UuidSet& trackIDs, const QUuid& playlistID, TrackColor color);

    // --- Playback --------------------------------------------------------------------------------------
    // Starts that song of that collection: the queue makes it current first, the player opens its
    // file, the model names it, then it plays. A song or collection that does not exist changes
    // nothing; a file that cannot be opened clears playback and sets errorMessage.
    void play(const Track& track, const QUuid& playlistID);
    // Pauses, resumes, or starts the selected song (the shown collection's first when none is).
    void togglePlay();
    // The next song of the playing collection under repeat, shuffle and (at a natural end)
    // auto-stop; nothing when none follows.
    void next(bool naturalEnd);
    // Back to the start after 3 s or on the first song, else the song before.
    void previous();
    // Forgets the current song: nothing is current in the queue or loaded in the player.
    void clearPlayback();

    // --- Dialogs ----------------------------------------------------------------------------------------
    // The windows supply the open panel and the removal alert. Until then chooseFiles() shows
    // nothing and the playing song is never removed (there is no one to ask).
    void setDialogs(std::unique_ptr<ModelDialogs> dialogs);

    // --- Import ----------------------------------------------------------------------------------------
    // Shows the open panel, unless an import runs, and imports what it gives into the shown
    // collection.
    void chooseFiles();
    // Starts importing the files, and the audio files inside the folders, into that collection before
    // that song (none, or a song not there: at the end), and returns. Songs appear one by one;
    // files that could not be added are summed up in errorMessage at the end. Dropped without a word
    // when no collection is given or an import already runs; a deleted collection stops the import
    // silently.
    void importFiles(std::vector<std::filesystem::path> urls, std::optional<QUuid> playlistID,
                     std::optional<QUuid> before);

    // --- Drag and drop ----------------------------------------------------------------------------------
    // Track tokens move their songs (those of the first token's collection) before `before` in the
    // collection dropped on, within it or from another collection, and write the library at once;
    // a collection token puts its collection in front of the one dropped on.
    void acceptTokens(const std::vector<std::string>& tokens, const QUuid& playlistID,
                      std::optional<QUuid> before);
    // A drop on a collection tab or the main window. File URLs (which win over text) go to the
    // import, strings to acceptTokens(), once loaded. False when refused: a file drop while an
    // import runs, or a drop with neither.
    bool receiveDrop(std::vector<DropItem> items, const QUuid& playlistID, std::optional<QUuid> before);

    // --- Removal -----------------------------------------------------------------------------------------
    // The selected songs of the shown collection.
    void removeSelectedTracks();
    // Takes these songs out of the collection. While the song playing from it is among them the
    // user is asked first, and the removal is repeated with that song approved when confirmed.
    void removeTracks(const UuidSet& ids, const QUuid& playlistID,
                      std::optional<QUuid> approvedTrackID = std::nullopt);
    // Deletes the collection, asking first while its song plays; the last one is replaced by an
    // empty "Моя музыка".
    void deletePlaylist(const QUuid& playlistID, std::optional<QUuid> approvedTrackID = std::nullopt);
    // The removal alert is up; every removal and deletion is dropped meanwhile.
    bool deletionPromptOpen() const { return deletionPromptOpen_; }

    // --- Preparation of the current song ---------------------------------------------------------
    // The status line of the current song's preparation for the settings window.
    std::string preparationStatus() const;
    // Prepares the current song again after its preparation failed.
    void retryPreparation();
    // The current song's instrumental is made slower than the song plays (a busy machine), or its
    // next piece is expected after the player would have to hand back to the full song. Changes
    // with the play position as well as with the model's change notices.
    bool instrumentalBehind() const;

signals:
    void changed();
    void playlistsChanged();
    void selectedIDChanged();
    void preferencesChanged();
    void currentTrackChanged();
    void playbackPlaylistIDChanged();
    void waveformChanged();
    void waveformPeaksChanged();
    void isImportingChanged();
    void errorMessageChanged();
    void searchChanged();
    void selectedTrackIDChanged();
    void selectedTrackIDsChanged();

private:
    explicit AppModel(Engines engines);

    // Start-up (AppModelStartup.cpp).
    void loadLibrary();
    void checkLibrary(const LibraryState& state) const;
    void repairLibrary();
    void restoreFilenameTitles();

    // Runs after every change of the preferences, with the previous value.
    void preferencesDidChange(const Preferences& previous);

    // The deferred save's body (AppModelPersistence.cpp).
    async::Task<void> saveAfterDelay(std::chrono::milliseconds delay);

    // The engines (AppModelEngines.cpp): the player, the analysis queue and the output list, their
    // callbacks and subscriptions. Until they exist these steps do nothing.
    void createEngines(Engines engines);
    void connectEngines();
    void applyPreferencesToEngines(const Preferences& previous);
    void updateOutput();
    void primeSelection();
    // A song whose file told no length at import takes it from its decoded copy's record.
    void takeDurationFromRecord(const QUuid& id, const PreparedTrack& record);
    // The player's playing state, repeated values dropped, becomes the queue's `enabled`.
    void mirrorPlayingState();

    // A start that failed because the song's file is not playable: playback is cleared and the
    // error shown under the stage of a start of `title`.
    void failStart(const std::string& title, const std::exception_ptr& error);
    // Where a step through the playing collection (the ids of its songs in order) leads from the
    // song `current`, standing at `position`: nowhere, back to the start of that song, or to a
    // song (started afresh, even when it is that song again). next() and previous() take them.
    struct SongStep {
        enum class Kind { none, restart, song };
        Kind kind = Kind::none;
        QUuid id;
    };
    SongStep nextStep(const std::vector<QUuid>& ids, const std::optional<QUuid>& current,
                      bool naturalEnd) const;
    static SongStep previousStep(const std::vector<QUuid>& ids, const std::optional<QUuid>& current,
                                 double position);

    // Media keys and now-playing (AppModelMediaKeys.cpp).
    void configureMediaKeys();
    void updateNowPlaying();
    // Publishes the now-playing information once the current change is done.
    void updateNowPlayingSoon();
    // Volume, repeat and shuffle as the desktop shows them.
    void publishPlayerSettings();
    // Pausing keeps the position.
    void pause();
    // The media keys' Next and Previous. Song changes asked for faster than the main thread gets
    // to them are taken together: each from where the one before it led, and only the song they
    // end on is started.
    enum class MediaStep { next, previous };
    void askSongStep(MediaStep step);
    // Another media command came: later steps are taken after it.
    void closeSongSteps();
    // Takes the steps asked together (AppModelPlayback.cpp).
    void takeSongSteps(const std::vector<MediaStep>& steps);

    void publish(void (AppModel::*signal)());

    // The import task (AppModelImport.cpp).
    async::Task<void> runImport(std::vector<std::filesystem::path> urls, QUuid playlistID,
                                std::optional<QUuid> before);
    // The tasks of a taken drop (AppModelDrops.cpp).
    async::Task<void> importDroppedFiles(std::vector<DropItem> items, QUuid playlistID,
                                         std::optional<QUuid> before);
    async::Task<void> acceptDroppedStrings(std::vector<DropItem> items, QUuid playlistID,
                                           std::optional<QUuid> before);
    // Whether a removal must stop here because the user is being asked (AppModelRemoval.cpp).
    // `trackIDs` none means the whole collection; `retry` repeats the removal with the approved song.
    bool confirmRemovalIfNeeded(const QUuid& from, const std::optional<UuidSet>& trackIDs,
                                std::optional<QUuid> approvedTrackID,
                                std::function<void(const QUuid&)> retry);

    std::unique_ptr<AudioPlayer> player_;
    std::unique_ptr<AnalysisQueue> analyses_;
    std::unique_ptr<AudioOutputs> outputs_;
    std::unique_ptr<MprisService> mediaKeys_;
    std::unique_ptr<ModelDialogs> dialogs_;
    SharedPlaylists playlists_;
    // Raised by every change of the collections; dates the search texts below.
    std::uint64_t playlistsVersion_ = 0;
    std::optional<QUuid> selectedID_;
    Preferences preferences_;
    std::optional<Track> currentTrack_;
    std::optional<QUuid> playbackPlaylistID_;
    std::vector<float> waveform_;
    std::vector<float> waveformPeaks_;
    bool isImporting_ = false;
    std::optional<std::string> errorMessage_;
    std::string search_;
    std::optional<QUuid> selectedTrackID_;
    UuidSet selectedTrackIDs_;
    // Per collection, for the run only: its primary row and its selected rows when last left.
    std::unordered_map<QUuid, QUuid> rememberedSelection_;
    std::unordered_map<QUuid, UuidSet> rememberedGroups_;
    async::TaskHandle saveTask_;
    // When the oldest change not yet saved was made; none when everything is saved.
    std::optional<std::chrono::steady_clock::time_point> unsavedSince_;
    // The 1 s now-playing refresh.
    QTimer mediaTimer_;
    bool nowPlayingPending_ = false;
    // The media keys' song steps asked for since the last command, not yet taken.
    std::shared_ptr<std::vector<MediaStep>> openSongSteps_;
    // The last playing state handed to the queue.
    std::optional<bool> mirroredPlayingState_;
    bool deletionPromptOpen_ = false;
    bool allowSaving_ = true;
    std::filesystem::path stateURL_;
    std::unique_ptr<LibraryStorageWriter> writer_;
    // The shown collection's search texts, made by the first search after a change.
    struct SearchTexts {
        std::uint64_t version = 0;
        QUuid playlistID;
        TrackSearchIndex index;
    };
    mutable std::optional<SearchTexts> searchTexts_;
};

}  // namespace quorvel
