/*
 * Runs the real tab strip in a shown window against a real model, feeding it synthetic mouse, key,
 * drop and context menu events. A press picks the tab that receives the later moves and the
 * release. While a drag lasts, the strip displays a preview order and a floating copy of the tab,
 * and the model's order changes only on release. Tests therefore compare the displayed order with
 * the model's order separately, and wait for the springs to finish before reading resting
 * positions.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include "tests/ui/UiTestSupport.hpp"
#include "ui/CollectionTab.hpp"
#include "ui/CollectionTabs.hpp"
#include "ui/SymbolButton.hpp"

namespace quorvel {
namespace {

// The distance between the left edges of neighbouring tabs: 128 points of tab and a gap of 3.
constexpr double slot = 131;

// A text field that counts the Escape presses it receives.
class KeyRecorder : public QLineEdit {
public:
    int escapes = 0;

protected:
    // Counting here shows whether the key got as far as the widget at all; an Escape taken earlier
    // by an event filter leaves the count alone. The base class still handles the key as usual.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape) ++escapes;
        QLineEdit::keyPressEvent(event);
    }
};

// Qt's delivery to widgets rounds pointer positions to whole points; `exact` hands the event to
// the widget directly so fractions of a point arrive as a precise pointer reports them.
void sendAt(QWidget* widget, QEvent::Type type, QPointF global, bool exact = false) {
    // Qt reports the buttons held after the event, so a release has none while a press and a move
    // have the left one.
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    // The local position is worked out at the moment of sending, so it stays right when the strip
    // has scrolled or the tab has moved since the press.
    QMouseEvent event(type, widget->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    if (exact) {
        // QWidget::event is protected but QObject::event is public and virtual, so the cast
        // permits the call and it still lands in the widget's own handler. This path skips
        // QApplication and with it all event filters.
        static_cast<QObject*>(widget)->event(&event);
    } else {
        QApplication::sendEvent(widget, &event);
    }
}

class CollectionTabsTest : public ::testing::Test {
protected:
    void SetUp() override { build(800); }

    // The model is filled before the strip is created, so the strip starts out with tabs. The ids
    // keep the starting order, which the tests use to name tabs by position.
    void build(int windowWidth, int collections = 5) {
        model = &home.model();
        std::vector<Playlist> playlists;
        for (int i = 0; i < collections; ++i)
            playlists.push_back(Playlist::make("Коллекция " + std::to_string(i + 1)));
        for (const Playlist& playlist : playlists) ids.push_back(playlist.id);
        model->setPlaylists(playlists);
        model->select(ids[0]);
        // Stands in for the song table: a tap should ask for focus exactly once, a drag not at
        // all.
        model->focusPlaylist = [this] { ++focusRequests; };

        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        column->setContentsMargins(0, 0, 0, 0);
        // The raw pointers need no delete: adding the widgets to the window's layout makes them
        // children of the window, which destroys them.
        tabs = new CollectionTabs(
            *model, [this](const Playlist& p) { renamed.push_back(p); },
            [this](const Playlist& p) { deleted.push_back(p); });
        column->addWidget(tabs);
        field = new KeyRecorder;
        column->addWidget(field);
        window->resize(windowWidth, 100);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        field->setFocus();
        settle();
    }

    // The window goes first, while everything its callbacks capture still exists. The lists of
    // renamed and deleted collections are declared after it and would otherwise be destroyed
    // before it.
    void TearDown() override { window.reset(); }

    // Keeps the event loop running until the springs stop, for two seconds at most, and returns as
    // soon as they have. With nothing moving it does not wait.
    void settle() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !tabs->isAnimating(); }, 2000));
    }

    // The order as stored, which during a drag differs from the one the strip displays.
    std::vector<QUuid> modelOrder() const {
        std::vector<QUuid> order;
        for (const Playlist& playlist : model->playlists()) order.push_back(playlist.id);
        return order;
    }

    // Positions refer to the starting order, whatever the model holds now: {1, 2, 0, 3, 4} means
    // the first tab has moved two places to the right.
    std::vector<QUuid> reordered(std::initializer_list<int> positions) const {
        std::vector<QUuid> order;
        for (const int position : positions) order.push_back(ids[static_cast<std::size_t>(position)]);
        return order;
    }

    // Presses on a tab's centre and returns where, in global coordinates.
    QPointF press(const QUuid& id) {
        // Remembered because moves and the release must go to the widget that took the press, even
        // once the pointer is over another tab, just as Qt's mouse grab does it.
        pressed = tabs->tab(id);
        const QPointF start = pressed->mapToGlobal(QPointF(pressed->width() / 2.0, pressed->height() / 2.0));
        sendAt(pressed, QEvent::MouseButtonPress, start);
        return start;
    }
    void moveTo(QPointF global, bool exact = false) { sendAt(pressed, QEvent::MouseMove, global, exact); }
    void release(QPointF global, bool exact = false) {
        sendAt(pressed, QEvent::MouseButtonRelease, global, exact);
    }
    // Presses a tab and drags it sideways by dx, starting the drag on the way.
    QPointF dragBy(const QUuid& id, double dx, bool exact = false) {
        const QPointF start = press(id);
        // Ten points in the right direction pass the click limit and begin the drag, so the second
        // move is an ordinary update. The button stays down: the caller releases at the returned
        // point.
        moveTo(start + QPointF(dx > 0 ? 10 : -10, 0), exact);
        moveTo(start + QPointF(dx, 0), exact);
        return start + QPointF(dx, 0);
    }

    double tabX(const QUuid& id) const { return tabs->tab(id)->x(); }

    // Declared first and so destroyed last, after the members that refer to its model.
    testing::ModelHome home;
    AppModel* model = nullptr;
    std::vector<QUuid> ids;
    std::unique_ptr<QWidget> window;
    CollectionTabs* tabs = nullptr;
    KeyRecorder* field = nullptr;
    CollectionTab* pressed = nullptr;
    std::vector<Playlist> renamed;
    std::vector<Playlist> deleted;
    int focusRequests = 0;
};

TEST_F(CollectionTabsTest, ShowsOneTabPerCollectionInOrder) {
    EXPECT_EQ(tabs->displayedOrder(), ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        CollectionTab* tab = tabs->tab(ids[i]);
        ASSERT_NE(tab, nullptr);
        // The strip begins with a margin of 8, so the third tab stands at 8 + 2 * 131 = 270.
        EXPECT_EQ(tab->x(), 8 + slot * static_cast<double>(i));
        EXPECT_EQ(tab->y(), 5);
        EXPECT_EQ(tab->size(), QSize(128, 32));
        EXPECT_EQ(tab->name(), QString::fromStdString(model->playlists()[i].name));
        EXPECT_EQ(tab->toolTip(), tab->name());
        EXPECT_EQ(tab->selected(), i == 0);
        EXPECT_EQ(tab->font().weight(), i == 0 ? QFont::DemiBold : QFont::Normal);
    }
    EXPECT_EQ(tabs->addButton()->toolTip(), QStringLiteral("Новая коллекция"));
}

TEST_F(CollectionTabsTest, ClickSelectsAndFocusesTheSongTable) {
    // The model's change signal stands for handing over an order, which a click must not do.
    QSignalSpy reorders(model, &AppModel::playlistsChanged);
    const QPointF start = press(ids[2]);
    // The distance is 5, from legs of 4 and 3.
    moveTo(start + QPointF(4, 3));  // under 6 points: still a click
    release(start + QPointF(4, 3));
    EXPECT_EQ(model->selectedID(), ids[2]);
    EXPECT_EQ(focusRequests, 1);
    EXPECT_EQ(reorders.count(), 0);
    EXPECT_FALSE(tabs->drag().isDragging());
    EXPECT_TRUE(tabs->tab(ids[2])->selected());
    EXPECT_FALSE(tabs->tab(ids[0])->selected());
}

TEST_F(CollectionTabsTest, AccessiblePressActsAsATap) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(tabs->tab(ids[3]));
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    ASSERT_NE(accessible->actionInterface(), nullptr);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // Waits for the selection instead of reading it at once, so the test does not depend on the
    // press being handled before doAction returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->selectedID() == ids[3]; }, 1000));
    EXPECT_EQ(focusRequests, 1);
}

TEST_F(CollectionTabsTest, HalfASlotIsTheThreshold) {
    // One drag: the tab's starting position, the distance, the expected order as starting
    // positions, and whether fractions must arrive unrounded. Cases that turn on a fraction need
    // the exact path, since rounded delivery would blur 65.4 and 65.5.
    struct Case {
        int tab;
        double dx;
        std::vector<int> order;
        bool exact = false;
    };
    // A slot is 131 points: exactly half of it (65.5) moves the tab, 65 does not.
    const std::vector<Case> cases{{1, 65, {0, 1, 2, 3, 4}},          {1, 65.5, {0, 2, 1, 3, 4}, true},
                                  {1, 66, {0, 2, 1, 3, 4}},          {1, -65.5, {1, 0, 2, 3, 4}, true},
                                  {1, -65, {0, 1, 2, 3, 4}},         {1, -65.4, {0, 1, 2, 3, 4}, true},
                                  {1, 196.5, {0, 2, 3, 1, 4}, true}, {0, -1000, {0, 1, 2, 3, 4}},
                                  {4, 1000, {0, 1, 2, 3, 4}},        {0, 1000, {1, 2, 3, 4, 0}}};
    const std::vector<QUuid> initial = ids;
    // A copy, because each release reorders the model; every case starts again from this order.
    std::vector<Playlist> playlists = model->playlists();
    for (const Case& c : cases) {
        model->setPlaylists(playlists);
        settle();
        // Created after the reset, so the signal that the reset itself may send is not counted.
        QSignalSpy reorders(model, &AppModel::playlistsChanged);
        std::vector<QUuid> expected;
        for (const int position : c.order) expected.push_back(initial[static_cast<std::size_t>(position)]);

        const QPointF end = dragBy(initial[static_cast<std::size_t>(c.tab)], c.dx, c.exact);
        EXPECT_EQ(tabs->displayedOrder(), expected) << c.tab << " by " << c.dx;
        // The translation is the full distance from the press; the first ten points are not added
        // on top.
        EXPECT_EQ(tabs->drag().translation, c.dx);
        EXPECT_TRUE(tabs->drag().isDragging());
        release(end, c.exact);
        // The order is handed over on release, also when it did not change.
        EXPECT_EQ(reorders.count(), 1) << c.tab << " by " << c.dx;
        EXPECT_EQ(modelOrder(), expected) << c.tab << " by " << c.dx;
        EXPECT_FALSE(tabs->drag().isDragging());
        // Cases that drag tab 1 or 4 would change the selection if the release were also taken as
        // a tap.
        EXPECT_EQ(model->selectedID(), initial[0]);  // a drag is no tap
        EXPECT_EQ(focusRequests, 0);
    }
}

TEST_F(CollectionTabsTest, TabsSpringIntoThePreviewAndSettleAfterRelease) {
    const QPointF end = dragBy(ids[0], 2 * slot);
    EXPECT_EQ(tabs->displayedOrder(), reordered({1, 2, 0, 3, 4}));
    EXPECT_TRUE(tabs->isAnimating());
    // The dragged tab turns invisible at once, without a fade, because the floating copy takes its
    // place under the pointer.
    EXPECT_EQ(tabs->tab(ids[0])->opacity(), 0);
    settle();
    // Both neighbours have moved one slot to the left, ids[1] from 139 to 8 and ids[2] from 270 to
    // 139.
    EXPECT_EQ(tabX(ids[1]), 8);
    EXPECT_EQ(tabX(ids[2]), 8 + slot);
    release(end);
    EXPECT_EQ(modelOrder(), reordered({1, 2, 0, 3, 4}));
    EXPECT_TRUE(tabs->isAnimating());  // the dragged tab fades in, the copy out
    // The fade must still be running after 100 ms, which rules out a jump to the end state.
    QTest::qWait(100);
    EXPECT_TRUE(tabs->isAnimating());
    settle();
    // Its own tab reappears at 8 + 262 = 270, the place the preview had kept free.
    EXPECT_EQ(tabX(ids[0]), 8 + 2 * slot);
    EXPECT_EQ(tabs->tab(ids[0])->opacity(), 1);
    EXPECT_FALSE(tabs->floatingTab()->isVisible());
}

TEST_F(CollectionTabsTest, FloatingCopyFollowsThePointerExactly) {
    const QPointF start = press(ids[1]);
    const QScrollBar* bar = tabs->scrollArea()->horizontalScrollBar();
    // The distances jump about and finish on the other side of the start, so an error that adds up
    // from move to move would show. At -90 the copy stands at 8 + 131 - 90 = 49.
    for (const double dx : {12.0, 37.0, 100.0, 180.0, -90.0}) {
        moveTo(start + QPointF(dx, 0));
        CollectionTab* copy = tabs->floatingTab();
        ASSERT_TRUE(copy->isVisible());
        EXPECT_EQ(copy->id(), ids[1]);
        EXPECT_EQ(copy->name(), tabs->tab(ids[1])->name());
        // The scroll offset is subtracted because the copy is placed relative to the visible area,
        // not to the scrolled content.
        EXPECT_EQ(copy->x(), 8 + slot + dx - bar->value()) << dx;
        // One point higher than the resting tabs, which stand at 5.
        EXPECT_EQ(copy->y(), 4);
        // Without this the copy, lying right under the pointer, would take mouse events meant for
        // the widgets below.
        EXPECT_TRUE(copy->testAttribute(Qt::WA_TransparentForMouseEvents));
        EXPECT_EQ(tabs->tab(ids[1])->opacity(), 0);
    }
    release(start + QPointF(-90, 0));
}

TEST_F(CollectionTabsTest, DraggingPastTheEdgeScrollsTheTargetIntoView) {
    window->resize(330, 100);
    settle();
    const QScrollBar* bar = tabs->scrollArea()->horizontalScrollBar();
    const int viewport = tabs->scrollArea()->viewport()->width();
    ASSERT_EQ(bar->value(), 0);
    // Three tabs and two gaps after the margin end at 8 + 384 + 6 = 398. The viewport must be
    // narrower, or the target would be in view already and nothing would scroll.
    ASSERT_LT(viewport, 8 + 3 * 128 + 6);

    const QPointF end = dragBy(ids[0], 2 * slot);
    EXPECT_EQ(tabs->displayedOrder(), reordered({1, 2, 0, 3, 4}));
    settle();
    // The tab now at position 2 (the dragged one) ends at the trailing edge.
    EXPECT_EQ(bar->value(), static_cast<int>(8 + 2 * slot + 128) - viewport);
    // The copy stayed under the pointer while the strip scrolled.
    EXPECT_EQ(tabs->floatingTab()->x(), 8 + 2 * slot);
    // The pointer has not moved since the strip scrolled, and the order handed over is still the
    // one shown before.
    release(end);
    EXPECT_EQ(modelOrder(), reordered({1, 2, 0, 3, 4}));
}

TEST_F(CollectionTabsTest, ScrollingDuringTheDragMovesTheTarget) {
    window->resize(330, 100);
    settle();
    QScrollBar* bar = tabs->scrollArea()->horizontalScrollBar();
    const QPointF start = press(ids[0]);
    moveTo(start + QPointF(10, 0));
    // Moves the content by exactly one slot while the pointer stays put.
    bar->setValue(131);  // the user scrolls the strip under the pointer
    // Brings the scrolling into the drag: 20 points of pointer plus 131 of scroll make 151, which
    // rounds to one place.
    moveTo(start + QPointF(20, 0));
    EXPECT_EQ(tabs->displayedOrder(), reordered({1, 0, 2, 3, 4}));
    EXPECT_EQ(tabs->drag().effectiveTranslation(), 151);
    release(start + QPointF(20, 0));
    EXPECT_EQ(modelOrder(), reordered({1, 0, 2, 3, 4}));
}

TEST_F(CollectionTabsTest, EscapeCancelsTheDragAndTheRestOfTheGesture) {
    QSignalSpy reorders(model, &AppModel::playlistsChanged);
    const QPointF start = press(ids[0]);
    // 140 / 131 rounds to one place, enough for a preview that the cancellation has to undo.
    moveTo(start + QPointF(140, 0));
    ASSERT_EQ(tabs->displayedOrder(), reordered({1, 0, 2, 3, 4}));

    // The key is sent to the text field, which has the focus, and not to the strip; the strip has
    // to catch it on the way.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->escapes, 0);  // swallowed
    EXPECT_TRUE(tabs->drag().cancelled);
    EXPECT_FALSE(tabs->drag().isDragging());
    EXPECT_EQ(tabs->displayedOrder(), ids);
    EXPECT_FALSE(tabs->isAnimating());  // back at once
    EXPECT_EQ(tabX(ids[0]), 8);
    EXPECT_EQ(tabs->tab(ids[0])->opacity(), 1);
    EXPECT_FALSE(tabs->floatingTab()->isVisible());

    // 300 points would be two places, but the cancelled gesture stays dead until the button is
    // released.
    moveTo(start + QPointF(300, 0));
    EXPECT_EQ(tabs->displayedOrder(), ids);
    release(start + QPointF(300, 0));
    EXPECT_EQ(reorders.count(), 0);
    EXPECT_EQ(model->selectedID(), ids[0]);
    // The release closes the gesture and clears the flag, otherwise the next drag would be
    // ignored.
    EXPECT_FALSE(tabs->drag().cancelled);

    // Escape without a drag reaches the field; a new drag works.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(field->escapes, 1);
    // The drag runs first, as the argument, and the release then happens at the point it returns.
    release(dragBy(ids[0], 140));
    EXPECT_EQ(modelOrder(), reordered({1, 0, 2, 3, 4}));
}

TEST_F(CollectionTabsTest, EscapeInAnotherWindowPassesThrough) {
    KeyRecorder other;
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    const QPointF start = press(ids[0]);
    moveTo(start + QPointF(140, 0));
    // The strip takes Escape only from its own window; here the other window receives the key and
    // the drag goes on.
    QTest::keyClick(&other, Qt::Key_Escape);
    EXPECT_EQ(other.escapes, 1);
    EXPECT_TRUE(tabs->drag().isDragging());
    release(start + QPointF(140, 0));
    EXPECT_EQ(modelOrder(), reordered({1, 0, 2, 3, 4}));
}

TEST_F(CollectionTabsTest, ChangedCollectionsDropThePreviewAtOnce) {
    const QPointF start = press(ids[0]);
    moveTo(start + QPointF(140, 0));
    ASSERT_TRUE(tabs->drag().isDragging());
    // The change arrives between two mouse events with the button still down, so the strip has to
    // drop a preview that no longer matches the model.
    model->addPlaylist();  // a menu shortcut during the drag
    EXPECT_FALSE(tabs->drag().isDragging());
    EXPECT_EQ(tabs->displayedOrder(), modelOrder());
    EXPECT_EQ(tabs->displayedOrder().size(), 6u);
    // The tabs jump back to their places without a spring, so positions can be checked without
    // settling first.
    EXPECT_FALSE(tabs->isAnimating());
    EXPECT_EQ(tabX(ids[0]), 8);
    EXPECT_EQ(tabX(ids[1]), 8 + slot);
    EXPECT_FALSE(tabs->floatingTab()->isVisible());

    // The pointer still moving begins a new drag over the new order.
    moveTo(start + QPointF(145, 0));
    EXPECT_TRUE(tabs->drag().isDragging());
    EXPECT_EQ(tabs->drag().original, modelOrder());
    release(start + QPointF(145, 0));
    // The distance still counts from the original press: 145 / 131 rounds to one place.
    EXPECT_EQ(modelOrder()[1], ids[0]);
}

TEST_F(CollectionTabsTest, RemovingTheDraggedCollectionEndsItsGesture) {
    const QPointF start = press(ids[0]);
    moveTo(start + QPointF(140, 0));
    // Built as a separate list before the model is given its new contents.
    std::vector<Playlist> rest(model->playlists().begin() + 1, model->playlists().end());
    // No move or release follows, because the tab that took the press is no longer in the strip.
    model->setPlaylists(rest);
    EXPECT_FALSE(tabs->drag().isDragging());
    EXPECT_EQ(tabs->tab(ids[0]), nullptr);
    EXPECT_EQ(tabs->displayedOrder(), std::vector<QUuid>(ids.begin() + 1, ids.end()));
}

TEST_F(CollectionTabsTest, ContextMenuAsksTheOwner) {
    const std::unique_ptr<QMenu> menu = tabs->contextMenu(ids[2]);
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Переименовать…"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Удалить коллекцию…"));
    // The flag travels as a dynamic property on the action, since QAction has no such notion of
    // its own.
    EXPECT_FALSE(actions[0]->property("destructive").toBool());
    EXPECT_TRUE(actions[1]->property("destructive").toBool());
    actions[0]->trigger();
    actions[1]->trigger();
    ASSERT_EQ(renamed.size(), 1u);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(renamed[0].id, ids[2]);
    EXPECT_EQ(renamed[0].name, model->playlists()[2].name);
    EXPECT_EQ(deleted[0].id, ids[2]);
    // Both actions only call the owner's callbacks; renaming or deleting is left to whoever
    // receives them.
    EXPECT_EQ(model->playlists().size(), 5u);  // only asked
    // An id without a collection gives no menu, so callers have to check for null.
    EXPECT_EQ(tabs->contextMenu(QUuid::createUuid()), nullptr);
}

TEST_F(CollectionTabsTest, RightClickOpensTheMenuOfThatTab) {
    QStringList shown;
    // Armed before the event is sent, because the open menu keeps sendEvent from returning; the
    // timer fires in the menu's own event loop. If no menu opens, the list stays empty and the
    // comparison below fails.
    QTimer::singleShot(50, [&] {
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* action : popup->actions()) shown << action->text();
            popup->actions().constLast()->trigger();
            // Lets the menu's loop end, so that sendEvent returns and the checks can run.
            popup->close();
        }
    });
    CollectionTab* tab = tabs->tab(ids[1]);
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), tab->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(tab, &event);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Переименовать…"), QStringLiteral("Удалить коллекцию…")}));
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].id, ids[1]);
}

TEST_F(CollectionTabsTest, DropsGoToTheReceiverWithTheTabsCollection) {
    CollectionTab* target = tabs->tab(ids[3]);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/music/song.flac")});

    // Without a receiver the tab takes nothing.
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refused);
    EXPECT_FALSE(refused.isAccepted());

    std::vector<std::pair<QUuid, QList<QUrl>>> received;
    // The returned value decides whether the tab accepts the drop. The receiver gets the id of the
    // collection whose tab was hit, not that of the selected one.
    tabs->setDropReceiver([&](const QMimeData& dropped, const QUuid& playlistID) {
        received.emplace_back(playlistID, dropped.urls());
        return true;
    });
    // With a receiver set, the same data that was refused above is now accepted on entering.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].first, ids[3]);
    EXPECT_EQ(received[0].second, QList<QUrl>{QUrl::fromLocalFile("/music/song.flac")});
    EXPECT_EQ(model->selectedID(), ids[0]);  // a drop selects nothing

    // Replaces the first receiver. A tab with a receiver must still leave the drop unaccepted when
    // that receiver says no.
    tabs->setDropReceiver([](const QMimeData&, const QUuid&) { return false; });
    QMimeData token;
    token.setText("quorvel:track:x:y");
    QDropEvent refusedDrop(QPointF(10, 10), Qt::CopyAction, &token, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &refusedDrop);
    EXPECT_FALSE(refusedDrop.isAccepted());
}

TEST_F(CollectionTabsTest, PlusAddsAndSelectsACollection) {
    QTest::mouseClick(tabs->addButton(), Qt::LeftButton);
    ASSERT_EQ(model->playlists().size(), 6u);
    const Playlist& added = model->playlists().back();
    EXPECT_EQ(added.name, "Новая коллекция");
    EXPECT_EQ(model->selectedID(), added.id);
    ASSERT_NE(tabs->tab(added.id), nullptr);
    EXPECT_TRUE(tabs->tab(added.id)->selected());
    // The sixth tab stands at 8 + 5 * 131 = 663.
    EXPECT_EQ(tabX(added.id), 8 + 5 * slot);
    // Six tabs, five gaps and a margin at each end: 8 + 768 + 15 + 8 = 799, so the content grows
    // along with the new tab.
    EXPECT_EQ(tabs->scrollArea()->widget()->width(), 8 + 6 * 128 + 5 * 3 + 8);
}

TEST_F(CollectionTabsTest, ANewCollectionsNameShowsWholeInItsSemiboldTab) {
    QTest::mouseClick(tabs->addButton(), Qt::LeftButton);
    CollectionTab* added = tabs->tab(model->playlists().back().id);
    ASSERT_NE(added, nullptr);
    ASSERT_TRUE(added->selected());
    // The width stays fixed; the semibold weight widens the text but not the tab.
    EXPECT_EQ(added->width(), 128);
    EXPECT_GE(added->font().weight(), QFont::DemiBold);
    // Reads the text as painted, after any shortening, where name() would give the full name in
    // either case.
    EXPECT_EQ(added->shownText(), QStringLiteral("Новая коллекция"));

    // A name that cannot fit still ends in an ellipsis within the tab; a short one is untouched.
    model->renamePlaylist(ids[1], "Свадьба Анны и Михаила, второй день");
    const QString shortened = tabs->tab(ids[1])->shownText();
    EXPECT_TRUE(shortened.endsWith(QChar(0x2026))) << shortened.toStdString();
    // Measured with the tab's own font, so the ellipsis is included in the width that has to fit.
    EXPECT_LE(tabs->tab(ids[1])->fontMetrics().horizontalAdvance(shortened), 128);
    EXPECT_EQ(tabs->tab(ids[2])->shownText(), QStringLiteral("Коллекция 3"));
}

TEST_F(CollectionTabsTest, RenamesShowAtOnce) {
    model->renamePlaylist(ids[4], "Живой зал");
    // Read straight after the call, with no waiting: the tab has to follow the model within the
    // call itself.
    EXPECT_EQ(tabs->tab(ids[4])->name(), QStringLiteral("Живой зал"));
}

}  // namespace
}  // namespace quorvel
