#pragma once

#include <QAbstractButton>
#include <QUuid>
#include <functional>

class QMimeData;

namespace quorvel {

// One collection tab: the collection's name on one line, semibold with a tinted rounded
// background when selected. It reports its pointer, context-menu and drop events to the strip
// (which decides between a tap and a drag); its accessible press is a tap. The floating copy of a
// dragged tab is one too, on a material background.
class CollectionTab : public QAbstractButton {
    Q_OBJECT

public:
    struct Handlers {
        std::function<void(const QUuid&, QPointF global)> pressed;
        std::function<void(const QUuid&, QPointF global)> moved;
        std::function<void(const QUuid&, QPointF global)> released;
        std::function<void(const QUuid&, QPoint global)> contextMenu;
        // Whether a drop of this data on the tab is taken.
        std::function<bool(const QUuid&, const QMimeData&)> drop;
        std::function<bool()> acceptsDrops;
    };

    CollectionTab(QUuid id, QSize size, QWidget* parent);

    const QUuid& id() const { return id_; }
    void setId(const QUuid& id) { id_ = id; }
    QString name() const { return text(); }
    void setName(const QString& name);
    bool selected() const { return selected_; }
    void setSelected(bool selected);
    double opacity() const { return opacity_; }
    void setOpacity(double opacity);
    // The floating copy's look: a material background with a shadow; takes no pointer input.
    void setFloating(bool floating);
    void setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

    // The name as drawn: centred between the paddings, ending in an ellipsis only when it does not
    // fit the tab even with the padding narrowed.
    QString shownText() const;

    QSize sizeHint() const override { return tabSize_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QRect textArea() const;

    QUuid id_;
    QSize tabSize_;
    bool selected_ = false;
    bool floating_ = false;
    bool tracking_ = false;
    double opacity_ = 1;
    Handlers handlers_;
};

}  // namespace quorvel
