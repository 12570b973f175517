#pragma once
// The framework's feature tables: its feature actions under one module key and its feature
// functions under another, each with an empty table of the other kind beside it. The actions
// and functions that exist are listed; the menu core adds its own rows to the same tables.

#include <cstdint>

#include "engine/designer/feature_base.h"
#include "engine/registry/property_view.h"
#include "engine/registry/value_layout.h"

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

// The item-loop bracket of page lists: markers that do nothing when run. The menu default
// actions unroll what lies between them once per item of the page, retargeting the copies
// from the template item to each item, before the list is first used.
constexpr uint32_t kFrameworkLoopForEachItemHash = 0x020881c5;  // faFramework_LoopForEachItem
constexpr uint32_t kFrameworkLoopNextItemHash = 0xcb0ce631;     // faFramework_LoopNextItem

struct LoopForEachItemParams {
    NodeValue templateNode;  // "$self" (scope 1) unless the designer names the template item
    uint8_t reverse;
};

class faFramework_LoopForEachItem
    : public FeatureClass<faFramework_LoopForEachItem, CQActionListEntry, LoopForEachItemParams> {
public:
    static constexpr char kName[] = "faFramework_LoopForEachItem";
    // Stored values are read whatever layout the data names.
    static constexpr uint32_t kLayoutId = kAnyFeatureLayout;
    static const PropertyView& View();
    static void SetDefaults(LoopForEachItemParams* p);
};

class faFramework_LoopNextItem : public CQActionListEntry {
public:
    static constexpr char kName[] = "faFramework_LoopNextItem";

    const char* GetName() const override { return kName; }
    uint32_t GetSize() const override { return sizeof(faFramework_LoopNextItem); }
    static CQFunctionActionParms* Create(const AllocParams* params);
};

// The tables as registered (record 0 empty, then by unsigned name hash).
const FeatureTableEntry* FrameworkFeatureActions(uint32_t* recordCount);
const FeatureTableEntry* FrameworkFeatureFunctions(uint32_t* recordCount);

// The action table under kFeatureModuleFrameworkActions with an empty function table.
void RegisterFrameworkFeatureActions();
// The function table under kFeatureModuleFrameworkFunctions with an empty action table.
void RegisterFrameworkFeatureFunctions();
