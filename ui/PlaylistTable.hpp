#pragma once

#include <QPointer>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/Track.hpp"
#include "library/TrackColor.hpp"
#include "library/Uuid.hpp"

class QMenu;
class QMimeData;

namespace quorvel {

class AppModel;
class AudioPlayer;
class PlaylistTableDelegate;
class PlaylistTableModel;
class QuorvelTableView;

// The main window's song table: the rows of the model's visible songs with their number or play
// mark, colour, title, artist and duration. It keeps its selection and the model's in step in both
// directions (the model's is the one that counts), plays on double click and Return, maps a few
// keys to model operations, and has the context menu and the drag and drop of the rows.
//
// It observes the model and the player: every change notice of either schedules one refresh for
// the next turn of the event loop, and the refresh changes only what changed (a 30 Hz position
// tick reloads no row). Views state only; every user action ends in one call of an AppModel
// operation. Main thread only.
class PlaylistTable : public QWidget {
    Q_OBJECT

public:
    // Reveal animation of a row scrolled into view.
    static constexpr int revealDurationMs = 120;
    static constexpr const char* playTitle = "Воспроизвести";
    static constexpr const char* revealTitle = "Показать в папке";
    static constexpr const char* colorTitle = "Цвет песни";
    static constexpr const char* colorsTitle = "Цвет выделенных песен";
    static constexpr const char* removeTitle = "Убрать из коллекции";
    static constexpr const char* removeAllTitle = "Убрать выделенные песни из коллекции";

    // How a colour item of the context menu stands: the context songs all have it, some of them
    // have it, or none has it.
    enum class MenuState { off, on, mixed };

    // The table installs the model's focusPlaylist, which gives it the keyboard focus.
    PlaylistTable(AppModel& model, AudioPlayer& player, QWidget* parent = nullptr);
    ~PlaylistTable() override;

    // The desktop asks for reduced motion: rows are scrolled into view at once, not animated.
    bool reduceMotion() const { return reduceMotion_; }
    void setReduceMotion(bool reduce) { reduceMotion_ = reduce; }

    // Brings the rows, the play mark, the selection and the tool tips in line with the model and the
    // player at once. Runs by itself after their change notices.
    void refresh();

    QuorvelTableView* table() const { return table_; }
    PlaylistTableModel* rows() const { return rows_; }

    // --- Actions ------------------------------------------------------------------------------------
    // The double action: plays the clicked row's song from the shown collection.
    void playClicked(int row);
    // Plays the primary selected song (else the table's selected row) from the shown collection.
    void playSelected();
    // Scrolls the row just into view, at the top edge from above and at the bottom edge from below;
    // animated unless motion is reduced.
    void revealRow(int row);

    // --- Context menu -----------------------------------------------------------------------------
    // The menu for the clicked row, or for the table's selected row when none was clicked; null
    // when neither is a row. Building it fixes the songs and the collection it acts on.
    std::unique_ptr<QMenu> contextMenu(std::optional<int> clickedRow);
    static MenuState menuState(const QAction& colorItem);
    void playContext();
    void revealContext();
    // `tag`: the colour's position in the colour order (0 to 7); any other value is ignored.
    void colorContext(int tag);
    void removeContext();

    // --- Drag and drop ------------------------------------------------------------------------------
    // What a drag of these rows carries: one song token per row, one per line of plain text; null
    // without a shown collection or when a row is not a row of the table.
    std::unique_ptr<QMimeData> dragData(const std::vector<int>& rows) const;
    // Move for song tokens, copy for file URLs, else refused (Qt::IgnoreAction).
    static Qt::DropAction validateDrop(const QMimeData& data);
    // Takes a drop above `row` (the row count: at the end); false when refused.
    bool acceptDrop(const QMimeData& data, int row);
    // The song tokens on dragged data, in order.
    static std::vector<std::string> trackTokens(const QMimeData& data);

private:
    void scheduleRefresh();
    void selectionDidChange();
    std::optional<int> primaryRow(const std::vector<int>& selected) const;
    void keyAction(int key);
    void syncSelection();
    void scrollTo(int y);

    AppModel& model_;
    AudioPlayer& player_;
    QuorvelTableView* table_ = nullptr;
    PlaylistTableModel* rows_ = nullptr;
    PlaylistTableDelegate* delegate_ = nullptr;
    QVariantAnimation scroll_;

    bool refreshPending_ = false;
    // What the notices since the last refresh may have changed.
    bool rowsStale_ = true;
    bool selectionStale_ = true;
    bool statusStale_ = true;
    bool updating_ = false;
    bool reduceMotion_ = false;
    // The model's primary row as last seen, to tell when it must be scrolled into view.
    std::optional<QUuid> primary_;
    std::optional<Track> contextTrack_;
    UuidSet contextIDs_;
    std::optional<QUuid> contextPlaylistID_;
};

}  // namespace quorvel
