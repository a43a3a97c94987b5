#pragma once

#include <optional>
#include <span>
#include <vector>

#include "forms/sessions.h"
#include "platform/system/chance.h"

namespace pavex {

/// A group's results in the sessions before the one being drawn.
using EarlierRooms = std::vector<std::optional<int>>;

/// The rooms of a session: `count` of them, numbered upwards from `first`.
struct Rooms {
    int first = 1;
    int count = 0;
};

struct Assignment {
    std::vector<int> results;  ///< for each group its room, no_room, or not_drawn if no place was left for it
    bool repeats_a_room = false;
};

/// Mode 1. Gives the rooms to consecutive groups from a random start, moving the start on while a group would repeat a
/// room. If every start would, the one first drawn holds.
Assignment draw_in_group_order(std::span<const EarlierRooms> groups, Rooms rooms, const Rand& rand);

/// Mode 2. Fills `places` one after the other, the rooms first, each with a group picked at random among those left.
/// A group that had the place's number before is put back, up to 1000 times for one place.
Assignment draw_each_room(std::span<const EarlierRooms> groups, Rooms rooms, int places, const Rand& rand);

}  // namespace pavex
