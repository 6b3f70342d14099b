/*
 * Extends a standard list view with callbacks its owner installs for keys, double clicks, drags,
 * drops and the context menu. Key and mouse handlers either consume the event or pass it to
 * QListView inside a GestureScope, so a slot that runs on a selection change can read gesture().
 * They share rangeAnchor_: plain clicks and keys move it, Shift-clicks extend from it, and a model
 * reset drops it. While a drag is over the view, trackDrop keeps dropRow_ current and paintEvent
 * draws it; a leave or a drop clears it.
 */
#include "ui/QuorvelTableView.hpp"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <utility>

#include "platform/async/MainThread.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {
namespace {

// Shift and the keypad modifier are left out: keypad Enter arrives with KeypadModifier set and
// must still count as a plain key.
constexpr Qt::KeyboardModifiers commandModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// The gap a drop goes into: a line across the table with a ring at its leading end.
constexpr int gapInset = 8;
constexpr double gapLineWidth = 2;
constexpr double gapRingRadius = 3;

}  // namespace

// Marks a gesture as the one in progress while the standard handling runs.
class QuorvelTableView::GestureScope {
public:
    // The exchange keeps the outer gesture while installing the new one, and the destructor puts
    // it back, so nested scopes unwind in order and an early return or exception leaves no stale
    // gesture.
    GestureScope(QuorvelTableView& view, Gesture gesture)
        : view_(view), previous_(std::exchange(view.gesture_, gesture)) {}
    ~GestureScope() { view_.gesture_ = previous_; }
    GestureScope(const GestureScope&) = delete;
    GestureScope& operator=(const GestureScope&) = delete;

private:
    QuorvelTableView& view_;
    Gesture previous_;
};

bool QuorvelTableView::isKeyActionKey(int key) {
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Left:
        case Qt::Key_Right:
            return true;
        // Up, Down and the other navigation keys stay with QListView, which moves the current row
        // and the selection.
        default:
            return false;
    }
}

QuorvelTableView::QuorvelTableView(QWidget* parent) : QListView(parent) {
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // QListView measures one row and reuses its size for the others, so rows of differing heights
    // would be laid out wrongly.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The gap is drawn here, not by the standard indicator.
    setDropIndicatorShown(false);
    setAutoScroll(true);
}

QuorvelTableView::~QuorvelTableView() = default;

std::optional<int> QuorvelTableView::selectedRow() const {
    if (selectionModel() == nullptr) return std::nullopt;
    const QModelIndex current = currentIndex();
    // The current row can be unselected, for instance after a Ctrl-click that toggles it off; then
    // the first selected row stands in.
    if (current.isValid() && selectionModel()->isSelected(current)) return current.row();
    const std::vector<int> rows = selectedRows();
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<int> QuorvelTableView::selectedRows() const {
    std::vector<int> rows;
    if (selectionModel() == nullptr) return rows;
    for (const QItemSelectionRange& range : selectionModel()->selection()) {
        for (int row = range.top(); row <= range.bottom(); ++row) rows.push_back(row);
    }
    // Ranges come in the order they were selected, not by row: ranges 5-6 and 2-3 give 5, 6, 2, 3
    // and are sorted to 2, 3, 5, 6. Removing duplicates needs this sort first.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

int QuorvelTableView::dropRowAt(const QPoint& viewportPoint) const {
    const int count = model() == nullptr ? 0 : model()->rowCount();
    const QModelIndex index = indexAt(viewportPoint);
    if (!index.isValid()) {
        if (count == 0) return 0;
        // Off the rows, a point above the first row means the gap before it; anywhere else means
        // the end of the list.
        return viewportPoint.y() < visualRect(model()->index(0, 0)).top() ? 0 : count;
    }
    const QRect rect = visualRect(index);
    // For row 3 with top 60 and height 20 the integer centre is 69, so y 68 gives gap 3 and y 69
    // gives gap 4.
    return viewportPoint.y() < rect.center().y() ? index.row() : index.row() + 1;
}

void QuorvelTableView::reset() {
    // The anchor is a bare row number, which after a reset could name a different song.
    rangeAnchor_.reset();
    QListView::reset();
}

// --- Keys ----------------------------------------------------------------------------------------

void QuorvelTableView::keyPressEvent(QKeyEvent* event) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Shift does not exempt a key, so Shift+Left goes to keyAction too instead of extending the
    // selection.
    if (!(event->modifiers() & commandModifiers) && isKeyActionKey(event->key())) {
        if (keyAction) keyAction(event->key());
        event->accept();
        return;
    }
    // Taken before QListView moves the selection, so a first Shift+Down still extends from the row
    // where it started.
    if (!rangeAnchor_) rangeAnchor_ = selectedRow();
    {
        GestureScope scope(*this, Gesture{Gesture::Kind::key, event->key(), std::nullopt});
        QListView::keyPressEvent(event);
    }
    // With Shift held the anchor stays: from row 4, two Shift+Down presses reach row 6, and a
    // Shift-click on row 2 then selects 2-4.
    if (!(event->modifiers() & Qt::ShiftModifier)) rangeAnchor_ = selectedRow();
}

// --- Mouse ---------------------------------------------------------------------------------------

void QuorvelTableView::mousePressEvent(QMouseEvent* event) {
    QUORVEL_ASSERT_MAIN_THREAD();
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    // Assumed until the standard path is chosen below, so both early returns leave it set for the
    // moves and the release that follow.
    ownPress_ = true;
    pressedRow_.reset();
    // Other buttons never change the selection (the context menu follows on its own).
    if (event->button() != Qt::LeftButton || !index.isValid() || !visualRect(index).contains(point)) {
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    const int row = index.row();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // Shift with Ctrl adds the range to the selection, while Shift with Alt or Meta falls through
    // to the standard handling.
    if ((modifiers & Qt::ShiftModifier) && !(modifiers & (Qt::MetaModifier | Qt::AltModifier))) {
        setFocus(Qt::MouseFocusReason);
        GestureScope scope(*this, Gesture{Gesture::Kind::mouse, 0, row});
        shiftClick(row, modifiers & Qt::ControlModifier);
        event->accept();
        return;
    }
    ownPress_ = false;
    // Set before the standard handling, so a slot that reads rangeAnchor() during the selection
    // change already sees the clicked row.
    rangeAnchor_ = row;
    pressedRow_ = row;
    {
        GestureScope scope(*this, Gesture{Gesture::Kind::mouse, 0, row});
        QListView::mousePressEvent(event);
    }
    settleAnchor(row);
}

void QuorvelTableView::mouseMoveEvent(QMouseEvent* event) {
    // QListView never saw this press, so a move with the button held must not reach it and start a
    // drag or a selection from old state.
    if (ownPress_ && (event->buttons() & Qt::LeftButton)) return;
    QListView::mouseMoveEvent(event);
}

void QuorvelTableView::mouseReleaseEvent(QMouseEvent* event) {
    // Tests and clears the flag in one step, so it cannot leak into the next press.
    if (std::exchange(ownPress_, false)) {
        event->accept();
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    {
        GestureScope scope(*this, Gesture{Gesture::Kind::mouse, 0,
                                          index.isValid() ? std::optional<int>(index.row()) : std::nullopt});
        QListView::mouseReleaseEvent(event);
    }
    // QListView can put off a selection change on an already selected row until the release, since
    // the press may begin a drag. The anchor is therefore checked again, against the pressed row
    // and not the one released on.
    if (const auto pressed = std::exchange(pressedRow_, std::nullopt)) settleAnchor(*pressed);
}

void QuorvelTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool onRow = index.isValid() && visualRect(index).contains(point);
    if (event->button() != Qt::LeftButton || !onRow) {
        // As a press: it only takes the focus.
        mousePressEvent(event);
        return;
    }
    // The press of the second click: handled as any press, then the double action.
    mousePressEvent(event);
    // Modifiers are not looked at: a Shift double click extends the range first and then runs the
    // action too.
    if (doubleAction) doubleAction(index.row());
}

void QuorvelTableView::settleAnchor(int clickedRow) {
    // Slots run during the click may have removed rows, so clickedRow can lie past the end by now.
    if (selectionModel() == nullptr || model() == nullptr || clickedRow >= model()->rowCount()) {
        rangeAnchor_ = selectedRow();
        return;
    }
    // Example: with rows 2 and 5 selected, a Ctrl-click deselects 5, and the anchor goes to 2.
    // With nothing left selected it becomes empty.
    if (!selectionModel()->isSelected(model()->index(clickedRow, 0))) rangeAnchor_ = selectedRow();
}

// Needs a model and a valid row, which mousePressEvent has checked. The range runs from the stored
// anchor if it still exists, else from the selected row, else from the clicked row alone.
void QuorvelTableView::shiftClick(int row, bool adding) {
    const int count = model()->rowCount();
    int anchor = row;
    if (rangeAnchor_ && *rangeAnchor_ >= 0 && *rangeAnchor_ < count) {
        anchor = *rangeAnchor_;
    } else if (const auto selected = selectedRow()) {
        anchor = *selected;
    }
    // Stores a fallback as well, so the next Shift-click pivots on the same row.
    rangeAnchor_ = anchor;
    // The range needs its upper row first: anchor 6 and a click on 2 give 2-6.
    const QItemSelection range(model()->index(std::min(anchor, row), 0),
                               model()->index(std::max(anchor, row), 0));
    // The current row moves first and without touching the selection, so a slot on the selection
    // change that calls selectedRow() gets the clicked row, not the earlier one.
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
    selectionModel()->select(range,
                             adding ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect);
}

// --- Context menu --------------------------------------------------------------------------------

void QuorvelTableView::contextMenuEvent(QContextMenuEvent* event) {
    QUORVEL_ASSERT_MAIN_THREAD();
    // Stays empty for a menu opened from the keyboard as well as for a click beside the rows.
    std::optional<int> clicked;
    if (event->reason() == QContextMenuEvent::Mouse) {
        const QModelIndex index = indexAt(event->pos());
        if (index.isValid() && visualRect(index).contains(event->pos())) clicked = index.row();
    }
    // Accepted before the builder runs, so a request that yields no menu does not travel on to the
    // parent widget.
    event->accept();
    std::unique_ptr<QMenu> menu = menuBuilder ? menuBuilder(clicked) : nullptr;
    if (!menu) return;
    // The previous menu is closed by now; it may still be finishing its action, so it goes later.
    if (menu_) menu_.release()->deleteLater();
    menu_ = std::move(menu);
    // popup() returns at once, so the menu has to be owned by the member and not by this function.
    menu_->popup(event->globalPos());
}

// --- Drag and drop -------------------------------------------------------------------------------

void QuorvelTableView::startDrag(Qt::DropActions) {
    const std::vector<int> rows = selectedRows();
    if (rows.empty() || !dragWriter) return;
    std::unique_ptr<QMimeData> data = dragWriter(rows);
    if (!data) return;
    // Qt deletes the drag when it ends; the rows stay where they are until the model moves them.
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, hence the release.
    drag->setMimeData(data.release());
    const QRect first = visualRect(model()->index(rows.front(), 0));
    // The first selected row may be scrolled out of view; the drag then gets no picture of it.
    if (first.intersects(viewport()->rect())) {
        drag->setPixmap(viewport()->grab(first));
        // Keeps the picture where the row was relative to the pointer: pointer (40, 65) and row
        // corner (0, 60) give the hot spot (40, 5).
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - first.topLeft());
    }
    // The result goes unused: the standard startDrag would remove the selected rows after a move,
    // and here nothing is removed.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

Qt::DropAction QuorvelTableView::trackDrop(QDropEvent* event) {
    const Qt::DropAction action = dropValidator ? dropValidator(*event->mimeData()) : Qt::IgnoreAction;
    // The validator's action must also be one the drag source offers; otherwise the gap disappears
    // and the drag is refused at this point.
    if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
        setDropRow(std::nullopt);
        event->ignore();
        return Qt::IgnoreAction;
    }
    setDropRow(dropRowAt(event->position().toPoint()));
    event->setDropAction(action);
    event->accept();
    return action;
}

void QuorvelTableView::dragEnterEvent(QDragEnterEvent* event) { trackDrop(event); }

void QuorvelTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (trackDrop(event) == Qt::IgnoreAction) return;
    const int y = event->position().toPoint().y();
    const int margin = autoScrollMargin();
    // The standard drag handling is bypassed, so scrolling near the edges is started here. With
    // margin 16 and height 400, y 15 or y 385 starts it.
    if (y < margin || y > viewport()->height() - margin) startAutoScroll();
}

void QuorvelTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    setDropRow(std::nullopt);
    stopAutoScroll();
    event->accept();
}

void QuorvelTableView::dropEvent(QDropEvent* event) {
    QUORVEL_ASSERT_MAIN_THREAD();
    stopAutoScroll();
    // Cleared before the acceptor can change the rows, while gapRect still finds the strip that
    // was painted.
    setDropRow(std::nullopt);
    // Asked again at the drop, so the answer reflects the owner's state now and not at the last
    // move.
    const Qt::DropAction action = dropValidator ? dropValidator(*event->mimeData()) : Qt::IgnoreAction;
    if (action == Qt::IgnoreAction || !(event->possibleActions() & action)) {
        event->ignore();
        return;
    }
    const int row = dropRowAt(event->position().toPoint());
    if (dropAcceptor && dropAcceptor(*event->mimeData(), row)) {
        event->setDropAction(action);
        event->accept();
    } else {
        event->ignore();
    }
}

void QuorvelTableView::setDropRow(std::optional<int> row) {
    // Pointer moves within the same gap end here and cause no repaint.
    if (row == dropRow_) return;
    // The old strip is invalidated before dropRow_ changes and the new one after, so no stale line
    // remains.
    if (dropRow_) viewport()->update(gapRect(*dropRow_));
    dropRow_ = row;
    if (dropRow_) viewport()->update(gapRect(*dropRow_));
}

QRect QuorvelTableView::gapRect(int row) const {
    const int count = model() == nullptr ? 0 : model()->rowCount();
    int y = 0;
    if (count > 0) {
        // With three rows of height 20 and no scrolling, gap 1 lies at y 20 and gap 3 at 59 + 1 =
        // 60, as QRect's bottom is the last pixel inside.
        y = row < count ? visualRect(model()->index(row, 0)).top()
                        : visualRect(model()->index(count - 1, 0)).bottom() + 1;
    }
    // Gives 6 pixels each way, enough for the ring's radius of 3 plus half its pen width.
    const int reach = static_cast<int>(gapRingRadius + gapLineWidth) + 1;
    return QRect(0, y - reach, viewport()->width(), 2 * reach);
}

void QuorvelTableView::paintEvent(QPaintEvent* event) {
    // The rows are painted first so that the gap lies on top of them.
    QListView::paintEvent(event);
    if (!dropRow_) return;
    const QRect gap = gapRect(*dropRow_);
    const double y = gap.center().y() + 0.5;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = SystemColors::quorvelAccent();
    painter.setPen(QPen(accent, gapLineWidth));
    painter.setBrush(Qt::NoBrush);
    // The ring's centre is at x 11, so it spans 8 to 14 and the line starts at 14, at its edge
    // rather than inside it.
    const double left = gapInset + gapRingRadius;
    painter.drawEllipse(QPointF(left, y), gapRingRadius, gapRingRadius);
    painter.drawLine(QPointF(left + gapRingRadius, y), QPointF(viewport()->width() - gapInset, y));
}

}  // namespace quorvel
