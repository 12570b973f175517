#include "engine/resources/resource_chain.h"

#include "platform/kernel/memory/memory.h"

void bReleaseResourceChain(ResourceChainRecord* record, int freeRecord, int wholeChain)
{
    if (record == nullptr)
        return;
    // The chain goes from its end, as it was built.
    if (wholeChain != 0 && record->next != nullptr) {
        bReleaseResourceChain(record->next, freeRecord, wholeChain);
        if (freeRecord != 0)
            record->next = nullptr;
    }
    if (record->first != nullptr) {
        bkReleaseResource(record->first);
        record->first = nullptr;
    }
    if (record->second != nullptr) {
        bkReleaseResource(record->second);
        record->second = nullptr;
    }
    if (freeRecord != 0)
        bkFree(record, 1);
}
