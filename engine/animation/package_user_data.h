#pragma once
// Designer user data inside packages that the lower layers cannot read themselves: the
// action lists of animation events, the entity instances of animation-graph user data and
// the steps of post-processing pipelines. The actor library and the display layer call
// these while a package completes or goes.
//
// Action lists are read, bound, run and destroyed by the feature system; entity instances are
// read by the designer-data reader unless a hook reads them. The animation-event run and the
// lower layers' callback registration belong to subsystems joined later; they are reached
// through one hook table here.

#include <cstddef>
#include <cstdint>

#include "engine/designer/action_list.h"
#include "engine/resources/package_user_data_hooks.h"

struct PackageOwner;
struct AnimGraphBlob;

// An animation event item of kind 1: its stored actions, then the action list.
struct AnimEventItem {
    const uint8_t* data;
    uint32_t size;
    CQActionListEntry* list;
    uint8_t count;
};

// One post-processing step: its stored actions, then the action list.
struct PostProcessStep {
    const uint8_t* data;
    uint32_t size;
    CQActionListEntry* list;
    uint32_t count;
    const char* name;
};

// Runs of action-list text up to this many bytes are gathered on the stack, longer ones on
// the heap.
constexpr int kAnimGraphStackBytes = 8192;

// The smallest stored action: its class hash.
constexpr uint32_t kStoredActionMinBytes = 4;

int ReadAnimEventActions(void* actor, void* node, AnimEventItem* item);
void FreeAnimEventActions(void* actor, void* node, AnimEventItem* item);
int RunAnimEventActions(void* actor, void* node, AnimEventItem* item, int event, int a, int b, int c, int d);
// The AnimGraph callbacks: parse the stored chunks of a blob (never past its available
// bytes, never writing them) into the blob record's result, and let that result go.
void ReadAnimGraphUserData(AnimGraphBlob* blob);
void ReleaseAnimGraphUserData(AnimGraphBlob* blob);
CQActionListEntry* ReadPostProcessActions(void* pipeline, PostProcessStep* step);
void FreePostProcessActions(void* pipeline, PostProcessStep* step);
int RunPostProcessActions(void* pipeline, PostProcessStep* step);
// Installs the three steps above as the display's action-node hooks of post-processing
// pipelines (the value of PackageUserDataHooks::setPostProcessCallbacks in the program).
void InstallPostProcessStepHooks();

// The bytes of the user-data header: version and flag word (and a count for action lists).
struct UserDataHeader {
    uint16_t version;
    uint32_t flags;      // bit 0: the flag word was 2
    uint32_t count;
    uint32_t consumed;   // bytes the header took
};
// Binary: little-endian u32 words. Text: decimal numbers separated by white space.
bool ReadUserDataHeader(const uint8_t* data, uint32_t size, int textMode, bool withCount, UserDataHeader* out);
