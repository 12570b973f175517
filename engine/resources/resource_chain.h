#pragma once
// A package's chain of loaded-resource pairs: references the package layer holds while the
// package is loaded, let go when its record releases the package.

#include "platform/kernel/files/resource_registry.h"

struct ResourceChainRecord {
    bkResource* first;
    bkResource* second;
    ResourceChainRecord* next;
};
// Releases both references of every record (the rest of the chain first when wholeChain is
// set) and frees each record (bkFree) when freeRecord is set.
void bReleaseResourceChain(ResourceChainRecord* record, int freeRecord, int wholeChain);
