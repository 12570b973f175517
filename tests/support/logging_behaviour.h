#pragma once
// Behaviours for tests: each logs the calls it receives ("name:Call args") into one shared
// log, and a fixture registers them in the behaviour class table with clean node pools.

#include "engine/designer/entity_class.h"
#include "engine/registry/class_registry.h"
#include "engine/world/behaviour.h"
#include "engine/world/world_node.h"

#include <string>
#include <vector>

namespace test_support {

std::vector<std::string>& BehaviourLog();

class LoggingBehaviour : public CQBehaviour {
public:
    LoggingBehaviour(CQWorldNode* node, uint8_t kind = kBehaviourKindUser, const char* name = "b");
    ~LoggingBehaviour() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void OnNodeRelease() override;
    bool IsReady() override { return ready; }
    void OnSectorUpdate() override;
    void OnSectorRefresh() override;
    void DrawStage1(void* view) override;
    int CullTest(void* view, int a, int b) override;
    void OnWorldStage(int stage) override;
    void OnStageReset(int stage) override;
    void SetDormant(bool dormant) override;
    void SetEffectResource(CQEntityClass* instance) override;
    void OnSectorBound() override;
    void OnSectorUnbound() override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnShow(bool show) override;
    void OnEnable(bool enable) override;
    void OnNodeMoved() override;
    void OnTransformChanged() override;
    void OnRenderItemAdded(int kind) override;
    void OnRenderItemRemoved(int kind) override;
    void SubmitRender() override;
    void DrawStage0(void* view) override;
    void DrawStage2(void* view) override;
    // Answers with `bounds` when hasBounds is set (not logged: stage 6 asks every node).
    bool GetLocalBounds(float* box, float* radius) override;

    std::string name;
    int cullAnswer = 0;
    bool ready = false;
    bool hasBounds = false;
    float bounds[8] = {};
    float boundsRadius = 0.0f;
};

// A class registered under the trigger kind's default class name.
class TriggerBoxStandIn : public LoggingBehaviour {
public:
    explicit TriggerBoxStandIn(CQWorldNode* node) : LoggingBehaviour(node, kBehaviourKindTrigger, "box") {}
};

// An entity-class instance that logs activation and its last release.
class LoggingEntity : public CQEntityClass {
public:
    static LoggingEntity* Make(uint32_t typeHash, uint32_t parentHash = 0);
    ~LoggingEntity() override;
    void Activate(CQMode_World* world, int32_t a, int32_t b) override;
    void Deactivate() override;
    void ResolveReferences(CQMode_World* world, CQWorldNode* node, uint32_t pass) override;
    int IsDerivedFrom(uint32_t typeHash) const override { return parent != 0 && typeHash == parent ? 1 : 0; }
    uint32_t parent = 0;
};

// Registers the logging classes ("LoggingBehaviour", "CQBehaviourTriggerBox"), hashes the
// kind table and gives the node pools `entriesPerPage` entries; undoes it all at the end.
class BehaviourFixture {
public:
    explicit BehaviourFixture(int entriesPerPage = 4, int deleteWhenEmpty = 1);
    ~BehaviourFixture();
    BehaviourFixture(const BehaviourFixture&) = delete;
    BehaviourFixture& operator=(const BehaviourFixture&) = delete;

private:
    bool ownsTable_ = false;
};

// Gives a test a behaviour class table of its own (empty, or allocated with the capacity), so
// classes an earlier test registered are not found and the classes this test registers do not
// outlive it; puts the earlier table back afterwards. Declare it before a BehaviourFixture.
class OwnBehaviourTable {
public:
    explicit OwnBehaviourTable(uint32_t capacity = 0);
    ~OwnBehaviourTable();
    OwnBehaviourTable(const OwnBehaviourTable&) = delete;
    OwnBehaviourTable& operator=(const OwnBehaviourTable&) = delete;

private:
    ClassFactoryTable saved_;
};

} // namespace test_support
