#include "game/startup/game_features.h"

#include "engine/core/video_manager.h"
#include "engine/features/logic/logic_features.h"
#include "framework/base/framework_events.h"
#include "framework/users/user_manager.h"
#include "framework/users/user_system.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstddef>
#include <cstring>
#include <iterator>

namespace {

// The flag of SetUserActiveMessage that makes the user take part.
constexpr int32_t kUserActive = 1;

constexpr FeatureTableEntry kGameActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteDataOnlyStep, kScreenSizeApplyCustomViewportHash,
     faWendral_MenuPage_ScreenSize_ApplyCustomViewport::Create,
     faWendral_MenuPage_ScreenSize_ApplyCustomViewport::kName},
    {ExecuteDataOnlyStep, kScreenSizeSetFirstUserConfigurationHash,
     faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration::Create,
     faWendral_MenuPage_ScreenSize_SetFirstUserConfiguration::kName},
    {ExecuteStopVideoGroup, kStopVideoGroupHash, faWendralStopVideoGroup::Create, faWendralStopVideoGroup::kName},
    {ExecuteForceActiveInGame, kForceActiveInGameHash, faWendral_ForceActiveInGame::Create,
     faWendral_ForceActiveInGame::kName},
    {ExecuteDataOnlyStep, kScreenSizeSaveNewSettingsHash, faWendral_MenuPage_ScreenSize_SaveNewSettings::Create,
     faWendral_MenuPage_ScreenSize_SaveNewSettings::kName},
};
static_assert(FeatureTableSorted(kGameActions));

// Filled by the game's feature functions as they are built.
constexpr FeatureTableEntry kGameFunctions[] = {
    {nullptr, 0, nullptr, ""},
};

FeatureParamList ForceActiveParamList()
{
    static const FeatureParam params[] = {
        {HashName("user"), uint16_t(offsetof(ForceActiveParams, user)), kPropInt32},
    };
    return ParamsOf(params);
}

FeatureParamList StopVideoGroupParamList()
{
    static const FeatureParam params[] = {
        {HashName("group"), uint16_t(offsetof(StopVideoGroupParams, group)), kPropString, kVideoGroupParamSize},
        {HashName("fadetime"), uint16_t(offsetof(StopVideoGroupParams, fadeTime)), kPropFloat},
    };
    return ParamsOf(params);
}

} // namespace

const FeaturePropertyTable& GameFeatureProperties()
{
    // One parameter list per class, in the order of GameFeatureClass.
    static const FeaturePropertyTable table{
        kNoFeatureParams,
        kNoFeatureParams,
        kNoFeatureParams,
        ForceActiveParamList(),
        StopVideoGroupParamList(),
    };
    return table;
}

int ExecuteForceActiveInGame(CQFunctionActionParms* instance)
{
    const ForceActiveParams& p = FeatureParamsOf<faWendral_ForceActiveInGame>(instance);
    UserList* users = UserManager::GetLocalUsers(GetUserSystem());
    if (users == nullptr || p.user < 0 || uint32_t(p.user) >= users->Count()) {
        bkMessage("faWendral_ForceActiveInGame: no local user %d\n", int(p.user));
        return 0;
    }
    SendFrameworkEvent(EventSourceUsers, SetUserActiveMessage((*users)[uint32_t(p.user)], kUserActive));
    return 0;
}

int ExecuteStopVideoGroup(CQFunctionActionParms* instance)
{
    const StopVideoGroupParams& p = FeatureParamsOf<faWendralStopVideoGroup>(instance);
    // Designer text need not be terminated inside its field.
    char group[kVideoGroupParamSize + 1] = {};
    memcpy(group, p.group, kVideoGroupParamSize);
    if (g_videoManager == nullptr) {
        bkMessage("faWendralStopVideoGroup: no video manager for \"%s\"\n", group);
        return 0;
    }
    g_videoManager->StopGroup(HashNameExact(group), p.fadeTime);
    return 0;
}

const FeatureTableEntry* GameFeatureActions(uint32_t* recordCount)
{
    if (recordCount != nullptr)
        *recordCount = uint32_t(std::size(kGameActions));
    return kGameActions;
}

const FeatureTableEntry* GameFeatureFunctions(uint32_t* recordCount)
{
    if (recordCount != nullptr)
        *recordCount = uint32_t(std::size(kGameFunctions));
    return kGameFunctions;
}

bool CheckFeatureTable(const FeatureTableEntry* table, uint32_t recordCount, const char* caller)
{
    if (table == nullptr || recordCount == 0) {
        bkMessage("%s: a feature table without its empty record\n", caller);
        return false;
    }
    const FeatureTableEntry& empty = table[0];
    if (empty.nameHash != 0 || empty.execute != nullptr || empty.create != nullptr) {
        bkMessage("%s: record 0 of a feature table is not empty\n", caller);
        return false;
    }
    for (uint32_t i = 2; i < recordCount; ++i) {
        if (table[i - 1].nameHash < table[i].nameHash)
            continue;
        const char* name = table[i].name != nullptr ? table[i].name : "";
        bkMessage("%s: feature record %u \"%s\" (0x%08x) %s\n", caller, unsigned(i), name, unsigned(table[i].nameHash),
                  table[i - 1].nameHash == table[i].nameHash ? "repeats the hash before it" : "is out of order");
        return false;
    }
    return true;
}

bool RegisterCheckedFeatureTables(uint32_t moduleKey, const FeatureTableEntry* actions, uint32_t actionCount,
                                  const FeatureTableEntry* functions, uint32_t functionCount, const char* caller)
{
    if (!CheckFeatureTable(actions, actionCount, caller) || !CheckFeatureTable(functions, functionCount, caller))
        return false;
    RegisterFeatureActions(moduleKey, actionCount, actions);
    RegisterFeatureFunctions(moduleKey, functionCount, functions);
    return true;
}

bool RegisterGameFeatureTables()
{
    return RegisterCheckedFeatureTables(kFeatureModuleGame, kGameActions, uint32_t(std::size(kGameActions)),
                                        kGameFunctions, uint32_t(std::size(kGameFunctions)),
                                        "RegisterGameFeatureTables");
}
