#include "engine/designer/script_container.h"

#include "engine/designer/behaviour_hooks.h"
#include "engine/registry/data_reader.h"
#include "platform/kernel/memory/memory.h"

void ScriptContainer::Read(CQDataReader* reader, CQWorldNode* node)
{
    SetKind(uint32_t(reader->ReadInt()), 1);
    if (reader->ReadInt() == 0)
        return;
    BehaviourPort& behaviours = GetBehaviourPort();
    if (kind == kStateMachine)
        behaviour = behaviours.CreateStateMachine(reader, reader->ReadInt(), node);
    else if (kind == kScriptBehaviour)
        behaviour = behaviours.CreateScriptBehaviour(reader, node);
}

void ScriptContainer::SetKind(uint32_t newKind, int release)
{
    Release(release);
    kind = newKind;
}

void ScriptContainer::Release(int release)
{
    if (!Manages())
        return;
    if (release != 0 && behaviour != nullptr)
        GetBehaviourPort().DestroyBehaviour(behaviour);
    behaviour = nullptr;
}

void ScriptContainer::SetStateMachine(CQBehaviour* machine, int release)
{
    SetKind(kStateMachine, release);
    behaviour = machine;
}

void ScriptContainer::SetScriptBehaviour(CQBehaviour* script, int release)
{
    SetKind(kScriptBehaviour, release);
    behaviour = script;
}

void ScriptContainer::Activate(CQMode_World* world, CQWorldNode* node, uint32_t stage)
{
    if (!Manages() || behaviour == nullptr)
        return;
    if (stage == 0)
        GetBehaviourPort().SetBehaviourNode(behaviour, node);
    GetBehaviourPort().NotifyBehaviour(behaviour, world, stage);
}

void ScriptContainer::Bind(CQMode_World* world, int32_t packageIdA, int32_t packageIdB)
{
    if (Manages() && behaviour != nullptr)
        GetBehaviourPort().ActivateBehaviour(behaviour, world, packageIdA, packageIdB);
}

void ScriptContainer::Unbind()
{
    if (Manages() && behaviour != nullptr)
        GetBehaviourPort().DeactivateBehaviour(behaviour);
}

ScriptContainer* ScriptContainer::Clone(CQSector* sector, CQWorldNode* node, int32_t, int32_t) const
{
    ScriptContainer* copy = AllocScriptContainer();
    if (copy == nullptr)
        return nullptr;
    copy->kind = kind;
    if (Manages() && behaviour != nullptr)
        copy->behaviour = GetBehaviourPort().CloneBehaviour(behaviour, sector, node);
    return copy;
}

ScriptContainer* AllocScriptContainer()
{
    auto* container = static_cast<ScriptContainer*>(
        bkAlloc(sizeof(ScriptContainer), &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0));
    if (container != nullptr)
        *container = ScriptContainer{0, nullptr};
    return container;
}

void DeleteScriptContainer(ScriptContainer* container)
{
    if (container == nullptr)
        return;
    container->Free();
    bkFree(container, 1);
}
