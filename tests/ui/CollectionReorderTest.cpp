/*
 * Checks the arithmetic and the state of a tab drag with plain numbers, without widgets or an
 * event loop. A pointer distance becomes a number of slots, that number becomes a target index
 * inside the list, and the target gives a preview order. CollectionDrag keeps this state from one
 * movement to the next: changed() starts or updates a drag, and ended(), cancel() or idsChanged()
 * closes it. The distance passed in is the total since the press, not the step since the last
 * call.
 */
#include <gtest/gtest.h>

#include <QUuid>
#include <vector>

#include "ui/CollectionReorder.hpp"

namespace quorvel {
namespace {

constexpr double tabSlot = 131;  // 128-point tabs, 3 points apart

// The ids are random and distinct, so comparing two lists of them compares order alone.
std::vector<QUuid> makeIDs(int count) {
    std::vector<QUuid> ids;
    for (int i = 0; i < count; ++i) ids.push_back(QUuid::createUuid());
    return ids;
}

TEST(CollectionReorder, HalfASlotMovesOnePlaceAwayFromZero) {
    EXPECT_EQ(CollectionReorder::slotOffset(65, tabSlot), 0);
    EXPECT_EQ(CollectionReorder::slotOffset(65.5, tabSlot), 1);
    EXPECT_EQ(CollectionReorder::slotOffset(-65, tabSlot), 0);
    EXPECT_EQ(CollectionReorder::slotOffset(-65.5, tabSlot), -1);
    EXPECT_EQ(CollectionReorder::slotOffset(196.4, tabSlot), 1);
    EXPECT_EQ(CollectionReorder::slotOffset(196.5, tabSlot), 2);
    // A distance too large for an int is capped at 2^30, which leaves room to add a tab index
    // without overflow. Not-a-number counts as no movement.
    EXPECT_EQ(CollectionReorder::slotOffset(1e300, tabSlot), 1 << 30);
    EXPECT_EQ(CollectionReorder::slotOffset(std::nan(""), tabSlot), 0);
}

// The arguments are index, offset and count, and the sum is clamped to 0..count-1: 0 - 3 becomes
// 0, and 3 + 5 = 8 becomes 3 in a list of four.
TEST(CollectionReorder, TargetStaysWithinTheList) {
    EXPECT_EQ(CollectionReorder::targetIndex(0, -3, 4), 0);
    EXPECT_EQ(CollectionReorder::targetIndex(3, 5, 4), 3);
    EXPECT_EQ(CollectionReorder::targetIndex(1, 1, 4), 2);
    EXPECT_EQ(CollectionReorder::targetIndex(1, 1 << 30, 4), 3);
}

TEST(CollectionReorder, MovedTakesOutAndInserts) {
    const auto ids = makeIDs(4);
    // The target is the index in the finished list. Taking out ids[0] leaves 1, 2, 3, and
    // inserting it at 2 gives 1, 2, 0, 3.
    EXPECT_EQ(CollectionReorder::moved(ids, 0, 2), (std::vector<QUuid>{ids[1], ids[2], ids[0], ids[3]}));
    EXPECT_EQ(CollectionReorder::moved(ids, 3, 0), (std::vector<QUuid>{ids[3], ids[0], ids[1], ids[2]}));
    EXPECT_EQ(CollectionReorder::moved(ids, 2, 2), ids);
}

class CollectionDragTest : public ::testing::Test {
protected:
    std::vector<QUuid> ids = makeIDs(4);
    CollectionDrag drag;
};

TEST_F(CollectionDragTest, FirstMovementBeginsTheDrag) {
    drag.contentOrigin = 8;
    // False means only that the order stayed the same; the drag has begun all the same, as the
    // state below shows.
    EXPECT_FALSE(drag.changed(ids[1], 10, ids, tabSlot));
    EXPECT_EQ(drag.dragging, ids[1]);
    EXPECT_EQ(drag.original, ids);
    EXPECT_EQ(drag.preview, ids);
    EXPECT_EQ(drag.dragOrigin, 8);
}

TEST_F(CollectionDragTest, PreviewChangesOnlyWhenTheOrderDoes) {
    EXPECT_FALSE(drag.changed(ids[1], 65, ids, tabSlot));
    const auto change = drag.changed(ids[1], 65.5, ids, tabSlot);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->index, 1);
    EXPECT_EQ(change->target, 2);
    EXPECT_EQ(drag.preview, (std::vector<QUuid>{ids[0], ids[2], ids[1], ids[3]}));
    // 100 / 131 rounds to 1, the target already previewed, so no second change is reported.
    EXPECT_FALSE(drag.changed(ids[1], 100, ids, tabSlot));  // still within the same tabSlot
    // The target is worked out from the original order, not from the preview: index 1 minus one
    // slot is 0, although the tab was being shown at 2.
    const auto back = drag.changed(ids[1], -65.5, ids, tabSlot);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->target, 0);
    EXPECT_EQ(drag.preview, (std::vector<QUuid>{ids[1], ids[0], ids[2], ids[3]}));
}

TEST_F(CollectionDragTest, ScrollingDuringTheDragCountsAsTravel) {
    drag.contentOrigin = 8;
    EXPECT_FALSE(drag.changed(ids[0], 10, ids, tabSlot));
    // The content scrolled 131 points to the left under a pointer that moved 10 more.
    drag.contentOrigin = 8 - 131;
    // The origin moved from 8 to -123, which adds 131 to the pointer's 20: 151 in all, and 151 /
    // 131 rounds to one slot.
    const auto change = drag.changed(ids[0], 20, ids, tabSlot);
    ASSERT_TRUE(change);
    EXPECT_EQ(drag.effectiveTranslation(), 151);
    EXPECT_EQ(change->target, 1);
}

TEST_F(CollectionDragTest, OtherTabsAndUnknownIDsChangeNothing) {
    drag.changed(ids[1], 10, ids, tabSlot);
    // 300 points would be two slots, but the drag belongs to ids[1] until it ends.
    EXPECT_FALSE(drag.changed(ids[2], 300, ids, tabSlot));
    EXPECT_EQ(drag.preview, ids);

    CollectionDrag stranger;
    const QUuid unknown = QUuid::createUuid();
    // An id missing from the list still begins a drag, but with no index to move from the preview
    // stays as it was.
    EXPECT_FALSE(stranger.changed(unknown, 300, ids, tabSlot));
    EXPECT_EQ(stranger.dragging, unknown);
    EXPECT_EQ(stranger.preview, ids);
}

TEST_F(CollectionDragTest, EndHandsOverThePreviewEvenWhenUnchanged) {
    drag.changed(ids[2], 20, ids, tabSlot);
    EXPECT_EQ(drag.ended(), ids);
    EXPECT_FALSE(drag.isDragging());
    EXPECT_TRUE(drag.preview.empty());
    EXPECT_TRUE(drag.original.empty());
    EXPECT_EQ(drag.translation, 0);
    EXPECT_EQ(drag.ended(), std::nullopt);  // a second end without a drag
}

TEST_F(CollectionDragTest, CancelIgnoresTheRestOfTheGesture) {
    drag.changed(ids[0], 200, ids, tabSlot);
    // The flag set here outlives the drag, so later movements of the same gesture cannot start a
    // new one. Only ended() clears it.
    drag.cancel();
    EXPECT_FALSE(drag.isDragging());
    EXPECT_TRUE(drag.preview.empty());
    EXPECT_TRUE(drag.cancelled);
    EXPECT_FALSE(drag.changed(ids[0], 400, ids, tabSlot));
    EXPECT_FALSE(drag.isDragging());
    EXPECT_EQ(drag.ended(), std::nullopt);
    EXPECT_FALSE(drag.cancelled);
    // The next gesture drags again.
    EXPECT_TRUE(drag.changed(ids[0], 140, ids, tabSlot));
}

TEST_F(CollectionDragTest, ChangedIDsDropTheDragButNotTheCancellation) {
    drag.changed(ids[0], 200, ids, tabSlot);
    // Unlike cancel(), this leaves the gesture alive, so the next movement may start over.
    drag.idsChanged();
    EXPECT_FALSE(drag.isDragging());
    EXPECT_TRUE(drag.preview.empty());
    EXPECT_FALSE(drag.cancelled);
    // The pointer still moving begins a new drag over the new order.
    const auto fewer = std::vector<QUuid>(ids.begin(), ids.begin() + 3);
    // 270 / 131 rounds to 2, the last index of the shortened list.
    EXPECT_TRUE(drag.changed(ids[0], 270, fewer, tabSlot));
    EXPECT_EQ(drag.original, fewer);

    drag.cancel();
    drag.idsChanged();
    EXPECT_TRUE(drag.cancelled);
}

}  // namespace
}  // namespace quorvel
