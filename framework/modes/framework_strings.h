#pragma once
// The framework's string tables: its own table "Framework_Strings", found once in the Global
// world's package (the reference package that stays with the world) and held with one
// reference until released, and the lookup of any
// other string table by name hash, framework package first.

#include "framework/base/framework_system.h"

#include <cstdint>

class CQResource;

// The process-wide cache behind the getters.
struct FrameworkStringsCache {
    uint32_t package;    // the Global world's package id when the lookup was made
    CQResource* table;   // "Framework_Strings", or null when it was not found
    uint32_t nameHash;   // name hash of "Framework_Strings"
    uint32_t loaded;     // 1 once the lookup has been made, found or not
};

// The cache as it stands (for tests and the state display; nothing should write through it).
const FrameworkStringsCache& GetFrameworkStringsCache();

// Looks "Framework_Strings" up in the live Global mode's package and keeps one
// reference to it; the cache is marked loaded even when the table is missing. Without a live
// Global mode with a package nothing is looked up and the cache stays unloaded, so a
// later call tries again. Answers 0.
int32_t LoadFrameworkStrings();
// The string table with the name hash: in the framework package, else in any package; null
// when neither has it.
CQResource* FindStringTable(uint32_t nameHash);
CQResource* GetFrameworkStrings();
uint32_t GetFrameworkStringsHash();
// Lets go of the table's reference and clears the cache; the next getter looks again.
void ReleaseFrameworkStrings();

// The Global system that owns the cache's lifetime: it releases the table when it goes.
class FrameworkStringsSystem : public FrameworkSystem {
public:
    explicit FrameworkStringsSystem(FrameworkMode* owner) : FrameworkSystem(owner) {}
    ~FrameworkStringsSystem() override;
    void Update() override {}
};
