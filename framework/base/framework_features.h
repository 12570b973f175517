#pragma once
// The framework's feature tables: its feature actions under one module key and its feature
// functions under another, each with an empty table of the other kind beside it. The actions
// and functions that exist are listed; the menu core adds its own rows to the same tables.

#include <cstdint>

#include "engine/designer/feature_base.h"

constexpr uint32_t kFrameworkWaitHash = 0x33489519;  // faFramework_Wait

// A step that only waits: it has no parameters and its execution does nothing, so the list
// it belongs to spends its delay and countdown on it.
class faFramework_Wait : public CQActionListEntry {
public:
    static constexpr char kName[] = "faFramework_Wait";

    const char* GetName() const override { return kName; }
    uint32_t GetSize() const override { return sizeof(faFramework_Wait); }

    // Allocated with the given parameters (the default heap without); null without memory.
    static CQFunctionActionParms* Create(const AllocParams* params);
};

// The tables as registered (record 0 empty, then by unsigned name hash).
const FeatureTableEntry* FrameworkFeatureActions(uint32_t* recordCount);
const FeatureTableEntry* FrameworkFeatureFunctions(uint32_t* recordCount);

// The action table under kFeatureModuleFrameworkActions with an empty function table.
void RegisterFrameworkFeatureActions();
// The function table under kFeatureModuleFrameworkFunctions with an empty action table.
void RegisterFrameworkFeatureFunctions();
