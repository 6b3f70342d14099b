/*
 * Keeps a table of songs in step with the model and the player. Their signals mark what is stale
 * and queue one refresh(), which updates the rows, the play mark, the selection and the tool tips
 * in that order, because the later steps look songs up in the updated rows. In the other
 * direction, a selection made in the table goes to the model through selectionDidChange(), which
 * stays quiet while refresh() itself is changing the table. Keys and double clicks act on the
 * model.
 */
#include "ui/PlaylistTable.hpp"

#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "playback/player/AudioPlayer.hpp"
#include "ui/PlaylistTableDelegate.hpp"
#include "ui/PlaylistTableModel.hpp"
#include "ui/QuorvelTableView.hpp"

// The song table's construction, its refresh from the model and the player, the selection in both
// directions, its keys and playing from it. The context menu is in PlaylistTableMenu.cpp, drag and
// drop in PlaylistTableDrops.cpp.

namespace quorvel {
namespace {

// Contiguous runs of ascending rows, as one selection.
QItemSelection selectionOf(const QAbstractItemModel& rows, const std::vector<int>& ascending) {
    // Rows 1, 2, 3, 7 give two ranges, 1 to 3 and 7 to 7. The rows must be sorted and free of
    // duplicates, since a run grows only while the next row is exactly one higher.
    QItemSelection selection;
    std::size_t start = 0;
    while (start < ascending.size()) {
        std::size_t end = start;
        while (end + 1 < ascending.size() && ascending[end + 1] == ascending[end] + 1) ++end;
        selection.select(rows.index(ascending[start], 0), rows.index(ascending[end], 0));
        start = end + 1;
    }
    return selection;
}

}  // namespace

PlaylistTable::PlaylistTable(AppModel& model, AudioPlayer& player, QWidget* parent)
    : QWidget(parent), model_(model), player_(player) {
    QUORVEL_ASSERT_MAIN_THREAD();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    table_ = new QuorvelTableView(this);
    column->addWidget(table_);
    setFocusProxy(table_);

    rows_ = new PlaylistTableModel(this);
    delegate_ = new PlaylistTableDelegate(this);
    table_->setModel(rows_);
    table_->setItemDelegate(delegate_);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &PlaylistTable::selectionDidChange);

    // The view lives inside this widget, so its callbacks never outlive it.
    table_->keyAction = [this](int key) { keyAction(key); };
    table_->doubleAction = [this](int row) { playClicked(row); };
    table_->dragWriter = [this](const std::vector<int>& rows) { return dragData(rows); };
    table_->dropValidator = &PlaylistTable::validateDrop;
    table_->dropAcceptor = [this](const QMimeData& data, int row) { return acceptDrop(data, row); };
    table_->menuBuilder = [this](std::optional<int> clickedRow) { return contextMenu(clickedRow); };

    // The status is looked up when a tip is asked for, so the rows hold no copy of it; a song
    // without a status gets an empty tip.
    rows_->setToolTipSource([this](const QUuid& id) {
        const auto& status = model_.analyses().status();
        const auto text = status.find(id);
        return text == status.end() ? QString() : QString::fromStdString(text->second);
    });

    // The model keeps this callback and may outlive the table; the guarded pointer then turns null
    // and the call does nothing.
    model_.focusPlaylist = [table = QPointer<QuorvelTableView>(table_)] {
        if (table) table->setFocus(Qt::OtherFocusReason);
    };

    scroll_.setDuration(revealDurationMs);
    scroll_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&scroll_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { table_->verticalScrollBar()->setValue(value.toInt()); });

    // The flags tell refresh() which costly parts to redo. They add up until it runs, so one
    // refresh can serve several kinds of change.
    const auto rowsChanged = [this] {
        rowsStale_ = true;
        scheduleRefresh();
    };
    const auto selectionChanged = [this] {
        selectionStale_ = true;
        scheduleRefresh();
    };
    connect(&model_, &AppModel::playlistsChanged, this, rowsChanged);
    connect(&model_, &AppModel::selectedIDChanged, this, rowsChanged);
    connect(&model_, &AppModel::searchChanged, this, rowsChanged);
    connect(&model_, &AppModel::selectedTrackIDsChanged, this, selectionChanged);
    connect(&model_, &AppModel::selectedTrackIDChanged, this, selectionChanged);
    connect(&model_.analyses(), &AnalysisQueue::statusChanged, this, [this] {
        statusStale_ = true;
        scheduleRefresh();
    });
    // These three set no flag: the refresh they queue still compares the play mark and the primary
    // song, but doesn't go through the rows again. That keeps frequent position updates cheap.
    connect(&model_, &AppModel::changed, this, &PlaylistTable::scheduleRefresh);
    connect(&player_, &AudioPlayer::isPlayingChanged, this, &PlaylistTable::scheduleRefresh);
    connect(&player_, &AudioPlayer::positionChanged, this, &PlaylistTable::scheduleRefresh);

    refresh();
}

PlaylistTable::~PlaylistTable() = default;

void PlaylistTable::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    // Queued, so a burst of signals within one turn of the event loop ends in a single refresh
    // after the last of them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct refresh() in the meantime has cleared the flag, and this call has nothing
            // left to do.
            if (refreshPending_) refresh();
        },
        Qt::QueuedConnection);
}

// --- Refresh -------------------------------------------------------------------------------------

void PlaylistTable::refresh() {
    QUORVEL_ASSERT_MAIN_THREAD();
    refreshPending_ = false;

    // The play mark shows only while the collection the song plays from is shown.
    std::optional<QUuid> mark;
    if (model_.currentTrack() && model_.playbackPlaylistID() == model_.selectedID())
        mark = model_.currentTrack()->id;
    const bool isPlaying = player_.isPlaying();
    const std::optional<QUuid> oldMark = rows_->playing();
    const bool markChanged = mark != oldMark || isPlaying != rows_->isPlaying();

    // Changes to the rows and the selection below make the table report a new selection; while
    // this is set, selectionDidChange() doesn't send it back to the model.
    updating_ = true;
    bool reloadedAll = false;
    std::vector<int> changed;
    if (rowsStale_) {
        rowsStale_ = false;
        // Without a search the rows are the shown collection's songs: they are compared where they
        // are, and only what changed is copied.
        const Playlist* shown = model_.selectedPlaylist();
        std::vector<Track> filtered;
        if (shown == nullptr || !model_.search().empty()) filtered = model_.visibleTracks().copies();
        const std::vector<Track>& fresh =
            shown != nullptr && model_.search().empty() ? shown->tracks : filtered;
        const std::vector<Track>& old = rows_->tracks();
        // The same songs in the same order need only their changed rows replaced, which leaves the
        // selection and the scroll position alone. An added, removed or moved song takes the full
        // replacement instead.
        const bool sameOrder = fresh.size() == old.size() &&
                               std::equal(fresh.begin(), fresh.end(), old.begin(),
                                          [](const Track& a, const Track& b) { return a.id == b.id; });
        if (sameOrder) {
            for (std::size_t row = 0; row < fresh.size(); ++row) {
                if (fresh[row] == old[row]) continue;
                rows_->setTrack(static_cast<int>(row), fresh[row]);
                changed.push_back(static_cast<int>(row));
            }
        } else {
            // Only the local filtered list may be moved from; otherwise the reference leads to the
            // collection's own songs, which must be copied.
            if (&fresh == &filtered) {
                rows_->replace(std::move(filtered), mark, isPlaying);
            } else {
                rows_->replace(fresh, mark, isPlaying);
            }
            reloadedAll = true;
        }
    }
    if (!reloadedAll) {
        if (markChanged) {
            rows_->setMark(mark, isPlaying);
            // The row that loses the mark and the row that gains it both need redrawing. On a
            // pause the two are the same song, so its row is added twice.
            for (const auto& id : {oldMark, mark}) {
                if (!id) continue;
                if (const auto row = rows_->row(*id)) changed.push_back(*row);
            }
        }
        // Turns, for example, 4, 4, 2 into 2, 4, so a row that changed for two reasons is reloaded
        // once.
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        rows_->reload(changed);
    }

    // Replacing all rows loses the table's selection even if the model's is unchanged, so it is
    // restored in that case too.
    if (reloadedAll || selectionStale_) {
        selectionStale_ = false;
        syncSelection();
    }
    const std::optional<QUuid>& primary = model_.selectedTrackID();
    // Revealed only when the primary song changes; otherwise each position update would pull the
    // table back while the user scrolls elsewhere.
    if (primary != primary_ && primary) {
        if (const auto row = rows_->row(*primary)) revealRow(*row);
    }
    // Remembered even when it is empty or has no row, so clearing the primary song and choosing it
    // again reveals it again.
    primary_ = primary;

    // Tool tips: only the rows on screen, whose tips may be showing.
    if (statusStale_ && rows_->rowCount() > 0) {
        statusStale_ = false;
        const QModelIndex top = table_->indexAt(QPoint(1, 0));
        const QModelIndex bottom = table_->indexAt(QPoint(1, table_->viewport()->height() - 1));
        // An invalid index means there is no row at that edge. With 10 rows that end above the
        // bottom of the viewport, the range runs to row 9.
        rows_->refreshToolTips(top.isValid() ? top.row() : 0,
                               bottom.isValid() ? bottom.row() : rows_->rowCount() - 1);
    }
    updating_ = false;
}

void PlaylistTable::syncSelection() {
    std::vector<int> wanted;
    wanted.reserve(model_.selectedTrackIDs().size());
    // A selected song that the search hides has no row and is skipped here; the model's selection
    // is not touched.
    for (const QUuid& id : model_.selectedTrackIDs()) {
        if (const auto row = rows_->row(id)) wanted.push_back(*row);
    }
    std::sort(wanted.begin(), wanted.end());
    // After a selection made in the table the rows already agree, so the round trip through the
    // model ends here.
    if (wanted == table_->selectedRows()) return;
    QItemSelectionModel& selection = *table_->selectionModel();
    // The standard view would scroll to a new current row at once; the reveal does it instead.
    const bool autoScroll = table_->hasAutoScroll();
    table_->setAutoScroll(false);
    const std::optional<QUuid>& primary = model_.selectedTrackID();
    const auto primaryRow = primary ? rows_->row(*primary) : std::nullopt;
    // NoUpdate moves the current row without selecting it; the next call then replaces the whole
    // selection at once.
    if (primaryRow) selection.setCurrentIndex(rows_->index(*primaryRow), QItemSelectionModel::NoUpdate);
    selection.select(selectionOf(*rows_, wanted), QItemSelectionModel::ClearAndSelect);
    table_->setAutoScroll(autoScroll);
}

// --- Selection from the table ----------------------------------------------------------------------

void PlaylistTable::selectionDidChange() {
    if (updating_) return;
    std::vector<int> selected = table_->selectedRows();
    // Done before the loop, because each row left is used as an index into the songs.
    std::erase_if(selected, [this](int row) { return !rows_->isRow(row); });
    UuidSet ids;
    ids.reserve(selected.size());
    for (const int row : selected) ids.insert(rows_->tracks()[static_cast<std::size_t>(row)].id);
    std::optional<QUuid> primary;
    if (const auto row = primaryRow(selected)) primary = rows_->tracks()[static_cast<std::size_t>(*row)].id;
    model_.setSelection(ids, primary);
}

// Picks the song that counts as primary among several selected rows. The rows must be ascending:
// the ends stand for the direction of an arrow key, and the clicked row is found by binary search.
// A clicked row that is no longer selected, as after a deselecting click, falls through to the
// rules below.
std::optional<int> PlaylistTable::primaryRow(const std::vector<int>& selected) const {
    if (selected.empty()) return std::nullopt;
    const QuorvelTableView::Gesture& gesture = table_->gesture();
    using Kind = QuorvelTableView::Gesture::Kind;
    if (gesture.kind == Kind::key && gesture.key == Qt::Key_Up) return selected.front();
    if (gesture.kind == Kind::key && gesture.key == Qt::Key_Down) return selected.back();
    if (gesture.kind == Kind::mouse && gesture.row &&
        std::binary_search(selected.begin(), selected.end(), *gesture.row))
        return *gesture.row;
    // The newest addition, as far as the model can tell.
    const UuidSet& before = model_.selectedTrackIDs();
    // The model still holds the selection from before this change. If rows 2 and 3 were selected
    // and now 2, 3, 6 and 7 are, the answer is 7. If rows were only removed, nothing is new and
    // the first remaining row is taken.
    for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
        if (!before.contains(rows_->tracks()[static_cast<std::size_t>(*row)].id)) return *row;
    }
    return selected.front();
}

// --- Keys and playing ------------------------------------------------------------------------------

void PlaylistTable::keyAction(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            playSelected();
            break;
        case Qt::Key_Space:
            model_.togglePlay();
            break;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            model_.removeSelectedTracks();
            break;
        case Qt::Key_Left:
            model_.selectAdjacentCollection(-1);
            break;
        case Qt::Key_Right:
            model_.selectAdjacentCollection(+1);
            break;
        default:
            break;
    }
}

void PlaylistTable::playClicked(int row) {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!rows_->isRow(row) || !model_.selectedID()) return;
    // A copy, so the song handed to the model doesn't depend on rows that a refresh can replace.
    const Track track = rows_->tracks()[static_cast<std::size_t>(row)];
    model_.play(track, *model_.selectedID());
}

void PlaylistTable::playSelected() {
    QUORVEL_ASSERT_MAIN_THREAD();
    if (!model_.selectedID()) return;
    std::optional<int> row;
    // The model's primary song comes first. If there is none, or it has no row here, the table's
    // own selected row is used.
    if (const auto& primary = model_.selectedTrackID()) row = rows_->row(*primary);
    if (!row) {
        const auto selected = table_->selectedRow();
        if (selected && rows_->isRow(*selected)) row = selected;
    }
    if (!row) return;
    const Track track = rows_->tracks()[static_cast<std::size_t>(*row)];
    model_.play(track, *model_.selectedID());
}

// --- Reveal -----------------------------------------------------------------------------------------

void PlaylistTable::revealRow(int row) {
    if (!rows_->isRow(row)) return;
    const QRect rect = table_->visualRect(rows_->index(row));
    const int visibleHeight = table_->viewport()->height();
    if (rect.top() >= 0 && rect.top() + rect.height() <= visibleHeight) return;
    QScrollBar& bar = *table_->verticalScrollBar();
    const int offset = bar.value();
    // The shortest scroll that shows the whole row. With an offset of 100 and a viewport 300 high,
    // a row 30 high at top 290 gives 100 + 290 + 30 - 300 = 120; a row at top -20 gives 80.
    const int target =
        rect.top() < 0 ? offset + rect.top() : offset + rect.top() + rect.height() - visibleHeight;
    scrollTo(std::clamp(target, 0, std::max(0, bar.maximum())));
}

void PlaylistTable::scrollTo(int y) {
    // Stopped first in both cases, since a running animation would go on to overwrite the position
    // set here.
    scroll_.stop();
    QScrollBar& bar = *table_->verticalScrollBar();
    if (reduceMotion_) {
        bar.setValue(y);
        return;
    }
    // Starts from where the bar is now, so a reveal that interrupts another carries on without a
    // jump.
    scroll_.setStartValue(bar.value());
    scroll_.setEndValue(y);
    scroll_.start();
}

}  // namespace quorvel
