#pragma once
// The group behaviour: gives its node a list of other world nodes, named by name hash in
// designer data and found in the world at load stage 0. Feature actions act on the members;
// the group answers whether a point lies inside any trigger among its members, through the
// member groups too. The game derives its own group class from it.

#include "engine/world/behaviour.h"
#include "engine/world/node_creation_record.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindGroup = 14;

// A member: the name hash the designer data gives and, from load stage 0, the node of that
// name (null when the world holds none). Entries past the member count stay zero.
struct GroupMember {
    uint32_t nameHash;
    CQWorldNode* node;
};

// A group node made at run time names no members: the record gives only the array's size.
struct GroupCreationRecord : NodeCreationRecord {
    int32_t capacity = 0;
};

class CQBehaviourGroup : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourGroup";
    // Groups inside groups answer no deeper than this: a ring of groups naming one another
    // ends the walk instead of the stack.
    static constexpr int kMaxNesting = 32;

    explicit CQBehaviourGroup(CQWorldNode* node);
    // Frees the member array.
    ~CQBehaviourGroup() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Capacity, count, then count member name hashes. A count above the capacity (or either
    // below zero) stops the world's reader with status 2 and leaves the group empty.
    void ReadData(CQMode_World* world) override;
    // Stage 0 finds the members in the world and switches the group's per-frame callbacks off.
    int Notify(CQMode_World* world, int stage) override;
    // Takes the capacity from a GroupCreationRecord: an empty array of that size.
    void ReadEntityData(const NodeCreationRecord* record, int flag) override;

    // Whether the world-space point lies inside a trigger among the members 0 to lastIndex,
    // or inside one of a member group's. A member with a trigger is asked through it only.
    bool IsInside(const float point[4]) const;

    int32_t count = 0;
    int32_t lastIndex = -1;
    int32_t capacity = 0;
    GroupMember* members = nullptr;

private:
    bool IsInsideAt(const float point[4], int depth) const;
    // A zeroed array of `entries` members; false without memory.
    bool AllocateMembers(int32_t entries);
    void FreeMembers();
};
