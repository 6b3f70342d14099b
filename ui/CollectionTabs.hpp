#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "library/Playlist.hpp"
#include "library/Uuid.hpp"
#include "ui/CollectionReorder.hpp"
#include "ui/Motion.hpp"

class QMenu;
class QMimeData;
class QScrollArea;

namespace quorvel {

class AppModel;
class CollectionEscapeMonitor;
class CollectionTab;
class SymbolButton;

// The strip of collection tabs at the top of the main window: one tab per collection in the
// model's order in a horizontally scrolling row, and a "+" that adds a collection. A click selects
// the collection and gives the song table the keyboard focus; the context menu asks the owner to
// rename or delete; drops go to the drop receiver; dragging a tab sideways reorders the
// collections with a live, springy preview, a floating copy under the pointer, scrolling at the
// edges and Escape to cancel, and ends in AppModel::reorderCollections.
class CollectionTabs : public QWidget {
    Q_OBJECT

public:
    // Asks the owner (the main window) to show its rename dialog or delete confirmation.
    using Request = std::function<void(const Playlist&)>;
    // Takes data dropped on the tab of a collection (file URLs, drag tokens) and says whether it
    // was taken; the owner wires it to the model's drop handling, appending at the end.
    using DropReceiver = std::function<bool(const QMimeData& data, const QUuid& playlistID)>;

    static constexpr double tabHeight = 32;
    static constexpr int horizontalPadding = 8;
    static constexpr int verticalPadding = 5;
    // Pointer travel before a press on a tab becomes a drag.
    static constexpr double dragThreshold = 6;
    // The drop into place at the end of a drag.
    static constexpr double settleDuration = 0.18;

    CollectionTabs(AppModel& model, Request rename, Request remove, double width = 128, double spacing = 3,
                   QWidget* parent = nullptr);
    ~CollectionTabs() override;

    void setDropReceiver(DropReceiver receiver) { dropReceiver_ = std::move(receiver); }

    // The order the tabs show: the preview while a drag is in progress, else the model's order.
    std::vector<QUuid> displayedOrder() const;
    const CollectionDrag& drag() const { return drag_; }
    // The tab of a collection; null when the model has no such collection.
    CollectionTab* tab(const QUuid& id) const;
    // The floating copy of the dragged tab (hidden when no drag is in progress).
    CollectionTab* floatingTab() const { return floating_; }
    QScrollArea* scrollArea() const { return scroll_; }
    SymbolButton* addButton() const { return addButton_; }
    // Some tab, the floating copy or the scroll position is still moving.
    bool isAnimating() const { return motionTimer_.isActive(); }
    // The context menu of a collection's tab: "Переименовать…" and the destructive
    // "Удалить коллекцию…".
    std::unique_ptr<QMenu> contextMenu(const QUuid& id);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // none: every tab jumps to its place; keep: tabs with a new place jump, running motions go on;
    // spring and easeOut animate the tabs whose place changed.
    enum class Animation { none, keep, spring, easeOut };
    struct Gesture {
        QUuid id;
        QPointF start;
        bool moving = false;
    };
    // A removed tab may be the one whose event handler is running: it goes at the next turn of
    // the event loop.
    struct DeleteLater {
        void operator()(QObject* object) const { object->deleteLater(); }
    };
    using TabPointer = std::unique_ptr<CollectionTab, DeleteLater>;
    struct TabMotion {
        Motion x;
        Motion opacity{1};
    };

    double slot() const { return width_ + spacing_; }
    double now() const;
    std::vector<QUuid> modelIDs() const;
    std::vector<const Playlist*> ordered() const;

    // Pointer events of the tabs.
    void tabPressed(const QUuid& id, QPointF global);
    void tabMoved(const QUuid& id, QPointF global);
    void tabReleased(const QUuid& id, QPointF global);
    void tap(const QUuid& id);

    void dragChanged(const QUuid& id, double translation);
    void dragEnded();
    void cancelDrag();

    void modelPlaylistsChanged();
    // Creates, updates and removes tab widgets to match the model, then lays them out.
    void syncTabs(Animation animation);
    void layoutTabs(Animation animation);
    void placeFloatingTab();
    void scrollToShow(int position, bool trailing);
    void updateContentOrigin();
    void startMotion();
    void stepMotion();

    AppModel& model_;
    Request rename_;
    Request remove_;
    DropReceiver dropReceiver_;
    const double width_;
    const double spacing_;

    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    SymbolButton* addButton_ = nullptr;
    CollectionTab* floating_ = nullptr;
    CollectionEscapeMonitor* escape_ = nullptr;
    std::unordered_map<QUuid, TabPointer> tabs_;
    std::unordered_map<QUuid, TabMotion> motions_;
    Motion floatingOpacity_;
    std::optional<Motion> scrollMotion_;
    bool scrollingByMotion_ = false;

    CollectionDrag drag_;
    std::optional<Gesture> gesture_;
    std::vector<QUuid> knownIDs_;
    // The animation the model's changes are shown with while the strip itself changes the model.
    Animation changeAnimation_ = Animation::keep;

    QTimer motionTimer_;
    QElapsedTimer clock_;
};

}  // namespace quorvel
