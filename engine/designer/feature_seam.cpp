#include "engine/designer/feature_seam.h"

#include "engine/core/port_slot.h"
#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"

namespace {

constinit SeamSlot<FeaturePort> g_port;

CQActionListEntry* List(void* list)
{
    return static_cast<CQActionListEntry*>(list);
}

} // namespace

void* FeaturePort::ReadActionList(CQDataReader* reader, int32_t count)
{
    return ::ReadActionList(reader, nullptr, count, nullptr);
}

void* FeaturePort::CloneActionList(void* list, CQSector* sector, CQWorldNode* node, const AllocParams* params)
{
    return ::CloneActionList(List(list), sector, node, params);
}

void FeaturePort::BindActionList(void* list, CQMode_World* world, CQWorldNode* node)
{
    ::BindActionList(List(list), world, node);
}

void FeaturePort::ActionListNotify(void* list, CQMode_World* world, int32_t a, int32_t b)
{
    ::ActionListNotify(List(list), world, a, b);
}

void FeaturePort::ActionListUnbind(void* list)
{
    ::ActionListUnbind(List(list));
}

void FeaturePort::DestroyActionList(void* list)
{
    ::DestroyActionList(List(list));
}

void FeaturePort::ReadConditionTree(CQDataReader* reader, ConditionTreeValue* tree)
{
    ::ReadConditionTree(reader, tree);
}

void FeaturePort::CloneConditionTree(const ConditionTreeValue* source, ConditionTreeValue* target, CQSector* sector,
                                     CQWorldNode* node, const AllocParams* params)
{
    ::CloneConditionTree(source, target, sector, node, params);
}

void FeaturePort::BindConditionTree(ConditionTreeValue* tree, CQMode_World* world, CQWorldNode* node)
{
    ::BindConditionTree(tree, world, node);
}

void FeaturePort::ConditionTreeNotify(ConditionTreeValue* tree, CQMode_World* world, int32_t a, int32_t b)
{
    ::ConditionTreeNotify(tree, world, a, b);
}

void FeaturePort::ConditionTreeUnbind(ConditionTreeValue* tree)
{
    ::ConditionTreeUnbind(tree);
}

void FeaturePort::DestroyConditionTree(ConditionTreeValue* tree)
{
    ::DestroyConditionTree(tree);
}

FeaturePort& GetFeaturePort()
{
    return g_port.Get();
}

FeaturePort* SetFeaturePort(FeaturePort* port)
{
    return g_port.Set(port);
}
