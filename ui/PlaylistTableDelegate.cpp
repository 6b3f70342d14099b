/*
 * Paints each song row in layers from the record the table model holds: colour tint and selection
 * over the whole row rectangle, then the cell over a slightly smaller one.
 */
#include "ui/PlaylistTableDelegate.hpp"

#include <QPainter>

#include "ui/PlaylistTableModel.hpp"
#include "ui/SelectedRowView.hpp"
#include "ui/SystemColors.hpp"
#include "ui/TrackCell.hpp"
#include "ui/TrackColorStyle.hpp"

namespace quorvel {

PlaylistTableDelegate::PlaylistTableDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Half the spacing comes off the top and half off the bottom: a row 40 high at y 0 gives a cell
// from 1 to 39, which is 38 high.
QRectF PlaylistTableDelegate::cellRect(const QRect& row) {
    const double half = rowSpacing / 2.0;
    return QRectF(row).adjusted(0, half, 0, -half);
}

void PlaylistTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    // The cast is null for an index of another model class, and then nothing is painted.
    const auto* rows = qobject_cast<const PlaylistTableModel*>(index.model());
    if (rows == nullptr || !rows->isRow(index.row())) return;
    const Track& track = rows->tracks()[static_cast<std::size_t>(index.row())];
    const QRectF bounds(option.rect);

    SelectedRowView::drawBackground(*painter, bounds, TrackColorStyle::color(track.color));
    if (option.state & QStyle::State_Selected)
        SelectedRowView::drawSelection(*painter, bounds, SystemColors::quorvelAccent());

    const TrackCell cell = TrackCell::make(track, index.row(), rows->playing(), rows->isPlaying());
    cell.paint(*painter, cellRect(option.rect), option.palette);
}

QSize PlaylistTableDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return QSize(option.rect.width(), rowHeight + rowSpacing);
}

}  // namespace quorvel
