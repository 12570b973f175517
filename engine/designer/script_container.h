#pragma once
// Script containers: the value of the "ScriptContainer" property type, a slot that holds and
// owns one behaviour scripting its owner, a state machine (kind 0) or a script behaviour
// (kind 1). The typed value operations reach the behaviour through the container: reading,
// copying (Clone), resolving (Activate), acquiring (Bind), releasing (Unbind) and freeing.
// Other kinds hold nothing the container manages.

#include <cstdint>

struct CQDataReader;
class CQBehaviour;
class CQMode_World;
class CQSector;
class CQWorldNode;

struct ScriptContainer {
    static constexpr uint32_t kStateMachine = 0;
    static constexpr uint32_t kScriptBehaviour = 1;

    uint32_t kind;
    CQBehaviour* behaviour;

    // Reads the kind (letting any held behaviour go), then, when the data holds one, the
    // state machine or script behaviour of that kind.
    void Read(CQDataReader* reader, CQWorldNode* node);
    // Lets the held behaviour go and takes the kind.
    void SetKind(uint32_t newKind, int release);
    // Kinds 0 and 1: with `release`, the held behaviour is released from its node and
    // deleted; either way the container no longer holds it.
    void Release(int release);
    void Free() { Release(1); }
    CQBehaviour* GetStateMachine() const { return kind == kStateMachine ? behaviour : nullptr; }
    CQBehaviour* GetScriptBehaviour() const { return kind == kScriptBehaviour ? behaviour : nullptr; }
    void SetStateMachine(CQBehaviour* machine, int release);
    void SetScriptBehaviour(CQBehaviour* script, int release);
    // Stage 0 makes `node` the behaviour's owner; then the behaviour is notified of the stage.
    void Activate(CQMode_World* world, CQWorldNode* node, uint32_t stage);
    void Bind(CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
    void Unbind();
    // A new container of the same kind holding a clone of the behaviour; null without memory.
    ScriptContainer* Clone(CQSector* sector, CQWorldNode* node, int32_t wordA, int32_t wordB) const;

    bool Manages() const { return kind == kStateMachine || kind == kScriptBehaviour; }
};

// A new empty container from the memory manager's default heap, or null.
ScriptContainer* AllocScriptContainer();
// Frees the container and what it holds.
void DeleteScriptContainer(ScriptContainer* container);
