#pragma once
// How many resources of one type the registry holds, so a test can see that what it loaded
// was released again.

#include "platform/kernel/files/resource_registry.h"

namespace test_support {

inline int CountResources(int type)
{
    int count = 0;
    int cursor = 0;
    for (bkResource* r = bkNextResourceOfType(type, nullptr, &cursor); r != nullptr;
         r = bkNextResourceOfType(type, r, &cursor)) {
        ++count;
    }
    return count;
}

} // namespace test_support
