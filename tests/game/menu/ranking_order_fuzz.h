#pragma once
// Results records as outside input for the map ranking's order: any statistic, column and
// direction, any slots in the match. A round fails unless the order is the four slots once
// each, an empty row exactly for a slot out of the match, values ordered by the direction with
// equal ones in slot order, and direction 0 the slot order itself. Run by the ranking page's
// tests and fuzz_worlds' menu-worlds case.

#include "game/menu/map_ranking_page.h"
#include "game/world/game_records.h"

#include <random>
#include <string>

namespace ranking_order_fuzz {

// `rounds` records drawn from the generator; "" when every order held.
inline std::string RunRankingOrderCase(std::mt19937& random, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        GameEndResultsRecord results;
        for (GameEndSlotResults& slot : results.slots) {
            slot.score = int32_t(random() % 5) - 1;
            slot.frags = int32_t(random());
            slot.pickupsTaken = int32_t(random() % 3);
            slot.statisticsWord0 = int32_t(random() % 2);
        }
        results.rankColumn = uint8_t(random() % 4 == 0 ? random() % 256 : (random() % 4) * 4);
        results.sortDirection = int8_t(random() % 256);
        bool in[kRankingRows];
        for (bool& taking : in)
            taking = random() % 4 != 0;
        const RankingOrder order = OrderRanking(results, in);
        bool seen[kRankingRows] = {};
        const std::string at = "round " + std::to_string(round) + " column " + std::to_string(results.rankColumn) +
                               " direction " + std::to_string(results.sortDirection) + ": ";
        for (int32_t row = 0; row < kRankingRows; ++row) {
            const int32_t slot = order.slot[row];
            if (slot < 0 || slot >= kRankingRows)
                return at + "row " + std::to_string(row) + " names slot " + std::to_string(slot);
            if (seen[slot])
                return at + "slot " + std::to_string(slot) + " ranked twice";
            seen[slot] = true;
            if ((order.value[row] == kRankingEmpty) != !in[slot])
                return at + "slot " + std::to_string(slot) + (in[slot] ? " in the match shown empty" : " out of the match shown");
            if (order.value[row] < 0 && order.value[row] != kRankingEmpty)
                return at + "a value below 0";
            if (results.sortDirection == 0) {
                if (slot != row)
                    return at + "direction 0 moved slot " + std::to_string(slot) + " to row " + std::to_string(row);
                continue;
            }
            if (row == 0)
                continue;
            const int32_t before = order.value[row - 1], here = order.value[row];
            if (results.sortDirection > 0 ? before < here : before > here)
                return at + "row " + std::to_string(row) + " out of order";
            if (before == here && order.slot[row - 1] >= slot)
                return at + "equal values out of slot order at row " + std::to_string(row);
        }
    }
    return "";
}

} // namespace ranking_order_fuzz
