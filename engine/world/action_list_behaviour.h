#pragma once
// The behaviour through which a world node plays its feature-action list: once per sector
// update, while the node's action-list-running flag is set, the list advances one frame; the
// update in which it completes clears the flag. The node owns the list (it destroys it with
// itself); the behaviour only points at it.

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"

#include <cstdint>

class CQActionListEntry;

// Node flag: the node's action list is being played.
constexpr uint32_t kNodeActionListRunning = 0x100000;

// The creation record of a node made at run time with an action list.
struct ActionListCreationRecord : NodeCreationRecord {
    CQActionListEntry* list = nullptr;
};

namespace korvex::engine {

class BehaviourActionList : public CQBehaviour {
public:
    static constexpr char kClassName[] = "korvex::engine::BehaviourActionList";

    explicit BehaviourActionList(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindActionList) {}

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return true; }
    bool IsA(uint32_t typeId) const override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;
    void OnSectorUpdate() override;

    // Takes the list (null allowed) and turns the sector-update callback on or off with it.
    void SetActionList(CQActionListEntry* newList);

    CQActionListEntry* list = nullptr;
};

} // namespace korvex::engine
