/*
 * Turns pointer movements into a new order of ids, with no widget involved. The order at the start
 * of a drag is kept, and each movement places the dragged id anew from it, so rounding does not
 * build up over a long drag. After cancel() further calls of changed() are ignored until ended()
 * clears the mark, so ended() has to be called for cancelled gestures as well.
 */
#include "ui/CollectionReorder.hpp"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace CollectionReorder {

// With a slot of 100, a travel of 149 gives 1, 150 gives 2 and -150 gives -2.
int slotOffset(double travel, double slot) {
    // Written as a negation so that a NaN slot is refused as well.
    if (!(slot > 0) || !std::isfinite(travel)) return 0;
    const double whole = std::round(travel / slot);  // halves away from zero
    constexpr double largest = 1 << 30;
    return static_cast<int>(std::clamp(whole, -largest, largest));
}

int targetIndex(int index, int offset, int count) {
    if (count <= 0) return 0;
    // Widened so that the sum cannot overflow.
    const long long target = static_cast<long long>(index) + offset;
    return static_cast<int>(std::clamp<long long>(target, 0, count - 1));
}

// Both indices must lie within `ids`. `to` counts after the removal, so the id ends up exactly
// there: A B C D from 0 to 2 gives B C A D.
std::vector<QUuid> moved(std::vector<QUuid> ids, int from, int to) {
    const QUuid id = ids[static_cast<std::size_t>(from)];
    ids.erase(ids.begin() + from);
    ids.insert(ids.begin() + to, id);
    return ids;
}

}  // namespace CollectionReorder

std::optional<CollectionDrag::PreviewChange> CollectionDrag::changed(const QUuid& id, double newTranslation,
                                                                     const std::vector<QUuid>& modelIDs,
                                                                     double slot) {
    if (cancelled) return std::nullopt;
    if (!dragging) {
        original = modelIDs;
        preview = original;
        dragging = id;
        dragOrigin = contentOrigin;
    }
    if (*dragging != id) return std::nullopt;
    const auto found = std::find(original.begin(), original.end(), id);
    if (found == original.end()) return std::nullopt;
    const int index = static_cast<int>(found - original.begin());

    translation = newTranslation;
    const int offset = CollectionReorder::slotOffset(effectiveTranslation(), slot);
    const int target = CollectionReorder::targetIndex(index, offset, static_cast<int>(original.size()));
    std::vector<QUuid> order = CollectionReorder::moved(original, index, target);
    if (order == preview) return std::nullopt;
    preview = std::move(order);
    return PreviewChange{index, target};
}

std::optional<std::vector<QUuid>> CollectionDrag::ended() {
    if (!dragging) {
        cancelled = false;
        return std::nullopt;
    }
    std::vector<QUuid> order = std::move(preview);
    dragging.reset();
    preview.clear();
    original.clear();
    translation = 0;
    cancelled = false;
    return order;
}

void CollectionDrag::cancel() {
    dragging.reset();
    preview.clear();
    original.clear();
    translation = 0;
    cancelled = true;
}

void CollectionDrag::idsChanged() {
    if (!dragging) return;
    dragging.reset();
    preview.clear();
    original.clear();
    translation = 0;
}

}  // namespace quorvel
