#pragma once

#include <QUuid>
#include <optional>
#include <vector>

namespace quorvel {

// The state of a drag that reorders the collection tabs, and its steps, apart from any widget. The
// strip feeds it pointer movements and layout changes; it decides the previewed order and the
// order handed to the model.
struct CollectionDrag {
    // The order shown while a drag is in progress; empty when no drag.
    std::vector<QUuid> preview;
    // The collection order when the drag began; empty when no drag.
    std::vector<QUuid> original;
    // The collection whose tab is dragged.
    std::optional<QUuid> dragging;
    // Horizontal pointer distance from where the gesture began, in the strip's fixed coordinates.
    double translation = 0;
    // Escape cancelled this gesture; its further movement is ignored until it ends.
    bool cancelled = false;
    // Left edge of the scrolling content in the strip's fixed coordinates, now and when the drag
    // began.
    double contentOrigin = 0;
    double dragOrigin = 0;

    // The pointer's travel in content coordinates: scrolling during the drag counts as movement.
    double effectiveTranslation() const { return translation + dragOrigin - contentOrigin; }

    // A new preview: the dragged tab moved from index to target of `original`.
    struct PreviewChange {
        int index;
        int target;
    };

    // One pointer movement of the gesture on the tab of `id`, `modelIDs` the collections in the
    // model's order, `slot` one tab's width plus the spacing. Begins the drag on the first
    // movement; returns the change when the previewed order changed.
    std::optional<PreviewChange> changed(const QUuid& id, double translation,
                                         const std::vector<QUuid>& modelIDs, double slot);

    // The gesture ended: the order to hand to the model when a drag was in progress (also when it
    // equals the model's order); none after a cancelled drag or when none began.
    std::optional<std::vector<QUuid>> ended();

    // Escape: back to the model's order at once; the rest of the gesture is ignored.
    void cancel();

    // The model's collection ids changed: a drag in progress is dropped (`cancelled` stays).
    void idsChanged();

    bool isDragging() const { return dragging.has_value(); }
};

namespace CollectionReorder {

// Whole slots travelled: travel / slot rounded to the nearest integer, halves away from zero.
int slotOffset(double travel, double slot);

// index + offset, kept within 0 ... count − 1.
int targetIndex(int index, int offset, int count);

// `ids` with the id at `from` taken out and inserted at `to`.
std::vector<QUuid> moved(std::vector<QUuid> ids, int from, int to);

}  // namespace CollectionReorder
}  // namespace quorvel
