#pragma once
// Behaviours that run an anim graph on a prop's playback model. `CQBehaviourAnimGraph` is an
// add-on that starts the graph of the prop already on its node once the model and everything
// it depends on have loaded; `CQBehaviourAnimGraphCharacter` is a prop that starts its own
// model's graph when the model loads, can give the node's simulation object a physics
// character and sets up leg inverse kinematics from the skeleton's bone names;
// `CQBehaviourAnimGraphCharacterSimple` feeds the graph's "Move" value from the
// "PlayerController" node's stick and sends "TriggerJump" on the jump channel.

#include "engine/behaviours/prop_behaviour.h"
#include "engine/resources/resource.h"
#include "engine/world/behaviour.h"

#include <cstdint>

class CQActorInstance;
class CQAnimGraphInstance;
class CQPlaybackActorInstance;
struct SimLegIK;
struct bkResource;

// The loaded AnimGraph resource of the name hash in the current language; null for 0 or one
// not loaded.
const bkResource* FindAnimGraphResource(uint32_t name);
// The model as a playback instance; null for another model kind.
CQPlaybackActorInstance* AsPlaybackModel(CQActorInstance* model);
// The playback model's graph instance; null without one.
CQAnimGraphInstance* PlaybackGraphOf(const CQPlaybackActorInstance* model);

// Kind 1: sits beside a prop.
class CQBehaviourAnimGraph : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourAnimGraph";
    static constexpr char kSettingsClassName[] = "AnimGraphCharacterBehaviour";

    explicit CQBehaviourAnimGraph(CQWorldNode* node);
    // Unlinks the model callback (stopping the graph) and lets go of the model.
    ~CQBehaviourAnimGraph() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return true; }
    bool IsA(uint32_t typeId) const override;
    // Stage 2 finds the prop's playback model and listens to its load state.
    int Notify(CQMode_World* world, int stage) override;

    // Event 4 (the model and its dependencies loaded) starts the graph, 5 (unloaded) stops it.
    static void OnModelEvent(int event, CQResource* resource, CQResource* other, uintptr_t user);
    void StartGraph();
    void StopGraph();

    // Held by one reference of our own: the prop may let its model go before this behaviour
    // is destroyed, and the callback record must be unlinked from a live model.
    CQPlaybackActorInstance* model = nullptr;
    CQAnimGraphInstance* graph = nullptr;
    int32_t started = 0;
    ResourceCallback modelCallback{};
};

// A prop (kind 28) whose playback model runs an anim graph.
class CQBehaviourAnimGraphCharacter : public CQBehaviourProp {
public:
    static constexpr char kClassName[] = "CQBehaviourAnimGraphCharacter";
    static constexpr char kSettingsClassName[] = "DefaultAnimGraphCharacter";

    explicit CQBehaviourAnimGraphCharacter(CQWorldNode* node);
    ~CQBehaviourAnimGraphCharacter() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // Stage 9 asks the simulation object for a physics character when the designer wants one.
    int Notify(CQMode_World* world, int stage) override;
    // Removes the model callback, which stops the graph of a loaded model.
    void Deactivate() override;
    // The first model made becomes the prop's model and gets the load-state callback.
    CQActorInstance* CreateModel(int32_t packageId, const char* name) override;

    virtual void StartGraph();
    virtual void StopGraph();
    // The leg IK record made for the first bone set the skeleton holds; null when a piece is
    // missing, no set matches or the character already has one.
    virtual SimLegIK* SetupLegIK();
    virtual void AddModelCallback();

    // Event 0 (loaded) starts the graph, 1 (unloading) stops it.
    static void OnModelEvent(int event, CQResource* resource, CQResource* other, uintptr_t user);

    // The model as a playback instance and its graph; null for another model kind.
    CQPlaybackActorInstance* PlaybackModel() const;
    CQAnimGraphInstance* Graph() const;

    int32_t started = 0;
    ResourceCallback modelCallback{};
};

class CQBehaviourAnimGraphCharacterSimple : public CQBehaviourAnimGraphCharacter {
public:
    static constexpr char kClassName[] = "CQBehaviourAnimGraphCharacterSimple";
    static constexpr char kControllerNodeName[] = "PlayerController";
    static constexpr char kMoveName[] = "Move";
    static constexpr char kJumpEvent[] = "TriggerJump";
    static constexpr int kJumpChannel = 7;

    explicit CQBehaviourAnimGraphCharacterSimple(CQWorldNode* node);
    // The graph may outlive this behaviour (a shared model): it must not call back into it.
    ~CQBehaviourAnimGraphCharacterSimple() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // Reads the controller, passes the moving flag to the graph, then animates the model.
    void OnSectorUpdate() override;
    // Binds "Move" every time the graph is built.
    void StartGraph() override;
    void StopGraph() override;

    virtual void ApplyGraphInputs();
    virtual void BindGraph();

    int32_t moving = 0;
    // The value word of the graph node named "Move"; null while no graph is bound.
    int32_t* moveValue = nullptr;
};

// Registers the three classes in the behaviour class table.
void RegisterAnimGraphBehaviours();
