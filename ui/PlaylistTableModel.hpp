#pragma once

#include <QAbstractListModel>
#include <QUuid>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "library/Track.hpp"

namespace quorvel {

// The song table's rows as last shown: a copy of the model's visible songs, the song marked as
// playing and the player's state. Tool tips are read from their source when asked for. The table's
// refresh decides what changed and tells this model exactly that: a reset when the rows' ids or
// order changed, else the rows that changed. Main thread only.
class PlaylistTableModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        // QVariant of Track.
        TrackRole = Qt::UserRole + 1,
        // The row number or the play mark.
        IndicatorRole,
        // Bool: the row carries the play mark.
        MarkedRole,
        // QColor of the song's colour tag; invalid QVariant without one.
        TrackColorRole,
        ArtistRole,
        DurationRole,
    };

    explicit PlaylistTableModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction | Qt::CopyAction; }

    const std::vector<Track>& tracks() const { return tracks_; }
    const std::optional<QUuid>& playing() const { return playing_; }
    bool isPlaying() const { return isPlaying_; }
    // The row of the song with this id.
    std::optional<int> row(const QUuid& id) const;
    bool isRow(int row) const { return row >= 0 && row < static_cast<int>(tracks_.size()); }

    // Replaces every row and the play mark: a reset.
    void replace(std::vector<Track> tracks, std::optional<QUuid> playing, bool isPlaying);
    // Takes new records for rows whose ids stay, and a new play mark, without announcing anything;
    // reload() then announces the rows that look different.
    void setTrack(int row, Track track);
    void setMark(std::optional<QUuid> playing, bool isPlaying);
    // Announces these rows as changed, one notice per row.
    void reload(const std::vector<int>& rows);

    // The tool tip of a song (its analysis status text); empty: none.
    using ToolTipSource = std::function<QString(const QUuid& id)>;
    void setToolTipSource(ToolTipSource source) { toolTipSource_ = std::move(source); }
    QString toolTip(const QUuid& id) const;
    // Announces the tool tips of the rows first…last whose text differs from the one last announced
    // for that song.
    void refreshToolTips(int first, int last);

private:
    void indexRows();

    std::vector<Track> tracks_;
    std::unordered_map<QUuid, int> rows_;
    std::optional<QUuid> playing_;
    bool isPlaying_ = false;
    ToolTipSource toolTipSource_;
    std::unordered_map<QUuid, QString> announcedToolTips_;
};

}  // namespace quorvel

Q_DECLARE_METATYPE(quorvel::Track)
