#include "framework/base/framework_features.h"

#include "engine/features/logic/logic_features.h"

#include <iterator>

namespace {

constexpr FeatureTableEntry kFrameworkActions[] = {
    {nullptr, 0, nullptr, nullptr},
    {ExecuteDataOnlyStep, kFrameworkWaitHash, faFramework_Wait::Create, faFramework_Wait::kName},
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
