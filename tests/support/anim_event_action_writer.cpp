#include "support/anim_event_action_writer.h"

#include "engine/animation/actor_data.h"
#include "engine/animation/package_user_data.h"
#include "engine/animation/playback/anim_event_actions.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/camera/camera_features.h"
#include "engine/features/engine_features.h"
#include "engine/features/logic/logic_features.h"
#include "platform/kernel/base/byte_order.h"

namespace test_support {

namespace {

constexpr uint32_t kItemVersion = 1;
constexpr uint32_t kNamesAsHashes = 2;

int ReadKeyActions(void* data, void*, AnimEventItem* key)
{
    return ReadAnimEventActions(data, nullptr, key);
}

} // namespace

std::string AnimEventActionBytes(const std::vector<StoredActionRecord>& actions)
{
    DesignerDataWriter list(true);
    list.Int(0);  // the list's flag word
    for (const StoredActionRecord& action : actions) {
        list.Hash(action.nameHash).Hash(action.moduleKey);
        list.Int(action.waitFor).Int(action.delayUnit).Int(action.delay).Int(action.intervalUnit).Int(action.interval);
        list.Int(action.repeatCount).Int(action.forever);
        list.Int(action.valueCount + 1).Hash(action.layoutId);
        if (action.values)
            action.values(list);
    }
    const std::vector<uint8_t> body = list.Bytes();
    std::vector<uint8_t> item(12);
    bkWriteU32(item.data(), 0, kItemVersion);
    bkWriteU32(item.data(), 4, kNamesAsHashes);
    bkWriteU32(item.data(), 8, uint32_t(actions.size()));
    item.insert(item.end(), body.begin(), body.end());
    return std::string(item.begin(), item.end());
}

StoredActionRecord GraphEventAction(const std::string& event)
{
    StoredActionRecord action;
    action.nameHash = kAnimGraphEventHash;
    action.moduleKey = kFeatureModuleEngine;
    action.valueCount = 3;  // the event, and the prop node's hash and scope
    action.values = [event](DesignerDataWriter& data) { data.String(event).Hash(0).Int(0); };
    return action;
}

StoredActionRecord TransitionPointAction(const std::string& name)
{
    StoredActionRecord action;
    action.nameHash = kTransitionPointHash;
    action.moduleKey = kFeatureModuleEngine;
    action.layoutId = faTransitionPoint::kLayoutId;
    action.valueCount = 1;
    action.values = [name](DesignerDataWriter& data) { data.String(name); };
    return action;
}

StoredActionRecord WaitAction()
{
    StoredActionRecord action;
    action.nameHash = kWaitHash;
    action.moduleKey = kFeatureModuleEngine;
    return action;
}

ScopedCompiledEventKeys::ScopedCompiledEventKeys()
{
    CreateFeatureRegistries();
    RegisterEngineFeatureTables();
    bSetActorLibraryHooks(ReadKeyActions, FreeAnimEventActions, nullptr);
}

ScopedCompiledEventKeys::~ScopedCompiledEventKeys()
{
    bSetActorLibraryHooks(nullptr, nullptr, nullptr);
    DeleteFeatureRegistries();
}

} // namespace test_support
