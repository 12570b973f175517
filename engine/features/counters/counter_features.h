#pragma once
// Features over a node's designer variables: its float timer and integer counter (kept by its
// timer-counter behaviour, made on demand) and the user bits of its flag word. Actions set,
// step, randomise and pause them; tests compare them. Each class is its own parameter block
// on the feature pattern; its execute function is in the engine's feature tables.

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/registry/value_layout.h"

// Name hashes of the features (HashName of each name), the tables' sort keys.
constexpr uint32_t kIncrementNodeCounterHash = 0x216f7dbb;  // faIncrementNodeCounter
constexpr uint32_t kIncrementNodeTimerHash = 0x33445088;    // faIncrementNodeTimer
constexpr uint32_t kSetNodeCounterHash = 0x3ceb75b6;        // faSetNodeCounter
constexpr uint32_t kSetNodeTimerHash = 0xcdaf3f48;          // faSetNodeTimer
constexpr uint32_t kRandomiseNodeCounterHash = 0xb7615a35;  // faRandomiseNodeCounter
constexpr uint32_t kRandomiseNodeTimerHash = 0xde923387;    // faRandomiseNodeTimer
constexpr uint32_t kPauseNodeTimerHash = 0x606f4239;        // faPauseNodeTimer
constexpr uint32_t kSetUserFlagHash = 0x39e57cb4;           // faSetUserFlag
constexpr uint32_t kTestNodeCounterHash = 0x2db503da;       // ffTestNodeCounter
constexpr uint32_t kTestNodeTimerHash = 0x652d66ff;         // ffTestNodeTimer
constexpr uint32_t kTestUserFlagHash = 0x38493ff0;          // ffTestUserFlag
constexpr uint32_t kTestBoolHash = 0x95f47e37;              // ffTestBool
constexpr uint32_t kSetNodeCounterAsStringHash = 0x03327108;  // faSetNodeCounterAsString
constexpr uint32_t kSetNodeTimerAsStringHash = 0x87b4ce1f;    // faSetNodeTimerAsString
constexpr uint32_t kSetFloatAsStringHash = 0xdebc94fc;        // faSetFloatAsString

// A node's timer is shown with this many decimals.
constexpr int32_t kTimerTextDecimals = 2;

// The bits of a node's flag word that the engine itself keeps; the rest are the designers'.
uint32_t SystemNodeFlags();
// 1 when bit (bit & 31) is a user flag: one the flag features may offer, set and test.
bool IsUserFlagBit(int32_t bit);

// A draw from the engine's shared generator: steps the shared seed once and answers
// r / 32767 in single precision, r being bits 16-30 of the new seed.
float DrawSharedFraction();

struct CounterAmountParams {
    NodeValue node;
    int32_t amount;
};
class faIncrementNodeCounter : public EngineFeature<faIncrementNodeCounter, CQActionListEntry, CounterAmountParams,
                                                    kEngineFeatureIncrementNodeCounter> {
public:
    static constexpr char kName[] = "faIncrementNodeCounter";
    static constexpr uint32_t kLayoutId = 0xF9E99100;
    static void SetDefaults(CounterAmountParams* p)
    {
        *p = {};
        p->amount = 1;
    }
};

struct TimerAmountParams {
    NodeValue node;
    float amount;
};
class faIncrementNodeTimer : public EngineFeature<faIncrementNodeTimer, CQActionListEntry, TimerAmountParams,
                                                  kEngineFeatureIncrementNodeTimer> {
public:
    static constexpr char kName[] = "faIncrementNodeTimer";
    static constexpr uint32_t kLayoutId = 0x3906F5DC;
    static void SetDefaults(TimerAmountParams* p) { *p = {}; }
};

struct SetCounterParams {
    NodeValue node;
    NodeValue addNode;  // its counter is added
    int32_t value;
};
class faSetNodeCounter
    : public EngineFeature<faSetNodeCounter, CQActionListEntry, SetCounterParams, kEngineFeatureSetNodeCounter> {
public:
    static constexpr char kName[] = "faSetNodeCounter";
    static constexpr uint32_t kLayoutId = 0xDE73E62E;
    static void SetDefaults(SetCounterParams* p) { *p = {}; }
};

struct SetTimerParams {
    NodeValue node;
    NodeValue addNode;  // its timer is added
    float value;
};
class faSetNodeTimer
    : public EngineFeature<faSetNodeTimer, CQActionListEntry, SetTimerParams, kEngineFeatureSetNodeTimer> {
public:
    static constexpr char kName[] = "faSetNodeTimer";
    static constexpr uint32_t kLayoutId = 0x1E9C82F2;
    static void SetDefaults(SetTimerParams* p) { *p = {}; }
};

struct RandomCounterParams {
    NodeValue node;
    int32_t minimum;
    int32_t maximum;
};
class faRandomiseNodeCounter : public EngineFeature<faRandomiseNodeCounter, CQActionListEntry, RandomCounterParams,
                                                    kEngineFeatureRandomiseNodeCounter> {
public:
    static constexpr char kName[] = "faRandomiseNodeCounter";
    static constexpr uint32_t kLayoutId = 0xBDBC8284;
    static void SetDefaults(RandomCounterParams* p) { *p = {}; }
};

struct RandomTimerParams {
    NodeValue node;
    float minimum;
    float maximum;
};
class faRandomiseNodeTimer : public EngineFeature<faRandomiseNodeTimer, CQActionListEntry, RandomTimerParams,
                                                  kEngineFeatureRandomiseNodeTimer> {
public:
    static constexpr char kName[] = "faRandomiseNodeTimer";
    static constexpr uint32_t kLayoutId = 0xA0563153;
    static void SetDefaults(RandomTimerParams* p) { *p = {}; }
};

struct PauseTimerParams {
    NodeValue node;
    uint8_t pause;
    uint8_t enableOnResume;
};
class faPauseNodeTimer
    : public EngineFeature<faPauseNodeTimer, CQActionListEntry, PauseTimerParams, kEngineFeaturePauseNodeTimer> {
public:
    static constexpr char kName[] = "faPauseNodeTimer";
    static constexpr uint32_t kLayoutId = 0x2CC3E663;
    static void SetDefaults(PauseTimerParams* p)
    {
        *p = {};
        p->enableOnResume = 1;
    }
};

struct SetUserFlagParams {
    NodeValue node;
    int32_t bit;
    uint8_t set;
};
class faSetUserFlag
    : public EngineFeature<faSetUserFlag, CQActionListEntry, SetUserFlagParams, kEngineFeatureSetUserFlag> {
public:
    static constexpr char kName[] = "faSetUserFlag";
    static constexpr uint32_t kLayoutId = 0x9B805FF7;
    static void SetDefaults(SetUserFlagParams* p) { *p = {}; }
};

struct TestCounterParams {
    NodeValue node;
    NodeValue addNode;  // its counter is added to the reference
    int32_t reference;
    int32_t comparison;
};
class ffTestNodeCounter
    : public EngineFeature<ffTestNodeCounter, CQFunctionActionParms, TestCounterParams, kEngineFeatureTestNodeCounter> {
public:
    static constexpr char kName[] = "ffTestNodeCounter";
    static constexpr uint32_t kLayoutId = 0x492BDB5A;
    static void SetDefaults(TestCounterParams* p);
};

struct TestTimerParams {
    NodeValue node;
    NodeValue addNode;  // its timer is added to the reference
    float reference;
    int32_t comparison;
};
class ffTestNodeTimer
    : public EngineFeature<ffTestNodeTimer, CQFunctionActionParms, TestTimerParams, kEngineFeatureTestNodeTimer> {
public:
    static constexpr char kName[] = "ffTestNodeTimer";
    static constexpr uint32_t kLayoutId = 0x942E0C51;
    static void SetDefaults(TestTimerParams* p);
};

struct TestUserFlagParams {
    NodeValue node;
    int32_t bit;
};
class ffTestUserFlag
    : public EngineFeature<ffTestUserFlag, CQFunctionActionParms, TestUserFlagParams, kEngineFeatureTestUserFlag> {
public:
    static constexpr char kName[] = "ffTestUserFlag";
    static constexpr uint32_t kLayoutId = 0xE56B6F6B;
    static void SetDefaults(TestUserFlagParams* p) { *p = {}; }
};

struct TestBoolParams {
    uint8_t first;
    uint8_t second;
};
class ffTestBool : public EngineFeature<ffTestBool, CQFunctionActionParms, TestBoolParams, kEngineFeatureTestBool> {
public:
    static constexpr char kName[] = "ffTestBool";
    static constexpr uint32_t kLayoutId = 0x0B59914D;
    static void SetDefaults(TestBoolParams* p)
    {
        p->first = 0;
        p->second = 1;
    }
};

struct ValueAsStringParams {
    NodeValue node;     // whose counter or timer is shown
    NodeValue overlay;  // the overlay's node
};
class faSetNodeCounterAsString : public EngineFeature<faSetNodeCounterAsString, CQActionListEntry, ValueAsStringParams,
                                                      kEngineFeatureSetNodeCounterAsString> {
public:
    static constexpr char kName[] = "faSetNodeCounterAsString";
    static constexpr uint32_t kLayoutId = 0xBC1921D3;
    static void SetDefaults(ValueAsStringParams* p) { *p = {}; }
};
class faSetNodeTimerAsString : public EngineFeature<faSetNodeTimerAsString, CQActionListEntry, ValueAsStringParams,
                                                    kEngineFeatureSetNodeTimerAsString> {
public:
    static constexpr char kName[] = "faSetNodeTimerAsString";
    static constexpr uint32_t kLayoutId = 0xBC1921D3;
    static void SetDefaults(ValueAsStringParams* p) { *p = {}; }
};

struct FloatAsStringParams {
    float value;
    NodeValue overlay;
    uint8_t decimals;
};
class faSetFloatAsString : public EngineFeature<faSetFloatAsString, CQActionListEntry, FloatAsStringParams,
                                                kEngineFeatureSetFloatAsString> {
public:
    static constexpr char kName[] = "faSetFloatAsString";
    static constexpr uint32_t kLayoutId = 0x9E68C068;
    static void SetDefaults(FloatAsStringParams* p) { *p = {}; }
};

int ExecuteSetNodeCounterAsString(CQFunctionActionParms* instance);
int ExecuteSetNodeTimerAsString(CQFunctionActionParms* instance);
int ExecuteSetFloatAsString(CQFunctionActionParms* instance);
FeatureParamList SetNodeCounterAsStringParamList();
FeatureParamList SetNodeTimerAsStringParamList();
FeatureParamList SetFloatAsStringParamList();

int ExecuteIncrementNodeCounter(CQFunctionActionParms* instance);
int ExecuteIncrementNodeTimer(CQFunctionActionParms* instance);
int ExecuteSetNodeCounter(CQFunctionActionParms* instance);
int ExecuteSetNodeTimer(CQFunctionActionParms* instance);
int ExecuteRandomiseNodeCounter(CQFunctionActionParms* instance);
int ExecuteRandomiseNodeTimer(CQFunctionActionParms* instance);
int ExecutePauseNodeTimer(CQFunctionActionParms* instance);
int ExecuteSetUserFlag(CQFunctionActionParms* instance);
int ExecuteTestNodeCounter(CQFunctionActionParms* instance);
int ExecuteTestNodeTimer(CQFunctionActionParms* instance);
int ExecuteTestUserFlag(CQFunctionActionParms* instance);
int ExecuteTestBool(CQFunctionActionParms* instance);

FeatureParamList IncrementNodeCounterParamList();
FeatureParamList IncrementNodeTimerParamList();
FeatureParamList SetNodeCounterParamList();
FeatureParamList SetNodeTimerParamList();
FeatureParamList RandomiseNodeCounterParamList();
FeatureParamList RandomiseNodeTimerParamList();
FeatureParamList PauseNodeTimerParamList();
FeatureParamList SetUserFlagParamList();
FeatureParamList TestNodeCounterParamList();
FeatureParamList TestNodeTimerParamList();
FeatureParamList TestUserFlagParamList();
FeatureParamList TestBoolParamList();
