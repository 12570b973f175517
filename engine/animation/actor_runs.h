#pragma once
// Cutting a list of actors into runs of about equal evaluation cost, one run per runner of a
// task pool: handing the pool one actor an item cuts the job into many small tasks, each
// hand-off costing about as much as a small actor's evaluation.

#include <cstdint>

// Items [first, first + count) of the list.
struct ItemRun {
    int first;
    int count;
};

// The cost of one item of the list (an actor's node count); below 1 counts as 1.
using ItemWeight = uint32_t (*)(const void* item);

// Cuts `count` items of `itemSize` bytes at `items` into at most `parts` runs, in list order,
// each closing once the items so far reach its share of the total weight. Every item lies in
// exactly one run; no run is empty. Fills `runs` (room for `parts`) and returns the number of
// runs: 0 for no items, 1 for `parts` below 2.
int bSplitIntoEvenRuns(const void* items, int count, int itemSize, ItemWeight weightOf, int parts, ItemRun* runs);
