#pragma once
// Action lists: what a designer attaches to a node, a state, a condition, a menu item or a
// nested action, an ordered ring of steps (CQActionListEntry), each with its own start delay,
// repeat interval, repeat count and optional wait for an earlier step. Lists are stepped in
// time once per frame, or executed whole in one pass.

#include <cstdint>

#include "engine/designer/action_context.h"
#include "engine/designer/feature_base.h"

struct AllocParams;
struct CQDataReader;
class CQBehaviour;
class CQMode_World;
class CQSector;
class CQWorldNode;

// Bit 0 of ExecuteActionList's mode marks the steps as executing in one pass.
constexpr uint32_t kExecuteMarkOnePass = 0x1;

// Reads `count` stored feature actions into a new ring (reset): unknown features and entries
// that cannot be created are skipped whole and counted in the reader's skipped features; a
// stored layout id the class does not have disables its entry, which then starts from the
// class's defaults. Null parameters: the "Action List" category. Null when no entry was made.
CQActionListEntry* ReadActionList(CQDataReader* reader, const char* name, int32_t count,
                                  const AllocParams* params);

// Every step counts down from its start delay again, with all its repeats.
void ResetActionList(CQActionListEntry* head);
// Advances the list by one frame of "timedelta"; 1 when every step is done.
int RunActionListFrom(CQActionListEntry* head, CQActionContext* context);
// The framework's step: marks the head as being stepped until the list finishes; a null list
// counts as finished (1).
int RunActionListStep(CQActionListEntry* head, CQActionContext* context);
// Executes every step that is not done, once, in ring order, without timing.
void ExecuteActionList(CQActionListEntry* head, CQActionContext* context, uint32_t mode);

// Activates every feature step against the world and node and resolves the wait-for steps.
void BindActionList(CQActionListEntry* head, CQMode_World* world, CQWorldNode* node);
void ActionListNotify(CQActionListEntry* head, CQMode_World* world, int32_t packageIdA, int32_t packageIdB);
void ActionListUnbind(CQActionListEntry* head);
// The entry `index` steps from the head, or null: index -1, beyond the list, or the entry
// itself.
CQActionListEntry* ResolveActionTarget(CQActionListEntry* entry, CQActionListEntry* head, int32_t index);

// A deep copy for the sector and node; a step in the middle of firing has that firing spent.
CQActionListEntry* CloneActionList(CQActionListEntry* head, CQSector* sector, CQWorldNode* node,
                                   const AllocParams* params);
// The same for the behaviour's node; null without a behaviour.
CQActionListEntry* CloneActionListForNode(CQActionListEntry* head, CQSector* sector, CQBehaviour* behaviour,
                                          const AllocParams* params);
// Releases and deletes every entry.
void DestroyActionList(CQActionListEntry* head);
