/*
 * Checks the two ways of giving rooms to groups, draw_in_group_order() and draw_each_room(). Both
 * take the earlier rooms of each group, the first room with the number of rooms, and the source of
 * random numbers, so a test can dictate the numbers. One test pins exact results; the other feeds
 * made-up sites through both functions and works out for itself what must hold.
 */
#include "draw/modes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace pavex {
namespace {

TEST(Modes, GiveTheKnownAssignmentForKnownNumbers) {
    const std::vector<EarlierRooms> groups{{0}, {0}, {0}, {0}, {2}};
    EXPECT_EQ(draw_in_group_order(groups, {1, 3}, [](int) { return 3; }).results, (std::vector{0, 0, 1, 2, 3}));
    // From row 4, row 5 would get room 2 again, so the start moves on.
    EXPECT_EQ(draw_in_group_order(groups, {1, 3}, [](int) { return 4; }).results, (std::vector{2, 3, 0, 0, 1}));

    int picks = 0;
    const std::vector<EarlierRooms> pair{{0}, {2}};
    const Assignment forced = draw_each_room(pair, {1, 1}, 2, [&](int) { return ++picks, 1; });
    EXPECT_EQ(picks, 1001);
    EXPECT_EQ(forced.results, (std::vector{1, 0}));
    EXPECT_FALSE(forced.repeats_a_room);
}

TEST(Modes, GiveEachRoomOnceAndWarnExactlyWhenOneRepeats) {
    std::mt19937 generator(1);
    const Rand rand = [&](int n) { return std::uniform_int_distribution(1, n)(generator); };
    for (int site = 0; site < 400; ++site) {
        const int count = rand(8);
        std::vector<EarlierRooms> groups(count);
        // The earlier rooms pile up over the sessions, so repeats become unavoidable: a single
        // group gets room 101 in session 1 and again in session 2, where the warning is due.
        for (int session = 1; session <= 9; ++session) {
            const Rooms rooms{101, rand(count)};
            const Assignment drawn =
                site % 2 ? draw_in_group_order(groups, rooms, rand) : draw_each_room(groups, rooms, count, rand);
            for (int room = 101; room < 101 + rooms.count; ++room)
                ASSERT_EQ(std::ranges::count(drawn.results, room), 1);
            ASSERT_EQ(std::ranges::count(drawn.results, no_room), count - rooms.count);

            bool repeats = false;
            for (int group = 0; group < count; ++group) {
                const std::optional<int> room = drawn.results[group];
                // Must come before the push_back, or every room would count as its own repeat. A
                // group left without a room has 0 here, which is no repeat.
                repeats |= room > 0 && std::ranges::count(groups[group], room) > 0;
                groups[group].push_back(room);
            }
            ASSERT_EQ(drawn.repeats_a_room, repeats);
        }
    }
}

}  // namespace
}  // namespace pavex
