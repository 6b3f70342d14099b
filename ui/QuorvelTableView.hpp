#pragma once

#include <QListView>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMimeData;

namespace quorvel {

// The song table's list view. Adds to the standard list view: keys that its owner handles itself
// (`keyAction`), a Shift-click that selects a range from an anchor row of its own, a click on
// empty space that only takes the focus, double clicks, a drag that carries what its owner writes,
// drops between rows shown as a gap, and the context menu its owner builds. It also tells which
// user gesture is in progress, so selection notices can be read in its light.
class QuorvelTableView : public QListView {
    Q_OBJECT

public:
    // The gesture being handled while a selection notice arrives.
    struct Gesture {
        enum class Kind { none, key, mouse };
        Kind kind = Kind::none;
        int key = 0;
        // The row under the pointer of a mouse gesture, if any.
        std::optional<int> row;
    };

    // One of the owner's keys (keyActionKeys) pressed without Ctrl, Alt and Meta.
    using KeyAction = std::function<void(int key)>;
    using RowAction = std::function<void(int row)>;
    // The data of a drag of these rows (ascending); none: nothing to drag.
    using DragWriter = std::function<std::unique_ptr<QMimeData>(const std::vector<int>& rows)>;
    // The action a drop of this data would take; Qt::IgnoreAction refuses it.
    using DropValidator = std::function<Qt::DropAction(const QMimeData& data)>;
    // Takes a drop above `row` (the row count: below the last row); returns whether it was taken.
    using DropAcceptor = std::function<bool(const QMimeData& data, int row)>;
    // The context menu for the clicked row (none: not opened over a row); null shows no menu.
    using MenuBuilder = std::function<std::unique_ptr<QMenu>(std::optional<int> clickedRow)>;

    // Return, keypad Enter, Space, Backspace, Delete, Left and Right: without Ctrl, Alt and Meta
    // they go to keyAction instead of the standard handling (and nowhere without one).
    static bool isKeyActionKey(int key);

    explicit QuorvelTableView(QWidget* parent = nullptr);
    ~QuorvelTableView() override;

    KeyAction keyAction;
    RowAction doubleAction;
    DragWriter dragWriter;
    DropValidator dropValidator;
    DropAcceptor dropAcceptor;
    MenuBuilder menuBuilder;

    // The row a Shift-click extends from; cleared by every reset of the rows.
    std::optional<int> rangeAnchor() const { return rangeAnchor_; }
    const Gesture& gesture() const { return gesture_; }
    // The table's selected row: the current row when it is selected, else the first selected row.
    std::optional<int> selectedRow() const;
    // The selected rows, ascending.
    std::vector<int> selectedRows() const;
    // The gap a drag over the table would drop into (the row it goes above), while a drag is over it.
    std::optional<int> dropRow() const { return dropRow_; }
    // The gap for a drag at this point of the viewport: above the row under the upper half of the
    // pointer's row, below it for the lower half; the row count below the last row.
    int dropRowAt(const QPoint& viewportPoint) const;
    // The menu opened last; it stays until the next one opens.
    QMenu* openMenu() const { return menu_.get(); }

public slots:
    // A reset of the rows forgets the anchor.
    void reset() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    class GestureScope;
    // After a plain click: an unselected clicked row hands the anchor to the selected row.
    void settleAnchor(int clickedRow);
    void shiftClick(int row, bool adding);
    // Validates a drag at its position and shows or clears the gap; returns the action.
    Qt::DropAction trackDrop(QDropEvent* event);
    void setDropRow(std::optional<int> row);
    QRect gapRect(int row) const;

    std::optional<int> rangeAnchor_;
    Gesture gesture_;
    std::optional<int> dropRow_;
    std::optional<int> pressedRow_;
    // The press was handled here without the standard handling (a Shift-click, a click beside the
    // rows, another button), so its moves and release are not the standard handling's either.
    bool ownPress_ = false;
    std::unique_ptr<QMenu> menu_;
};

}  // namespace quorvel
