#pragma once
// The behaviour kind table: the short behaviour names of world data ("prop", "refpoint",
// "trigger_box" ...) with the class that implements each and the behaviour's kind number.
// The two hash columns are filled once when the world system is configured.

#include <cstdint>

struct BehaviourKindRecord {
    const char* shortName;  // null ends the table
    uint32_t shortNameHash; // 0 until the world system is configured
    const char* className;
    uint32_t classNameHash;
    int32_t kind;
};

constexpr int kBehaviourKindRecords = 41;
// The kind of an empty behaviour slot, carried by the terminator.
constexpr int32_t kEmptyBehaviourKind = 50;

extern BehaviourKindRecord BehaviourKindTable[kBehaviourKindRecords];

// HashName of every record's short name and class name, up to the terminator.
void HashBehaviourKindTable();
// The first record whose short name matches (by HashName, so A-Z in any case), or null.
const BehaviourKindRecord* FindBehaviourKindByName(const char* shortName);
const BehaviourKindRecord* FindBehaviourKindByNameHash(uint32_t shortNameHash);
// The first record of the kind: the default class of that kind; null when none has it.
const BehaviourKindRecord* FindBehaviourKindByKind(int32_t kind);
