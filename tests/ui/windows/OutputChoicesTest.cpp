/*
 * Checks how a list of audio devices and a stored device identifier turn into the rows of the
 * output picker, and which row counts as chosen. The table test builds rows with items() and hands
 * those same rows to chosenIndex(), so the index is checked against the list it belongs to. The
 * second test looks at row order alone.
 */
#include <gtest/gtest.h>

#include "ui/OutputChoices.hpp"

namespace quorvel {
namespace {

using OutputChoices::Item;

const AudioOutput speakers{4, "alsa_output.speakers", "Колонки"};
const AudioOutput headphones{9, "usb.headphones", "Наушники"};

TEST(OutputChoices, ItemsForTheStoredDevice) {
    struct Case {
        const char* name;
        std::vector<AudioOutput> devices;
        std::string stored;
        std::vector<Item> items;
        std::size_t chosen;
    };
    // The system row has an empty identifier, so an empty stored string selects it at index 0,
    // with or without devices.
    const Item system{"Системный выход", "", std::nullopt};
    const Item speakersItem{"Колонки", "alsa_output.speakers", 4};
    const Item headphonesItem{"Наушники", "usb.headphones", 9};
    const std::vector<Case> cases = {
        {"system output", {speakers, headphones}, "", {system, speakersItem, headphonesItem}, 0},
        {"listed device",
         {speakers, headphones},
         "usb.headphones",
         {system, speakersItem, headphonesItem},
         2},
        {"device gone",
         {speakers, headphones},
         "bt.gone",
         {system,
          speakersItem,
          headphonesItem,
          {"Устройство отключено · системный выход", "bt.gone", std::nullopt}},
         3},
        {"no devices, device gone",
         {},
         "bt.gone",
         {system, {"Устройство отключено · системный выход", "bt.gone", std::nullopt}},
         1},
        {"no devices, system output", {}, "", {system}, 0},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.name);
        const auto items = OutputChoices::items(item.devices, item.stored);
        EXPECT_EQ(items, item.items);
        EXPECT_EQ(OutputChoices::chosenIndex(items, item.stored), item.chosen);
    }
}

TEST(OutputChoices, DevicesKeepTheListsOrder) {
    // The list comes sorted by name; the picker does not sort again.
    const auto items = OutputChoices::items({headphones, speakers}, "");
    // Fatal on a wrong size, because the lines below index up to items[2].
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[1].title, "Наушники");
    EXPECT_EQ(items[2].title, "Колонки");
}

}  // namespace
}  // namespace quorvel
