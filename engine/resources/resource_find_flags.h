#pragma once
// The option byte of resource searches.

#include <cstdint>

struct ResourceFindFlags {
    uint8_t bits;

    // The source byte with bits a and b set.
    static ResourceFindFlags Make(int bitA, int bitB, ResourceFindFlags source)
    {
        return ResourceFindFlags{uint8_t(source.bits | (1u << bitA) | (1u << bitB))};
    }
};
