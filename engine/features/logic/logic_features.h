#pragma once
// Features that steer other designer logic: attach, enable, reset, run and retime action
// lists, reset and ask conditions, evaluate stored expressions, drive state machines, and the
// steps that only wait or carry data. Each class is its own parameter block on the feature
// pattern; its execute function is in the engine's feature tables.

#include <cstdint>

#include "engine/features/engine_features.h"
#include "engine/features/feature_nodes.h"
#include "engine/registry/value_layout.h"

class CQActionListEntry;

// Name hashes of the features (HashName of each name), the tables' sort keys.
constexpr uint32_t kAttachActionListHash = 0x99a2ae8c;             // faAttachActionList
constexpr uint32_t kEnableActionListHash = 0x6eddaf38;             // faEnableActionList
constexpr uint32_t kResetActionListHash = 0x50b9537d;              // faResetActionList
constexpr uint32_t kExecuteActionListHash = 0x2eaa9e34;            // faExecuteActionList
constexpr uint32_t kSetActionListPropertiesHash = 0xe17d9f76;      // FaSetActionListProperties
constexpr uint32_t kResetConditionHash = 0x5fc5697e;               // faResetCondition
constexpr uint32_t kConditionIsExecutingHash = 0xd307a945;         // ffConditionIsExecuting
constexpr uint32_t kEvaluateExpressionHash = 0x5129d04b;           // ffEvaluateExpression
constexpr uint32_t kEnableStateMachineHash = 0xb2aac748;           // FaEnableStateMachine
constexpr uint32_t kExecCompleteStateMachineHash = 0x43c7f0d9;     // faExecCompleteStateMachine
constexpr uint32_t kResetStateMachineHash = 0xae2226c2;            // faResetStateMachine
constexpr uint32_t kTestCurrentStateCompletedUpdatesHash = 0x5e746983;  // ffTestCurrentStateCompletedUpdates
constexpr uint32_t kTransitionConditionStringMatchHash = 0xaaad3168;    // ffTransitionConditionStringMatch
constexpr uint32_t kWaitHash = 0xf81b7b13;                         // faWait
constexpr uint32_t kDebugEchoHash = 0x163e711b;                    // faDebugEcho

// Bits of faExecuteActionList's option word.
constexpr uint32_t kNestedListRestart = 0x1;   // a finished nested list starts again
constexpr uint32_t kNestedListFinished = 0x2;  // the nested list has finished

// Which list FaSetActionListProperties retimes.
constexpr int32_t kRetimeConditionTrueList = 0;
constexpr int32_t kRetimeConditionFalseList = 1;
constexpr int32_t kRetimeNodeList = 2;
// Where a retimed countdown comes from.
constexpr int32_t kCountdownFromSeconds = 0;
constexpr int32_t kCountdownFromFrames = 1;
constexpr int32_t kCountdownFromStep = 2;  // the step's own interval (not done) or start delay (done)

constexpr int kTransitionNameSize = 64;
constexpr int kDebugMessageSize = 128;

struct AttachActionListParams {
    NodeValue target;
    NodeValue source;
    uint8_t copy;
};
class faAttachActionList
    : public EngineFeature<faAttachActionList, CQActionListEntry, AttachActionListParams, kEngineFeatureAttachActionList> {
public:
    static constexpr char kName[] = "faAttachActionList";
    static constexpr uint32_t kLayoutId = 0x7EEB309C;
    static void SetDefaults(AttachActionListParams* p) { *p = {}; }
};

struct NodeSwitchParams {
    NodeValue node;
    uint8_t on;
};
class faEnableActionList
    : public EngineFeature<faEnableActionList, CQActionListEntry, NodeSwitchParams, kEngineFeatureEnableActionList> {
public:
    static constexpr char kName[] = "faEnableActionList";
    static constexpr uint32_t kLayoutId = 0x597147B2;
    static void SetDefaults(NodeSwitchParams* p) { *p = {}; }
};

class faResetActionList
    : public EngineFeature<faResetActionList, CQActionListEntry, NodeOnlyParams, kEngineFeatureResetActionList> {
public:
    static constexpr char kName[] = "faResetActionList";
    static constexpr uint32_t kLayoutId = 0x59724EB8;
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};

struct ExecuteActionListParams {
    CQActionListEntry* list;
    uint32_t options;
};
class faExecuteActionList : public EngineFeature<faExecuteActionList, CQActionListEntry, ExecuteActionListParams,
                                                 kEngineFeatureExecuteActionList> {
public:
    static constexpr char kName[] = "faExecuteActionList";
    static constexpr uint32_t kLayoutId = 0x439B9C17;
    static void SetDefaults(ExecuteActionListParams* p) { *p = {}; }
};

struct SetActionListPropertiesParams {
    int32_t which;
    NodeValue conditionNode;
    NodeValue listNode;
    uint8_t setRepeatCount;
    int32_t repeatCount;
    uint8_t setRepeatForever;
    uint8_t repeatForever;
    uint8_t unreadA;
    uint8_t unreadB;
    int32_t pendingSource;
    float pendingSeconds;
    int32_t pendingFrames;
    int32_t doneSource;
    float doneSeconds;
    int32_t doneFrames;
    uint8_t allSteps;
    int32_t stepIndex;
};
class FaSetActionListProperties
    : public EngineFeature<FaSetActionListProperties, CQActionListEntry, SetActionListPropertiesParams,
                           kEngineFeatureSetActionListProperties> {
public:
    static constexpr char kName[] = "FaSetActionListProperties";
    static constexpr uint32_t kLayoutId = 0x3C04A027;
    static void SetDefaults(SetActionListPropertiesParams* p);
};

class faResetCondition
    : public EngineFeature<faResetCondition, CQActionListEntry, NodeSwitchParams, kEngineFeatureResetCondition> {
public:
    static constexpr char kName[] = "faResetCondition";
    static constexpr uint32_t kLayoutId = 0x597147B2;
    static void SetDefaults(NodeSwitchParams* p) { *p = {}; }
};

class ffConditionIsExecuting : public EngineFeature<ffConditionIsExecuting, CQFunctionActionParms, NodeOnlyParams,
                                                    kEngineFeatureConditionIsExecuting> {
public:
    static constexpr char kName[] = "ffConditionIsExecuting";
    static constexpr uint32_t kLayoutId = 0x59724EB8;
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};

struct EvaluateExpressionParams {
    ConditionTreeValue expression;
};
class ffEvaluateExpression : public EngineFeature<ffEvaluateExpression, CQFunctionActionParms, EvaluateExpressionParams,
                                                  kEngineFeatureEvaluateExpression> {
public:
    static constexpr char kName[] = "ffEvaluateExpression";
    static constexpr uint32_t kLayoutId = 0xEAE946F1;
    static void SetDefaults(EvaluateExpressionParams* p) { *p = {}; }
};

struct EnableStateMachineParams {
    NodeValue node;
    uint8_t enable;
    uint8_t restartFinished;
};
class FaEnableStateMachine : public EngineFeature<FaEnableStateMachine, CQActionListEntry, EnableStateMachineParams,
                                                  kEngineFeatureEnableStateMachine> {
public:
    static constexpr char kName[] = "FaEnableStateMachine";
    static constexpr uint32_t kLayoutId = 0x2CC3E663;
    static void SetDefaults(EnableStateMachineParams* p) { *p = {}; }
};

class faExecCompleteStateMachine : public EngineFeature<faExecCompleteStateMachine, CQActionListEntry, NodeSwitchParams,
                                                        kEngineFeatureExecCompleteStateMachine> {
public:
    static constexpr char kName[] = "faExecCompleteStateMachine";
    static constexpr uint32_t kLayoutId = 0x597147B2;
    static void SetDefaults(NodeSwitchParams* p) { *p = {}; }
};

class faResetStateMachine
    : public EngineFeature<faResetStateMachine, CQActionListEntry, NodeOnlyParams, kEngineFeatureResetStateMachine> {
public:
    static constexpr char kName[] = "faResetStateMachine";
    static constexpr uint32_t kLayoutId = 0x59724EB8;
    static void SetDefaults(NodeOnlyParams* p) { *p = {}; }
};

struct StateUpdatesParams {
    NodeValue node;
    NodeValue addNode;  // its counter is added to the reference
    int32_t reference;
    int32_t comparison;
};
class ffTestCurrentStateCompletedUpdates
    : public EngineFeature<ffTestCurrentStateCompletedUpdates, CQFunctionActionParms, StateUpdatesParams,
                           kEngineFeatureTestCurrentStateCompletedUpdates> {
public:
    static constexpr char kName[] = "ffTestCurrentStateCompletedUpdates";
    static constexpr uint32_t kLayoutId = 0x492BDB5A;
    static void SetDefaults(StateUpdatesParams* p);
};

struct TransitionNameParams {
    char name[kTransitionNameSize];
};
class ffTransitionConditionStringMatch
    : public EngineFeature<ffTransitionConditionStringMatch, CQFunctionActionParms, TransitionNameParams,
                           kEngineFeatureTransitionConditionStringMatch> {
public:
    static constexpr char kName[] = "ffTransitionConditionStringMatch";
    static constexpr uint32_t kLayoutId = 0x258702BD;
    static void SetDefaults(TransitionNameParams* p) { *p = {}; }
};
class faTransitionPoint : public EngineFeature<faTransitionPoint, CQActionListEntry, TransitionNameParams,
                                               kEngineFeatureTransitionPoint> {
public:
    static constexpr char kName[] = "faTransitionPoint";
    static constexpr uint32_t kLayoutId = 0x258702BD;
    static void SetDefaults(TransitionNameParams* p) { *p = {}; }
};

struct NoFeatureParams {};
class faWait : public EngineFeature<faWait, CQActionListEntry, NoFeatureParams, kEngineFeatureWait> {
public:
    static constexpr char kName[] = "faWait";
    static constexpr uint32_t kLayoutId = 0;
    static void SetDefaults(NoFeatureParams*) {}
};

struct DebugEchoParams {
    char message[kDebugMessageSize];
    uint8_t flag;
};
class faDebugEcho : public EngineFeature<faDebugEcho, CQActionListEntry, DebugEchoParams, kEngineFeatureDebugEcho> {
public:
    static constexpr char kName[] = "faDebugEcho";
    static constexpr uint32_t kLayoutId = 0xDFD54C73;
    static void SetDefaults(DebugEchoParams* p) { *p = {}; }
};

// The execute functions.
int ExecuteAttachActionList(CQFunctionActionParms* instance);
int ExecuteEnableActionList(CQFunctionActionParms* instance);
int ExecuteResetActionList(CQFunctionActionParms* instance);
int ExecuteExecuteActionList(CQFunctionActionParms* instance);
int ExecuteSetActionListProperties(CQFunctionActionParms* instance);
int ExecuteResetCondition(CQFunctionActionParms* instance);
int ExecuteConditionIsExecuting(CQFunctionActionParms* instance);
int ExecuteTransitionConditionStringMatch(CQFunctionActionParms* instance);
int ExecuteEvaluateExpression(CQFunctionActionParms* instance);
int ExecuteEnableStateMachine(CQFunctionActionParms* instance);
int ExecuteExecCompleteStateMachine(CQFunctionActionParms* instance);
int ExecuteResetStateMachine(CQFunctionActionParms* instance);
int ExecuteTestCurrentStateCompletedUpdates(CQFunctionActionParms* instance);
// The steps that only wait or carry data.
int ExecuteDataOnlyStep(CQFunctionActionParms* instance);

// The parameter lists, in block order, for the engine's property table.
FeatureParamList AttachActionListParamList();
FeatureParamList EnableActionListParamList();
FeatureParamList ResetActionListParamList();
FeatureParamList ExecuteActionListParamList();
FeatureParamList SetActionListPropertiesParamList();
FeatureParamList ResetConditionParamList();
FeatureParamList ConditionIsExecutingParamList();
FeatureParamList EvaluateExpressionParamList();
FeatureParamList EnableStateMachineParamList();
FeatureParamList ExecCompleteStateMachineParamList();
FeatureParamList ResetStateMachineParamList();
FeatureParamList TestCurrentStateCompletedUpdatesParamList();
FeatureParamList TransitionConditionStringMatchParamList();
FeatureParamList TransitionPointParamList();
FeatureParamList DebugEchoParamList();
