#pragma once
// The feature actions and feature functions as the engine core and the designer values
// reach them: the two feature registries the world system makes and fills, and the action
// lists and stored condition trees that designer values hold. The composition root installs
// the feature system's own port; without one no feature is registered, so reading an action
// list or a condition tree consumes its stored entries and makes none, and the other calls
// find nothing to do.

#include <cstdint>

struct AllocParams;
struct CQDataReader;
struct ConditionTreeValue;
class CQMode_World;
class CQSector;
class CQWorldNode;

// The engine's module key of its feature tables.
constexpr uint32_t kEngineFeatureModuleKey = 0x743BC4A1;

class FeaturePort {
public:
    virtual ~FeaturePort() = default;

    // The feature-function and feature-action registries, created in that order.
    virtual void CreateFeatureRegistries() {}
    // The engine's feature-function and feature-action tables under its module key.
    virtual void RegisterEngineFeatureTables() {}
    virtual void DeleteFeatureRegistries() {}

    // Reads `count` stored feature actions into a new list; its first entry, or null.
    virtual void* ReadActionList(CQDataReader* reader, int32_t count);
    virtual void* CloneActionList(void* /*list*/, CQSector* /*sector*/, CQWorldNode* /*node*/,
                                  const AllocParams* /*params*/)
    {
        return nullptr;
    }
    virtual void BindActionList(void* /*list*/, CQMode_World* /*world*/, CQWorldNode* /*node*/) {}
    virtual void ActionListNotify(void* /*list*/, CQMode_World* /*world*/, int32_t /*a*/, int32_t /*b*/) {}
    virtual void ActionListUnbind(void* /*list*/) {}
    virtual void DestroyActionList(void* /*list*/) {}

    // Fills the tree from designer data.
    virtual void ReadConditionTree(CQDataReader* reader, ConditionTreeValue* tree);
    virtual void CloneConditionTree(const ConditionTreeValue* source, ConditionTreeValue* target, CQSector* sector,
                                    CQWorldNode* node, const AllocParams* params);
    virtual void BindConditionTree(ConditionTreeValue* /*tree*/, CQMode_World* /*world*/, CQWorldNode* /*node*/) {}
    virtual void ConditionTreeNotify(ConditionTreeValue* /*tree*/, CQMode_World* /*world*/, int32_t /*a*/,
                                     int32_t /*b*/)
    {
    }
    virtual void ConditionTreeUnbind(ConditionTreeValue* /*tree*/) {}
    virtual void DestroyConditionTree(ConditionTreeValue* tree);
};

// The feature system in use: the installed port, else the engine's own fallback.
FeaturePort& GetFeaturePort();
// Installs a port (null restores the fallback); returns the previous one.
FeaturePort* SetFeaturePort(FeaturePort* port);
