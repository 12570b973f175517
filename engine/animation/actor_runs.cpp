#include "engine/animation/actor_runs.h"

namespace {

uint64_t WeightAt(const void* items, int index, int itemSize, ItemWeight weightOf)
{
    const uint32_t w = weightOf(static_cast<const uint8_t*>(items) + size_t(index) * size_t(itemSize));
    // A weightless item still costs its hand-off, and a zero total would close a run per item.
    return w == 0 ? 1 : w;
}

} // namespace

int bSplitIntoEvenRuns(const void* items, int count, int itemSize, ItemWeight weightOf, int parts, ItemRun* runs)
{
    if (items == nullptr || count <= 0 || runs == nullptr)
        return 0;
    if (parts < 1)
        parts = 1;
    uint64_t total = 0;
    for (int i = 0; i < count; ++i)
        total += WeightAt(items, i, itemSize, weightOf);
    int made = 0;
    int begin = 0;
    uint64_t done = 0;
    for (int i = 0; i < count; ++i) {
        done += WeightAt(items, i, itemSize, weightOf);
        // Run k closes once the weight so far reaches (k + 1) / parts of the total; the last
        // closes with the last item, since done * parts reaches total * parts only there.
        if (done * uint64_t(parts) >= total * uint64_t(made + 1) || i + 1 == count) {
            runs[made++] = ItemRun{begin, i + 1 - begin};
            begin = i + 1;
        }
    }
    return made;
}
