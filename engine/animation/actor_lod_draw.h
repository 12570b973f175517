#pragma once
// Drawing one model from several views in a frame at a level of detail per view: the views'
// draw records form a list (one link per pass), ordered by falling on-screen size; the level
// grows along the list with thresholds f, f^2, ... of the data's LOD factor, and the model is
// drawn once per run of records at one level, or once per record, with the published list
// narrowed to what each draw covers.

#include "engine/animation/actor_draw.h"
#include "maths/maths_types.h"

#include <cstdint>

struct ActorData;

constexpr int kDrawRecordPasses = 2;
struct DrawRecord {
    Matrix44 objectMatrix;
    float size;  // on-screen size in this view: smaller, coarser
    DrawRecord* next[kDrawRecordPasses];
    float fade[kDrawRecordPasses];
};

// Data flag: draw runs of records that share a level, not record by record.
constexpr uint32_t kActorDataDrawLevelRuns = 0x80000;
// List mode 1: the records carry per-view fades to publish.
constexpr int kDrawListFades = 1;

// The published list: set by the caller before drawing and restored by it afterwards. The
// pass index selects the records' link and fade (0 or 1).
void bPublishDrawRecords(DrawRecord* head, int listMode, int passIndex);
DrawRecord* bPublishedDrawRecords();
int bDrawRecordListMode();
int bDrawRecordPass();

// The mesh of one level and part of the data's root node, drawn (level and part clamped to the
// last ones by the installer's side); none installed draws nothing.
using ActorLevelMeshDraw = int (*)(ActorData* data, int level, int part, const ActorDrawRequest* request);
ActorLevelMeshDraw bSetActorLevelMeshDraw(ActorLevelMeshDraw draw);

// Nonzero when any draw drew something; the published head is left as found.
int bDrawActorDataLevels(ActorData* data, const void* unused, const ActorDrawRequest* request);
int bDrawActorDataMeshLevels(ActorData* data, const ActorDrawRequest* request);
