#include "engine/behaviours/stock_player_support.h"

#include "engine/behaviours/control_behaviours.h"
#include "engine/behaviours/player_animation_seam.h"
#include "engine/core/controller.h"
#include "engine/core/node_reference.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/character_hooks.h"
#include "engine/registry/value_layout.h"
#include "platform/input/input_map.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

int32_t StockSettingOffset(uint32_t classHash, uint32_t key)
{
    return EngineCatalogueFieldOffset(classHash, key, kNativePointerWidth);
}

CQEntityClass* StockSettings(CQEntityClass* instance, uint32_t classHash)
{
    return instance != nullptr && instance->IsKindOf(classHash) ? instance : nullptr;
}

float StockFloat(CQEntityClass* settings, int32_t offset)
{
    float value = 0.0f;
    if (settings != nullptr && offset >= 0)
        std::memcpy(&value, settings->Attributes() + offset, sizeof value);
    return value;
}

int32_t StockInt(CQEntityClass* settings, int32_t offset)
{
    int32_t value = 0;
    if (settings != nullptr && offset >= 0)
        std::memcpy(&value, settings->Attributes() + offset, sizeof value);
    return value;
}

bool StockBool(CQEntityClass* settings, int32_t offset)
{
    return settings != nullptr && offset >= 0 && settings->Attributes()[offset] != 0;
}

void* StockPointer(CQEntityClass* settings, int32_t offset)
{
    void* value = nullptr;
    if (settings != nullptr && offset >= 0)
        std::memcpy(&value, settings->Attributes() + offset, sizeof value);
    return value;
}

CQController* StockFindInput(CQEntityClass* settings, int32_t offset, CQWorldNode* context)
{
    if (settings == nullptr || offset < 0)
        return nullptr;
    NodeValue value{};
    std::memcpy(&value, settings->Attributes() + offset, sizeof value);
    CQNodeReference reference{value.nameHash, uint32_t(value.scope), kNoNodeHandle};
    CQBehaviour* found = reference.FindBehaviour(kBehaviourKindController, context);
    // Another class filed under the controller kind has no controllers to read.
    if (found == nullptr || !found->IsA(CQBehaviourController::GetTypeId()))
        return nullptr;
    return static_cast<CQBehaviourController*>(found)->controllers[0];
}

int32_t StockChannelEdge(const CQController* input, int channel)
{
    const InputChannel* c = input != nullptr ? input->Channel(channel) : nullptr;
    return c != nullptr ? c->edgeCode : kEdgeNone;
}

float StockChannelShare(const InputChannel* channel)
{
    if (channel == nullptr || channel->maximum == 0)
        return 0.0f;
    return float(channel->value) / float(channel->maximum);
}

namespace {

constexpr uint32_t kSkeletonKindBiped = 0xCBEF8CF1;
constexpr uint32_t kSkeletonKindLegs = 0x5C11C590;
constexpr int kMaxLimbs = 4;

// Leg chains by skeleton, tried in order.
struct LegSet {
    const char* feet[kMaxLimbs];
    const char* knees[kMaxLimbs];
    const char* hips[kMaxLimbs];
    int limbs;
    uint32_t kind;
};
constexpr LegSet kLegSets[] = {
    {{"lrearpaw", "rrearpaw", "lwrist", "rwrist"},
     {"lankle", "rankle", "lelbow", "relbow"},
     {"lknee", "rknee", "lshoulder", "rshoulder"},
     4,
     kSkeletonKindBiped},
    {{"lankle", "rankle"}, {"lknee", "rknee"}, {"lhip", "rhip"}, 2, kSkeletonKindBiped},
    {{"lf_foot", "rt_foot"}, {"lf_knee", "rt_knee"}, {"lf_thigh", "rt_thigh"}, 2, kSkeletonKindLegs},
};

} // namespace

SimLegIK* StockSetupLegIK(SimCharacter* character, CQActorInstance* model)
{
    PlayerAnimationPort& anim = GetPlayerAnimationPort();
    for (const LegSet& set : kLegSets) {
        if (!anim.HasBone(model, set.feet[0]) || !anim.HasBone(model, set.knees[0]) ||
            !anim.HasBone(model, set.hips[0]))
            continue;
        uint32_t feet[kMaxLimbs] = {}, knees[kMaxLimbs] = {}, hips[kMaxLimbs] = {};
        for (int i = 0; i < set.limbs; ++i) {
            feet[i] = HashName(set.feet[i]);
            knees[i] = HashName(set.knees[i]);
            hips[i] = HashName(set.hips[i]);
        }
        return GetCharacterPort().SetupLegIK(character, 1, set.kind, feet, knees, hips, set.limbs, 0, 0);
    }
    return nullptr;
}
