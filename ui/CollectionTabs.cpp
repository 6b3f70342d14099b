/*
 * Shows the model's collections as a scrolling row of tabs that can be tapped, dragged into a new
 * order and given drops. Model changes go through syncTabs(), which makes and removes tabs, to
 * layoutTabs(), which sets the target of each shown tab's motion, and on to stepMotion(), which a
 * timer repeats until the motions have settled. A pointer gesture ends as a tap or goes to drag_,
 * whose preview replaces the model's order in the layout until the drop hands the new order to the
 * model. The dragged tab turns transparent while one floating copy follows the pointer.
 */
#include "ui/CollectionTabs.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "model/AppModel.hpp"
#include "platform/async/MainThread.hpp"
#include "ui/CollectionEscapeMonitor.hpp"
#include "ui/CollectionTab.hpp"
#include "ui/SymbolButton.hpp"
#include "ui/SystemColors.hpp"

namespace quorvel {
namespace {

// Positions are computed from elapsed time, not from the number of ticks, so a late tick makes a
// motion coarser but not longer.
constexpr int frameIntervalMs = 16;
constexpr int addSymbolSize = 11;
constexpr int addPadding = 12;
// One notch of a vertical wheel scrolls the strip sideways by this much.
constexpr int wheelStep = 40;

// The tab row scrolls sideways without scroll bars; a vertical wheel scrolls it too.
class TabScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint angle = event->angleDelta();
        if (std::abs(angle.y()) <= std::abs(angle.x())) {
            QScrollArea::wheelEvent(event);
            return;
        }
        // A notch reports an angle of 120, so 120 gives 40 pixels and 60 gives 20. A device that
        // reports pixels is followed exactly.
        const int pixels =
            event->pixelDelta().isNull() ? angle.y() * wheelStep / 120 : event->pixelDelta().y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - pixels);
        event->accept();
    }
};

}  // namespace

CollectionTabs::CollectionTabs(AppModel& model, Request rename, Request remove, double width, double spacing,
                               QWidget* parent)
    : QWidget(parent),
      model_(model),
      rename_(std::move(rename)),
      remove_(std::move(remove)),
      width_(width),
      spacing_(spacing) {
    QUORVEL_ASSERT_MAIN_THREAD();
    clock_.start();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    scroll_ = new TabScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content keeps the size syncTabs() gives it; being wider than the viewport is what lets
    // the row scroll.
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setFixedHeight(static_cast<int>(tabHeight) + 2 * verticalPadding);
    // Made without a parent, as setWidget() takes ownership.
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    scroll_->setWidget(content_);
    row->addWidget(scroll_, 1);

    addButton_ = new SymbolButton(Symbol::plus, this);
    addButton_->setSymbolSize(addSymbolSize);
    addButton_->setPadding(addPadding);
    addButton_->setToolTip(QStringLiteral("Новая коллекция"));
    addButton_->setAccessibleName(QStringLiteral("Новая коллекция"));
    connect(addButton_, &SymbolButton::clicked, this, [this] { model_.addPlaylist(); });
    row->addWidget(addButton_, 0, Qt::AlignVCenter);

    // One copy serves all drags. It is a child of the viewport, not of the content, so scrolling
    // does not carry it along. Its id is null until a drag lends it one.
    floating_ = new CollectionTab(QUuid(), QSize(static_cast<int>(width_), static_cast<int>(tabHeight)),
                                  scroll_->viewport());
    floating_->setFloating(true);
    floating_->hide();

    escape_ = new CollectionEscapeMonitor(this);
    escape_->setCancel([this] { cancelDrag(); });

    connect(scroll_->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // A scroll from elsewhere, such as the wheel, ends the strip's own scroll motion, so the
        // two do not fight over the bar. stepMotion() raises the flag around its own setValue().
        if (!scrollingByMotion_) scrollMotion_.reset();
        updateContentOrigin();
        if (drag_.isDragging()) placeFloatingTab();
    });
    connect(&model_, &AppModel::playlistsChanged, this, &CollectionTabs::modelPlaylistsChanged);
    connect(&model_, &AppModel::selectedIDChanged, this, [this] {
        for (auto& [id, tab] : tabs_) tab->setSelected(model_.selectedID() == id);
        if (drag_.dragging) floating_->setSelected(model_.selectedID() == drag_.dragging);
    });

    motionTimer_.setInterval(frameIntervalMs);
    connect(&motionTimer_, &QTimer::timeout, this, &CollectionTabs::stepMotion);

    knownIDs_ = modelIDs();
    syncTabs(Animation::none);
}

CollectionTabs::~CollectionTabs() = default;

double CollectionTabs::now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e9; }

std::vector<QUuid> CollectionTabs::modelIDs() const {
    std::vector<QUuid> ids;
    ids.reserve(model_.playlists().size());
    for (const Playlist& playlist : model_.playlists()) ids.push_back(playlist.id);
    return ids;
}

// The preview order during a drag, else the model's. Ids that the model no longer has are skipped.
// The pointers lead into the model's list, so they must be used before it changes.
std::vector<const Playlist*> CollectionTabs::ordered() const {
    const std::vector<QUuid> ids = drag_.preview.empty() ? modelIDs() : drag_.preview;
    std::vector<const Playlist*> result;
    result.reserve(ids.size());
    for (const QUuid& id : ids) {
        const auto& playlists = model_.playlists();
        const auto found =
            std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.id == id; });
        if (found != playlists.end()) result.push_back(&*found);
    }
    return result;
}

std::vector<QUuid> CollectionTabs::displayedOrder() const {
    std::vector<QUuid> ids;
    for (const Playlist* playlist : ordered()) ids.push_back(playlist->id);
    return ids;
}

CollectionTab* CollectionTabs::tab(const QUuid& id) const {
    const auto found = tabs_.find(id);
    return found == tabs_.end() ? nullptr : found->second.get();
}

std::unique_ptr<QMenu> CollectionTabs::contextMenu(const QUuid& id) {
    const auto& playlists = model_.playlists();
    const auto found =
        std::find_if(playlists.begin(), playlists.end(), [&](const Playlist& p) { return p.id == id; });
    if (found == playlists.end()) return nullptr;
    // Copied, because the model's list may change while the menu is open and the actions outlive
    // this call.
    const Playlist playlist = *found;
    auto menu = std::make_unique<QMenu>(this);
    SystemColors::followOwner(*menu);
    QAction* renameAction = menu->addAction(QStringLiteral("Переименовать…"));
    connect(renameAction, &QAction::triggered, this, [this, playlist] {
        if (rename_) rename_(playlist);
    });
    QAction* deleteAction = menu->addAction(QStringLiteral("Удалить коллекцию…"));
    deleteAction->setProperty("destructive", true);
    connect(deleteAction, &QAction::triggered, this, [this, playlist] {
        if (remove_) remove_(playlist);
    });
    return menu;
}

// --- Pointer ------------------------------------------------------------------------------------

void CollectionTabs::tabPressed(const QUuid& id, QPointF global) { gesture_ = Gesture{id, global}; }

void CollectionTabs::tabMoved(const QUuid& id, QPointF global) {
    if (!gesture_ || gesture_->id != id) return;
    const QPointF travel = global - gesture_->start;
    if (!gesture_->moving) {
        // Measured in all directions from the press. Once the threshold has been passed the
        // gesture stays a drag, even if the pointer comes back to where it started.
        if (std::hypot(travel.x(), travel.y()) < dragThreshold) return;
        gesture_->moving = true;
    }
    dragChanged(id, travel.x());
}

void CollectionTabs::tabReleased(const QUuid& id, QPointF) {
    if (!gesture_ || gesture_->id != id) return;
    const bool moved = gesture_->moving;
    gesture_.reset();
    if (moved) {
        dragEnded();
    } else {
        tap(id);
    }
}

void CollectionTabs::tap(const QUuid& id) {
    model_.select(id);
    if (model_.focusPlaylist) model_.focusPlaylist();
}

// --- Drag ----------------------------------------------------------------------------------------

void CollectionTabs::dragChanged(const QUuid& id, double translation) {
    const bool wasDragging = drag_.isDragging();
    // Must come before changed(), which stores the current origin as the drag's starting point on
    // the first movement.
    updateContentOrigin();
    const std::optional<CollectionDrag::PreviewChange> change =
        drag_.changed(id, translation, modelIDs(), slot());
    if (!drag_.isDragging()) return;
    if (!wasDragging) {
        escape_->setActive(true);
        if (const CollectionTab* source = tab(*drag_.dragging)) {
            floating_->setId(source->id());
            floating_->setName(source->name());
            floating_->setSelected(source->selected());
        }
        // Also stops the fade of the previous drop, which may still be running on the same copy.
        floatingOpacity_.jump(1);
        floating_->setOpacity(1);
        floating_->show();
        floating_->raise();
    }
    placeFloatingTab();
    // The neighbours spring to their new places when the order changed; otherwise motions already
    // running are left to finish.
    layoutTabs(change ? Animation::spring : Animation::keep);
    if (change) scrollToShow(change->target, change->index < change->target);
}

void CollectionTabs::dragEnded() {
    // Called even after a cancelled drag, since it clears the mark that makes movements ignored.
    std::optional<std::vector<QUuid>> order = drag_.ended();
    escape_->setActive(false);
    if (!order) return;
    floatingOpacity_.easeOutTo(0, now(), settleDuration);
    // If reorderCollections() emits playlistsChanged before it returns, modelPlaylistsChanged()
    // takes this animation instead of placing the tabs at once.
    changeAnimation_ = Animation::easeOut;
    model_.reorderCollections(*order);
    // Covers a drop that leaves the order as it was, where the model may report no change: the
    // dragged tab still has to become opaque again.
    syncTabs(Animation::easeOut);
    changeAnimation_ = Animation::keep;
}

void CollectionTabs::cancelDrag() {
    // The gesture itself stays open: later movements are ignored by drag_, and the release clears
    // the mark through dragEnded().
    drag_.cancel();
    escape_->setActive(false);
    floatingOpacity_.jump(0);
    floating_->hide();
    layoutTabs(Animation::none);
}

void CollectionTabs::modelPlaylistsChanged() {
    std::vector<QUuid> ids = modelIDs();
    // The comparison includes the order, so A B becoming B A counts as a change. The preview and
    // the saved order rest on the old list, so a drag in progress is dropped. A drop has already
    // ended its drag by now, so its fade goes on.
    if (ids != knownIDs_) {
        knownIDs_ = std::move(ids);
        if (drag_.isDragging()) {
            drag_.idsChanged();
            escape_->setActive(false);
            floatingOpacity_.jump(0);
            floating_->hide();
        }
        // Keep is the resting value; a new set or order that does not come from a drop is shown at
        // once.
        syncTabs(changeAnimation_ == Animation::keep ? Animation::none : changeAnimation_);
        return;
    }
    syncTabs(changeAnimation_);
}

// --- Layout and motion ---------------------------------------------------------------------------

void CollectionTabs::syncTabs(Animation animation) {
    const QSize tabSize(static_cast<int>(width_), static_cast<int>(tabHeight));
    UuidSet present;
    for (const Playlist& playlist : model_.playlists()) {
        present.insert(playlist.id);
        auto& slotTab = tabs_[playlist.id];
        if (!slotTab) {
            slotTab = TabPointer(new CollectionTab(playlist.id, tabSize, content_));
            CollectionTab::Handlers handlers;
            handlers.pressed = [this](const QUuid& id, QPointF global) { tabPressed(id, global); };
            handlers.moved = [this](const QUuid& id, QPointF global) { tabMoved(id, global); };
            handlers.released = [this](const QUuid& id, QPointF global) { tabReleased(id, global); };
            handlers.contextMenu = [this](const QUuid& id, QPoint global) {
                if (std::unique_ptr<QMenu> menu = contextMenu(id)) menu->exec(global);
            };
            handlers.drop = [this](const QUuid& id, const QMimeData& data) {
                return dropReceiver_ ? dropReceiver_(data, id) : false;
            };
            handlers.acceptsDrops = [this] { return static_cast<bool>(dropReceiver_); };
            slotTab->setHandlers(std::move(handlers));
            // The tab's mouse handlers do not emit clicked(), so a tap with the mouse is not
            // handled twice.
            connect(slotTab.get(), &CollectionTab::clicked, this, [this, id = playlist.id] { tap(id); });
            motions_[playlist.id].x.jump(horizontalPadding);
            slotTab->show();
        }
        slotTab->setName(QString::fromStdString(playlist.name));
        slotTab->setAccessibleName(QString::fromStdString(playlist.name));
        slotTab->setSelected(model_.selectedID() == playlist.id);
    }
    for (auto it = tabs_.begin(); it != tabs_.end();) {
        if (present.contains(it->first)) {
            ++it;
            continue;
        }
        // A vanished tab reports no release, so its gesture would stay open.
        if (gesture_ && gesture_->id == it->first) gesture_.reset();
        // Done before the tab is erased, as the key belongs to that entry. erase() returns the
        // next entry, so the loop does not advance by itself here.
        motions_.erase(it->first);
        it->second->hide();
        it = tabs_.erase(it);
    }

    const auto count = static_cast<double>(tabs_.size());
    // Three tabs of 100 with a spacing of 4 take 308, as there is one gap fewer than tabs. An
    // empty row is 0, not minus one gap.
    const double rowWidth = count > 0 ? count * width_ + (count - 1) * spacing_ : 0;
    content_->setFixedSize(static_cast<int>(std::ceil(rowWidth)) + 2 * horizontalPadding,
                           static_cast<int>(tabHeight) + 2 * verticalPadding);
    layoutTabs(animation);
}

void CollectionTabs::layoutTabs(Animation animation) {
    const double t = now();
    const std::vector<const Playlist*> shown = ordered();
    UuidSet placed;
    for (std::size_t position = 0; position < shown.size(); ++position) {
        const QUuid& id = shown[position]->id;
        placed.insert(id);
        TabMotion& motion = motions_[id];
        const double x = horizontalPadding + slot() * static_cast<double>(position);
        // Compared with the target, not the current position, so a tab already on its way is not
        // started again.
        const bool moves = x != motion.x.target();
        switch (animation) {
            case Animation::none:
                motion.x.jump(x);
                break;
            case Animation::keep:
                if (moves) motion.x.jump(x);
                break;
            case Animation::spring:
                if (moves) motion.x.springTo(x, t);
                break;
            case Animation::easeOut:
                // Takes over an unfinished spring to the same place too, so that it settles in the
                // same time as the other tabs.
                if (moves || !motion.x.settled(t)) motion.x.easeOutTo(x, t, settleDuration);
                break;
        }
        const double opacity = drag_.dragging == id ? 0.0 : 1.0;
        // The dragged tab vanishes at once, since its copy is already shown. Only a tab coming
        // back fades in, and only with the spring or the ease-out.
        if (opacity == 0 || animation == Animation::none || animation == Animation::keep) {
            if (opacity != motion.opacity.target() || animation == Animation::none)
                motion.opacity.jump(opacity);
        } else if (opacity != motion.opacity.target()) {
            motion.opacity.easeOutTo(opacity, t, settleDuration);
        }
    }
    for (auto& [id, tab] : tabs_) tab->setVisible(placed.contains(id));
    stepMotion();
}

void CollectionTabs::placeFloatingTab() {
    const auto& original = drag_.original;
    const auto found =
        drag_.dragging ? std::find(original.begin(), original.end(), *drag_.dragging) : original.end();
    if (found == original.end() || !tab(*drag_.dragging)) {
        floating_->hide();
        return;
    }
    updateContentOrigin();
    const double index = static_cast<double>(found - original.begin());
    // In the viewport's coordinates: the row's left edge, the dragged tab's slot and the pointer's
    // travel over the content, so the copy stays exactly under the pointer while the strip scrolls.
    const double rowLeft = horizontalPadding - scroll_->horizontalScrollBar()->value();
    // With slots of 100, index 2, a pointer travel of 30 and a scroll from 0 to 50 during the
    // drag, rowLeft drops by 50 and the effective travel is 80: the copy stands 230 from the
    // unscrolled left edge, its starting 200 plus the pointer's 30.
    const double x = rowLeft + slot() * index + drag_.effectiveTranslation();
    floating_->move(static_cast<int>(std::lround(x)), verticalPadding - 1);
}

void CollectionTabs::scrollToShow(int position, bool trailing) {
    QScrollBar* bar = scroll_->horizontalScrollBar();
    // A motion under way is judged by where it will end, so repeated calls do not ask for the same
    // scroll again.
    const double current = scrollMotion_ ? scrollMotion_->target() : bar->value();
    const double viewport = scroll_->viewport()->width();
    const double left = horizontalPadding + slot() * position;
    const double right = left + width_;
    if (left >= current && right <= current + viewport) return;
    const double wanted =
        std::clamp(trailing ? right - viewport : left, 0.0, static_cast<double>(bar->maximum()));
    if (wanted == current) return;
    // A new motion starts from the bar's position; a running one is only given a new target.
    if (!scrollMotion_) scrollMotion_.emplace(bar->value());
    scrollMotion_->springTo(wanted, now());
    startMotion();
}

void CollectionTabs::updateContentOrigin() {
    drag_.contentOrigin = horizontalPadding - scroll_->horizontalScrollBar()->value();
}

void CollectionTabs::startMotion() {
    // Starting an active timer would restart its interval, and frequent pointer movements would
    // keep putting the next tick off.
    if (!motionTimer_.isActive()) motionTimer_.start();
}

void CollectionTabs::stepMotion() {
    const double t = now();
    bool moving = false;
    for (auto& [id, motion] : motions_) {
        CollectionTab* shownTab = tab(id);
        if (!shownTab) continue;
        shownTab->move(static_cast<int>(std::lround(motion.x.value(t))), verticalPadding);
        shownTab->setOpacity(motion.opacity.value(t));
        moving = moving || !motion.x.settled(t) || !motion.opacity.settled(t);
    }
    if (!drag_.isDragging() && floating_->isVisible()) {
        const double opacity = floatingOpacity_.value(t);
        floating_->setOpacity(opacity);
        if (floatingOpacity_.settled(t)) {
            floating_->hide();
        } else {
            moving = true;
        }
    }
    if (scrollMotion_) {
        // setValue() runs the valueChanged slot at once; without the flag that slot would reset
        // the motion being stepped.
        scrollingByMotion_ = true;
        scroll_->horizontalScrollBar()->setValue(static_cast<int>(std::lround(scrollMotion_->value(t))));
        scrollingByMotion_ = false;
        if (scrollMotion_ && scrollMotion_->settled(t)) {
            scrollMotion_.reset();
        } else {
            moving = true;
        }
    }
    if (!moving) {
        motionTimer_.stop();
    } else {
        startMotion();
    }
}

void CollectionTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateContentOrigin();
}

}  // namespace quorvel
