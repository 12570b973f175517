#include "engine/registry/class_factory.h"

void GetFactoryEntryFlags(const ClassFactoryEntry* entry, uint32_t* flagsOut)
{
    if (flagsOut)
        *flagsOut = entry ? entry->flag : 0;
}
