/*
 * Answers the view's queries from its own copy of the songs. Changes reach the view in two ways:
 * replace() swaps everything inside a reset, while setTrack() and setMark() alter the copy
 * silently until reload() announces the rows. The index from id to row is rebuilt only by
 * replace(), so the silent path must not change ids or order. Tool tips are not part of the copy;
 * they come from a callback.
 */
#include "ui/PlaylistTableModel.hpp"

#include <QColor>
#include <algorithm>

#include "library/TimeLabel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/TrackCell.hpp"
#include "ui/TrackColorStyle.hpp"

namespace quorvel {

PlaylistTableModel::PlaylistTableModel(QObject* parent) : QAbstractListModel(parent) {}

int PlaylistTableModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a song row, and it has no children.
    return parent.isValid() ? 0 : static_cast<int>(tracks_.size());
}

QVariant PlaylistTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.parent().isValid() || index.column() != 0 || !isRow(index.row())) return {};
    const Track& track = tracks_[static_cast<std::size_t>(index.row())];
    const bool marked = playing_ && *playing_ == track.id;
    switch (role) {
        case Qt::DisplayRole:
            return QString::fromStdString(track.title);
        case Qt::ToolTipRole: {
            const QString text = toolTip(track.id);
            // An invalid value instead of an empty string stands for no tool tip.
            return text.isEmpty() ? QVariant() : QVariant(text);
        }
        case Qt::AccessibleTextRole:
            return TrackCell::accessibleText(track);
        case TrackRole:
            return QVariant::fromValue(track);
        case IndicatorRole:
            return TrackCell::indicatorText(index.row(), marked, isPlaying_);
        case MarkedRole:
            return marked;
        case TrackColorRole:
            if (const auto color = TrackColorStyle::color(track.color)) return *color;
            return {};
        case ArtistRole:
            return QString::fromStdString(track.artist);
        case DurationRole:
            return QString::fromStdString(timeLabel(track.duration));
        default:
            return {};
    }
}

Qt::ItemFlags PlaylistTableModel::flags(const QModelIndex& index) const {
    // The invalid index stands for the space outside the rows. Only it accepts drops, so a drop
    // lands between rows or below them, not on a song.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

std::optional<int> PlaylistTableModel::row(const QUuid& id) const {
    const auto found = rows_.find(id);
    if (found == rows_.end()) return std::nullopt;
    return found->second;
}

void PlaylistTableModel::replace(std::vector<Track> tracks, std::optional<QUuid> playing, bool isPlaying) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Songs, mark and index all change between begin and end, so a view that queries on the end
    // notice finds them in agreement.
    beginResetModel();
    tracks_ = std::move(tracks);
    playing_ = playing;
    isPlaying_ = isPlaying;
    indexRows();
    endResetModel();
}

void PlaylistTableModel::setTrack(int row, Track track) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // at() throws for a row out of range. The new record must carry the id already in that row,
    // since the index is not rebuilt here.
    tracks_.at(static_cast<std::size_t>(row)) = std::move(track);
}

void PlaylistTableModel::setMark(std::optional<QUuid> playing, bool isPlaying) {
    QUORVEL_ASSERT_MAIN_THREAD();
    playing_ = playing;
    isPlaying_ = isPlaying;
}

void PlaylistTableModel::reload(const std::vector<int>& rows) {
    QUORVEL_ASSERT_MAIN_THREAD();
    for (const int row : rows) {
        if (!isRow(row)) continue;
        const QModelIndex changed = index(row);
        // Without a list of roles the notice covers all of them.
        emit dataChanged(changed, changed);
    }
}

QString PlaylistTableModel::toolTip(const QUuid& id) const {
    return toolTipSource_ ? toolTipSource_(id) : QString();
}

void PlaylistTableModel::refreshToolTips(int first, int last) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // The range is clamped to the rows: with 5 rows, -2 to 9 becomes 0 to 4. With no rows, last is
    // -1 and the loop does not run.
    first = std::max(first, 0);
    last = std::min(last, rowCount() - 1);
    for (int row = first; row <= last; ++row) {
        const QUuid& id = tracks_[static_cast<std::size_t>(row)].id;
        QString text = toolTip(id);
        // A song seen for the first time gets an empty entry here, so it is announced only if it
        // has a text. The key is the id, so the entry still fits after the song moves to another
        // row.
        QString& announced = announcedToolTips_[id];
        if (text == announced) continue;
        announced = std::move(text);
        const QModelIndex tip = index(row);
        emit dataChanged(tip, tip, {Qt::ToolTipRole});
    }
}

void PlaylistTableModel::indexRows() {
    rows_.clear();
    rows_.reserve(tracks_.size());
    // emplace keeps the first entry for an id: if one stood in rows 1 and 4, row() would give 1.
    for (std::size_t at = 0; at < tracks_.size(); ++at) rows_.emplace(tracks_[at].id, static_cast<int>(at));
}

}  // namespace quorvel
