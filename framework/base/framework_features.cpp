#include "framework/base/framework_features.h"

#include "engine/features/logic/logic_features.h"
#include "engine/features/pools/pool_features.h"
#include "framework/base/framework_schema.h"

#include <iterator>

namespace {

constexpr FeatureTableEntry kFrameworkActions[] = {
    {nullptr, 0, nullptr, nullptr},
    {ExecuteDataOnlyStep, kFrameworkLoopForEachItemHash, faFramework_LoopForEachItem::Create,
     faFramework_LoopForEachItem::kName},
    {ExecuteDataOnlyStep, kFrameworkWaitHash, faFramework_Wait::Create, faFramework_Wait::kName},
    {ExecuteDataOnlyStep, kFrameworkLoopNextItemHash, faFramework_LoopNextItem::Create,
     faFramework_LoopNextItem::kName},
};
static_assert(FeatureTableSorted(kFrameworkActions));

// Filled by the menu core's functions.
constexpr FeatureTableEntry kFrameworkFunctions[] = {
    {nullptr, 0, nullptr, nullptr},
};

// The empty table registered beside each of the two.
constexpr FeatureTableEntry kNoFeatures[] = {
    {nullptr, 0, nullptr, nullptr},
};

} // namespace

CQFunctionActionParms* faFramework_Wait::Create(const AllocParams* params)
{
    return new (params) faFramework_Wait();
}

const PropertyView& faFramework_LoopForEachItem::View()
{
    // The schema holds the class's view; without it the marker shows no parameters.
    static const int16_t noSlots[1] = {kEmptySlot};
    static const PropertyTable noTable{noSlots, 0, nullptr, nullptr, 0};
    static const PropertyView none{&noTable, 0, 0};
    const PropertyView* view = FindFrameworkView(kFrameworkLoopForEachItemHash);
    return view != nullptr ? *view : none;
}

void faFramework_LoopForEachItem::SetDefaults(LoopForEachItemParams* p)
{
    *p = LoopForEachItemParams{NodeValue{kSelfNodeHash, 1, nullptr}, 0};
}

CQFunctionActionParms* faFramework_LoopNextItem::Create(const AllocParams* params)
{
    return new (params) faFramework_LoopNextItem();
}

const FeatureTableEntry* FrameworkFeatureActions(uint32_t* recordCount)
{
    if (recordCount != nullptr)
        *recordCount = uint32_t(std::size(kFrameworkActions));
    return kFrameworkActions;
}

const FeatureTableEntry* FrameworkFeatureFunctions(uint32_t* recordCount)
{
    if (recordCount != nullptr)
        *recordCount = uint32_t(std::size(kFrameworkFunctions));
    return kFrameworkFunctions;
}

void RegisterFrameworkFeatureActions()
{
    RegisterFeatureActions(kFeatureModuleFrameworkActions, uint32_t(std::size(kFrameworkActions)), kFrameworkActions);
    RegisterFeatureFunctions(kFeatureModuleFrameworkActions, uint32_t(std::size(kNoFeatures)), kNoFeatures);
}

void RegisterFrameworkFeatureFunctions()
{
    RegisterFeatureFunctions(kFeatureModuleFrameworkFunctions, uint32_t(std::size(kFrameworkFunctions)),
                             kFrameworkFunctions);
    RegisterFeatureActions(kFeatureModuleFrameworkFunctions, uint32_t(std::size(kNoFeatures)), kNoFeatures);
}
