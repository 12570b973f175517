#pragma once
// Creation of reference-counted objects by the name hash of their class, so that a class
// registered later under the same name (a framework or game override) replaces the engine's.
// The records and the create-by-hash calls are the class registry's; this is the flags
// report they share.

#include "engine/registry/class_registry.h"

#include <cstdint>

// Stores the record's flags word (0 for no record) through flagsOut when it is not null.
void GetFactoryEntryFlags(const ClassFactoryEntry* entry, uint32_t* flagsOut);
