/*
 * Deals the places of a session to groups and reports whether a group got a room that it had
 * before. Both modes count places from 0 and turn each into a room number, or into no_room once
 * the rooms are used up. Mode 1 tries whole rotations of the group list, while mode 2 settles one
 * place after the other. Nothing is stored here: the outcome goes back to the caller as an
 * Assignment in the order of `groups`.
 */
#include "draw/modes.h"

#include <algorithm>
#include <numeric>

namespace pavex {
namespace {

constexpr int picks_per_place = 1000;

/// The number of a place, counted from 0. Beyond the rooms it may outgrow an int.
long long number_of(int place, Rooms rooms) {
    return static_cast<long long>(rooms.first) + place;
}

int result_of(int place, Rooms rooms) {
    return place < rooms.count ? rooms.first + place : no_room;
}

bool had_room(const EarlierRooms& earlier, long long number) {
    return std::ranges::any_of(earlier, [number](std::optional<int> room) { return room == number; });
}

bool start_repeats_a_room(std::span<const EarlierRooms> groups, Rooms rooms, int start) {
    const int count = static_cast<int>(groups.size());
    // Places past the rooms get no_room and cannot repeat one, so they are not compared. With 3
    // groups and start 2, places 0, 1 and 2 fall to groups 2, 0 and 1.
    for (int place = 0; place < std::min(rooms.count, count); ++place) {
        if (had_room(groups[(start + place) % count], number_of(place, rooms))) return true;
    }
    return false;
}

/// An earlier result that is unknown might have been this very room.
bool surely_never_had(const EarlierRooms& earlier, long long number) {
    return std::ranges::all_of(earlier, [number](std::optional<int> room) { return room && *room != number; });
}

}  // namespace

Assignment draw_in_group_order(std::span<const EarlierRooms> groups, Rooms rooms, const Rand& rand) {
    const int count = static_cast<int>(groups.size());
    if (count == 0) return {};

    // The result of rand is used as counting from 1, so 1 is taken off to get an index.
    const int drawn = rand(count) - 1;
    int moved = 0;
    while (moved < count && start_repeats_a_room(groups, rooms, (drawn + moved) % count)) ++moved;

    // After a full round the start is back where it was drawn.
    Assignment assignment{.results = std::vector<int>(count), .repeats_a_room = moved == count};
    for (int place = 0; place < count; ++place) {
        assignment.results[(drawn + moved + place) % count] = result_of(place, rooms);
    }
    return assignment;
}

Assignment draw_each_room(std::span<const EarlierRooms> groups, Rooms rooms, int places, const Rand& rand) {
    Assignment assignment{.results = std::vector<int>(groups.size(), not_drawn)};
    std::vector<int> pool(groups.size());
    std::iota(pool.begin(), pool.end(), 0);

    for (int place = 0; place < places && !pool.empty(); ++place) {
        const long long number = number_of(place, rooms);
        auto pick = pool.begin();
        // If no pick passes, the last one stands, so a place is filled even when all groups left
        // had the number.
        for (int picks = 1; picks <= picks_per_place; ++picks) {
            pick = pool.begin() + (rand(static_cast<int>(pool.size())) - 1);
            if (surely_never_had(groups[*pick], number)) break;
        }
        assignment.results[*pick] = result_of(place, rooms);
        // An unknown earlier result causes another pick above, but only a known repeat is
        // reported.
        if (place < rooms.count && had_room(groups[*pick], number)) assignment.repeats_a_room = true;
        pool.erase(pick);
    }
    return assignment;
}

}  // namespace pavex
