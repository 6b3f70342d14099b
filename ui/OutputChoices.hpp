#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "playback/outputs/AudioOutput.hpp"

namespace quorvel::OutputChoices {

inline constexpr const char* systemOutputTitle = "Системный выход";
inline constexpr const char* disconnectedTitle = "Устройство отключено · системный выход";

// One item of the output picker: what it shows and the device UID it stores.
struct Item {
    std::string title;
    std::string value;
    // The listed device the item stands for; none for the system output and a device that is gone.
    std::optional<std::uint32_t> deviceID;

    friend bool operator==(const Item&, const Item&) = default;
};

// The picker's items in order: the system output (value ""), one per listed device in the list's
// order (its name, its UID), and, only while a stored device is not listed, an item for it that
// keeps the stored UID as its value, so the picker shows it chosen while the system output plays.
std::vector<Item> items(const std::vector<AudioOutput>& devices, const std::string& storedUID);

// The item shown as chosen: the first whose value is the stored UID (items() always has one).
std::size_t chosenIndex(const std::vector<Item>& items, const std::string& storedUID);

}  // namespace quorvel::OutputChoices
