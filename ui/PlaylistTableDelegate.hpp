#pragma once

#include <QStyledItemDelegate>

namespace quorvel {

// Draws the song rows of the table: the row (colour tint, selection) and its cell (TrackCell).
// Rows are 38 points high with 2 points between them.
class PlaylistTableDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int rowHeight = 38;
    static constexpr int rowSpacing = 2;

    explicit PlaylistTableDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The cell inside a row's rectangle (which includes the spacing).
    static QRectF cellRect(const QRect& row);
};

}  // namespace quorvel
