#pragma once
// Features that connect designer logic to the kernel's named events and to the controllers'
// input channels: actions post a named event (tagged with the animation event being handled,
// or giving it a window), tests read a channel's edge or value. Each class is its own
// parameter block on the feature pattern; its execute function is in the engine's tables.

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/registry/value_layout.h"

// Name hashes of the features (HashName of each name), the tables' sort keys.
constexpr uint32_t kZendricEventHash = 0x85fd1399;        // faZendricEvent
constexpr uint32_t kZendricEventWindowHash = 0x303f2420;  // faZendricEventWindow
constexpr uint32_t kInputEdgeHash = 0xaefc859b;           // ffInputEdge
constexpr uint32_t kTestInputChannelHash = 0x0d23e511;    // ffTestInputChannel
constexpr uint32_t kSetSystemControllerPowerHash = 0xdf8b34b3;           // faSetSystemControllerPower
constexpr uint32_t kSetSystemControllerPowerFromInputHash = 0xf67c4faa;  // faSetSystemControllerPowerFromInput

constexpr int kFeatureEventNameSize = 32;
constexpr int kFeatureEventParameterSize = 128;
// The text posted from inside an animation event: two 8-digit identities and the parameter.
constexpr int kTaggedEventTextSize = 150;
constexpr int8_t kAnyInputPad = -1;

struct EventParams {
    char name[kFeatureEventNameSize];
    char parameter[kFeatureEventParameterSize];
};
class faZendricEvent
    : public EngineFeature<faZendricEvent, CQActionListEntry, EventParams, kEngineFeatureZendricEvent> {
public:
    static constexpr char kName[] = "faZendricEvent";
    static constexpr uint32_t kLayoutId = 0x917C6DED;
    static void SetDefaults(EventParams* p) { *p = {}; }
};

struct EventWindowParams {
    char name[kFeatureEventNameSize];
    char parameter[kFeatureEventParameterSize];
    int32_t windowId;
    uint8_t unread;
    float windowStart;
    float windowEnd;
};
class faZendricEventWindow : public EngineFeature<faZendricEventWindow, CQActionListEntry, EventWindowParams,
                                                  kEngineFeatureZendricEventWindow> {
public:
    static constexpr char kName[] = "faZendricEventWindow";
    static constexpr uint32_t kLayoutId = 0x36091782;
    static void SetDefaults(EventWindowParams* p)
    {
        *p = {};
        p->windowId = 1;
    }
};

struct InputEdgeParams {
    NodeValue node;
    int32_t channel;
    int8_t pad;
    float value;  // receives the channel's value
};
class ffInputEdge : public EngineFeature<ffInputEdge, CQFunctionActionParms, InputEdgeParams, kEngineFeatureInputEdge> {
public:
    static constexpr char kName[] = "ffInputEdge";
    static constexpr uint32_t kLayoutId = 0xCF5AF14E;
    static void SetDefaults(InputEdgeParams* p)
    {
        *p = {};
        p->pad = kAnyInputPad;
    }
};

struct TestInputParams {
    NodeValue node;
    int32_t channel;
    int32_t comparison;
    float threshold;
    int8_t pad;
    float value;  // receives the channel's value
};
class ffTestInputChannel
    : public EngineFeature<ffTestInputChannel, CQFunctionActionParms, TestInputParams, kEngineFeatureTestInputChannel> {
public:
    static constexpr char kName[] = "ffTestInputChannel";
    static constexpr uint32_t kLayoutId = 0x0F5A93FE;
    static void SetDefaults(TestInputParams* p);
};

struct ControllerPowerParams {
    NodeValue node;  // the simulated node
    uint32_t partKey;
    float power;
};
class faSetSystemControllerPower : public EngineFeature<faSetSystemControllerPower, CQActionListEntry,
                                                        ControllerPowerParams, kEngineFeatureSetSystemControllerPower> {
public:
    static constexpr char kName[] = "faSetSystemControllerPower";
    static constexpr uint32_t kLayoutId = 0x2F7B30A7;
    static void SetDefaults(ControllerPowerParams* p) { *p = {}; }
};

struct PowerFromInputParams {
    NodeValue node;  // the simulated node
    uint32_t partKey;
    NodeValue controllerNode;
    int32_t channel;
};
class faSetSystemControllerPowerFromInput
    : public EngineFeature<faSetSystemControllerPowerFromInput, CQActionListEntry, PowerFromInputParams,
                           kEngineFeatureSetSystemControllerPowerFromInput> {
public:
    static constexpr char kName[] = "faSetSystemControllerPowerFromInput";
    static constexpr uint32_t kLayoutId = 0x2E4B2E85;
    static void SetDefaults(PowerFromInputParams* p) { *p = {}; }
};

int ExecuteZendricEvent(CQFunctionActionParms* instance);
int ExecuteZendricEventWindow(CQFunctionActionParms* instance);
int ExecuteInputEdge(CQFunctionActionParms* instance);
int ExecuteTestInputChannel(CQFunctionActionParms* instance);
int ExecuteSetSystemControllerPower(CQFunctionActionParms* instance);
int ExecuteSetSystemControllerPowerFromInput(CQFunctionActionParms* instance);

FeatureParamList ZendricEventParamList();
FeatureParamList ZendricEventWindowParamList();
FeatureParamList InputEdgeParamList();
FeatureParamList TestInputChannelParamList();
FeatureParamList SetSystemControllerPowerParamList();
FeatureParamList SetSystemControllerPowerFromInputParamList();
