/*
 * Builds the output picker's items from the device list and the stored UID, and finds the item to
 * show as chosen.
 */
#include "ui/OutputChoices.hpp"

#include <algorithm>

namespace quorvel::OutputChoices {

std::vector<Item> items(const std::vector<AudioOutput>& devices, const std::string& storedUID) {
    std::vector<Item> result;
    result.reserve(devices.size() + 2);
    result.push_back({systemOutputTitle, "", std::nullopt});
    for (const AudioOutput& device : devices) result.push_back({device.name, device.uid, device.id});
    const bool listed = std::any_of(devices.begin(), devices.end(),
                                    [&](const AudioOutput& device) { return device.uid == storedUID; });
    // With devices A and B listed and C stored, C's item comes last, at index 3, and chosenIndex()
    // returns 3.
    if (!storedUID.empty() && !listed) result.push_back({disconnectedTitle, storedUID, std::nullopt});
    return result;
}

std::size_t chosenIndex(const std::vector<Item>& items, const std::string& storedUID) {
    const auto found =
        std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.value == storedUID; });
    // Without a match the first item is chosen, which is the system output in a list from items().
    return found == items.end() ? 0 : static_cast<std::size_t>(found - items.begin());
}

}  // namespace quorvel::OutputChoices
