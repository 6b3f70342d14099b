#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/RepeatMode.hpp"

// Which song comes next and how songs are inserted and reordered within one collection.
// Generic over the id type: `next`, `insertionIndex` and `move` need equality, `moveMany`
// also needs the set type's lookup (std::hash for the default std::unordered_set).
// Lists hold each id at most once.
namespace quorvel::PlaybackOrder {

// Takes a non-empty list of candidates and returns one of them, or none.
template <class Id>
using Chooser = std::function<std::optional<Id>(const std::vector<Id>&)>;

// Uniformly random element drawn from the system's random source; none for an empty list.
template <class Id>
std::optional<Id> randomElement(const std::vector<Id>& candidates) {
    if (candidates.empty()) {
        return std::nullopt;
    }
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, candidates.size() - 1);
    return candidates[pick(source)];
}

// The id to play after `current`, or none when nothing is to start. `naturalEnd` is true when
// the current song ended by itself, false when the user asked for the next one. Without a
// chooser, shuffle picks uniformly at random.
template <class Id>
std::optional<Id> next(const std::vector<Id>& list, const std::type_identity_t<std::optional<Id>>& current,
                       bool naturalEnd, bool autoStop, RepeatMode repeatMode, bool shuffle,
                       const std::type_identity_t<Chooser<Id>>& choose = {}) {
    if (list.empty()) {
        return std::nullopt;
    }
    if (naturalEnd && autoStop) {
        return std::nullopt;
    }
    const auto position = current ? std::find(list.begin(), list.end(), *current) : list.end();
    if (position == list.end()) {
        return list.front();
    }
    if (naturalEnd && repeatMode == RepeatMode::one) {
        return *current;
    }
    if (shuffle) {
        std::vector<Id> others;
        others.reserve(list.size() - 1);
        for (const Id& id : list) {
            if (!(id == *current)) {
                others.push_back(id);
            }
        }
        if (others.empty()) {
            return repeatMode == RepeatMode::all ? current : std::nullopt;
        }
        return choose ? choose(others) : randomElement(others);
    }
    const auto following = std::next(position);
    if (following != list.end()) {
        return *following;
    }
    return repeatMode == RepeatMode::all ? std::optional<Id>(list.front()) : std::nullopt;
}

// Position at which new items go so that they stand before `before`; the end when `before` is
// none or not in the list.
template <class Id>
std::size_t insertionIndex(const std::type_identity_t<std::optional<Id>>& before,
                           const std::vector<Id>& list) {
    if (!before) {
        return list.size();
    }
    return static_cast<std::size_t>(std::find(list.begin(), list.end(), *before) - list.begin());
}

// The list with `item` placed directly before `before`; unchanged when the two are equal or
// either is missing from the list.
template <class Id>
std::vector<Id> move(const std::type_identity_t<Id>& item, const std::type_identity_t<Id>& before,
                     const std::vector<Id>& list) {
    const auto contains = [&list](const Id& id) {
        return std::find(list.begin(), list.end(), id) != list.end();
    };
    if (item == before || !contains(item) || !contains(before)) {
        return list;
    }
    std::vector<Id> result;
    result.reserve(list.size());
    for (const Id& id : list) {
        if (!(id == item)) {
            result.push_back(id);
        }
    }
    result.insert(std::find(result.begin(), result.end(), before), item);
    return result;
}

// The list with every element of `items` gathered, in list order, before `before` (none: at the
// end). Unchanged when `items` is empty or holds `before`; members not in the list are ignored.
template <class Id, class Set = std::unordered_set<Id>>
std::vector<Id> moveMany(const Set& items, const std::type_identity_t<std::optional<Id>>& before,
                         const std::vector<Id>& list) {
    const auto isMoving = [&items](const Id& id) { return items.find(id) != items.end(); };
    if (items.empty() || (before && isMoving(*before))) {
        return list;
    }
    std::vector<Id> moving;
    std::vector<Id> rest;
    rest.reserve(list.size());
    for (const Id& id : list) {
        (isMoving(id) ? moving : rest).push_back(id);
    }
    const auto at = before ? std::find(rest.begin(), rest.end(), *before) : rest.end();
    rest.insert(at, moving.begin(), moving.end());
    return rest;
}

}  // namespace quorvel::PlaybackOrder
