#pragma once
// One case of damaged decal-system data as a world file might carry it: the system's designer
// stream of random values (capacities past their bound, vertex formats the display lacks,
// facing rates of 0 and above 60, values that are not finite) with bytes overwritten and cut
// short, read by the system, then quads, triangles and strips of random counts and minimums
// added, removed, attached, made facing and aged. The case fails when the slot table stops
// describing its runs (a free run that does not count down to its end, a run without its
// decal record, two decals in one record), the counts disagree with the table, the drawn
// range leaves the capacity or the facing interval is below a frame. Needs the memory system.

#include <random>
#include <string>

namespace test_support {

struct DecalDataCaseResult {
    const char* kind = "";  // "decals built" or "decals refused"
    // Empty when the case held; else what went wrong.
    std::string fault;
};

DecalDataCaseResult RunDecalDataCase(std::mt19937& random);

} // namespace test_support
