#pragma once
// Effect features: restart, switch on, switch off and offset the effects a node carries.
// Restart and switch-on understand node pools: given a pool's source node they fire the effects
// of a free member (restart can also take a member by index), and restart can then place the
// node at another node and hand it on through an output reference.

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/registry/value_layout.h"

constexpr uint32_t kOffsetEffectHash = 0x97b527c6;     // HashName("faOffsetEffect")
constexpr uint32_t kRestartEffectHash = 0x3e47bd21;    // HashName("faRestartEffect")
constexpr uint32_t kSwitchOnEffectHash = 0x1d23add2;   // HashName("faSwitchOnEffect")
constexpr uint32_t kSwitchOffEffectHash = 0xc6f62a08;  // HashName("faSwitchOffEffect")

struct OffsetEffectParams {
    NodeValue node;
    float offset;  // seconds into the effect's run
};
struct RestartEffectParams {
    NodeValue node;  // the effect's node, or a pool's source node
    uint8_t recursive;
    NodeValue placement;
    uint8_t copyOrientation;
    uint8_t usePool;
    uint8_t pickByIndex;
    uint8_t index;
    NodeValue output;  // receives the node restarted
};
struct SwitchEffectParams {
    NodeValue node;
    uint8_t recursive;
};

class faOffsetEffect
    : public EngineFeature<faOffsetEffect, CQActionListEntry, OffsetEffectParams, kEngineFeatureOffsetEffect> {
public:
    static constexpr char kName[] = "faOffsetEffect";
    static constexpr uint32_t kLayoutId = 0x3906F5DC;
    static void SetDefaults(OffsetEffectParams* p);
};
class faRestartEffect
    : public EngineFeature<faRestartEffect, CQActionListEntry, RestartEffectParams, kEngineFeatureRestartEffect> {
public:
    static constexpr char kName[] = "faRestartEffect";
    static constexpr uint32_t kLayoutId = 0x67B9ECCE;
    static void SetDefaults(RestartEffectParams* p);
};
class faSwitchOnEffect
    : public EngineFeature<faSwitchOnEffect, CQActionListEntry, SwitchEffectParams, kEngineFeatureSwitchOnEffect> {
public:
    static constexpr char kName[] = "faSwitchOnEffect";
    static constexpr uint32_t kLayoutId = 0x597147B2;
    static void SetDefaults(SwitchEffectParams* p);
};
class faSwitchOffEffect
    : public EngineFeature<faSwitchOffEffect, CQActionListEntry, SwitchEffectParams, kEngineFeatureSwitchOffEffect> {
public:
    static constexpr char kName[] = "faSwitchOffEffect";
    static constexpr uint32_t kLayoutId = 0x597147B2;
    static void SetDefaults(SwitchEffectParams* p);
};

int ExecuteOffsetEffect(CQFunctionActionParms* feature);
int ExecuteRestartEffect(CQFunctionActionParms* feature);
int ExecuteSwitchOnEffect(CQFunctionActionParms* feature);
int ExecuteSwitchOffEffect(CQFunctionActionParms* feature);

FeatureParamList OffsetEffectParamList();
FeatureParamList RestartEffectParamList();
FeatureParamList SwitchEffectParamList();
