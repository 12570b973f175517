#pragma once
// The action lists and stored condition trees that designer values hold, as the typed values
// read, copy, bind and destroy them. The fallback is the action-list machinery itself; tests
// install a port of their own to watch the calls.

#include <cstdint>

struct AllocParams;
struct CQDataReader;
struct ConditionTreeValue;
class CQMode_World;
class CQSector;
class CQWorldNode;

class FeaturePort {
public:
    virtual ~FeaturePort() = default;

    // Reads `count` stored feature actions into a new list; its first entry, or null.
    virtual void* ReadActionList(CQDataReader* reader, int32_t count);
    virtual void* CloneActionList(void* list, CQSector* sector, CQWorldNode* node, const AllocParams* params);
    virtual void BindActionList(void* list, CQMode_World* world, CQWorldNode* node);
    virtual void ActionListNotify(void* list, CQMode_World* world, int32_t a, int32_t b);
    virtual void ActionListUnbind(void* list);
    virtual void DestroyActionList(void* list);

    // Fills the tree from designer data.
    virtual void ReadConditionTree(CQDataReader* reader, ConditionTreeValue* tree);
    virtual void CloneConditionTree(const ConditionTreeValue* source, ConditionTreeValue* target, CQSector* sector,
                                    CQWorldNode* node, const AllocParams* params);
    virtual void BindConditionTree(ConditionTreeValue* tree, CQMode_World* world, CQWorldNode* node);
    virtual void ConditionTreeNotify(ConditionTreeValue* tree, CQMode_World* world, int32_t a, int32_t b);
    virtual void ConditionTreeUnbind(ConditionTreeValue* tree);
    virtual void DestroyConditionTree(ConditionTreeValue* tree);
};

// The feature system in use: the installed port, else the engine's own.
FeaturePort& GetFeaturePort();
// Installs a port (null restores the engine's own); returns the previous one.
FeaturePort* SetFeaturePort(FeaturePort* port);
