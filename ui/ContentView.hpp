#pragma once

#include <QString>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <optional>

#include "library/Playlist.hpp"

namespace quorvel {

class AppModel;
class AudioPlayer;
class CollectionTabs;
class DeleteConfirmation;
class ErrorAlert;
class NowPlayingBlock;
class PlaylistTable;
class RenameDialog;
class SearchRow;
class SongArea;
class WindowHeader;

// The content of the main window, one column from top to bottom: the header (pin, settings), the
// now-playing block with the transport, the collection tabs, the search row and the song table
// with its empty state. It also carries the window's dialogs: the alert of the model's error text,
// the rename dialog and the delete confirmation of a collection.
//
// It shows the model and the player and keeps only the dialogs' passing state; every user action
// is one call of a model or player operation. Main thread only.
class ContentView : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize minimumContentSize{440, 360};
    static constexpr double tabWidth = 128;
    static constexpr double tabSpacing = 3;

    // Asks the application to show its settings window.
    using OpenSettings = std::function<void()>;
    // Keeps the hosting window above others while pinned; called with the pinned preference at
    // once and after every change of it. The shell passes its window configuration here.
    using WindowPinning = std::function<void(bool pinned)>;

    ContentView(AppModel& model, AudioPlayer& player, OpenSettings openSettings = {},
                WindowPinning pinning = {}, QWidget* parent = nullptr);
    ~ContentView() override;

    // --- The dialogs' state ----------------------------------------------------------------------
    // The collection the rename dialog or the delete confirmation acts on: the last one the tabs
    // asked about.
    const std::optional<QUuid>& contextCollectionID() const { return contextCollectionID_; }
    const QString& renameText() const { return renameText_; }
    bool renaming() const { return renaming_; }
    bool deleting() const { return deleting_; }
    bool showTempo() const;

    // What the tabs' context menu asks for.
    void requestRename(const Playlist& playlist);
    void requestDelete(const Playlist& playlist);

    WindowHeader* header() const { return header_; }
    NowPlayingBlock* nowPlaying() const { return nowPlaying_; }
    CollectionTabs* tabs() const { return tabs_; }
    SearchRow* searchRow() const { return searchRow_; }
    SongArea* songArea() const { return songArea_; }
    PlaylistTable* table() const { return table_; }
    ErrorAlert* errorAlert() const { return errorAlert_; }
    RenameDialog* renameDialog() const { return renameDialog_; }
    DeleteConfirmation* deleteConfirmation() const { return deleteConfirmation_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showPinned();

    AppModel& model_;
    AudioPlayer& player_;
    WindowPinning pinning_;
    std::optional<bool> pinnedShown_;
    bool shownOnce_ = false;

    QString renameText_;
    bool renaming_ = false;
    bool deleting_ = false;
    std::optional<QUuid> contextCollectionID_;

    WindowHeader* header_;
    NowPlayingBlock* nowPlaying_;
    CollectionTabs* tabs_;
    SearchRow* searchRow_;
    PlaylistTable* table_;
    SongArea* songArea_;
    ErrorAlert* errorAlert_;
    RenameDialog* renameDialog_;
    DeleteConfirmation* deleteConfirmation_;
};

}  // namespace quorvel
