#pragma once
// Mesh batches: a mesh compiled once per level of detail into one block holding every command
// that draws it (streams, shaders, material records, draws) and, ready-made, the runs of
// command pointers that a render context takes as item groups. Batches are cached in the mesh
// per level and shared by reference count; the last release frees the block and empties the
// cache slot, so the next request builds it again.
//
// Block layout, each region a multiple of the pointer width P: header (opcode 27, total
// groups, groups per part, 0, two bytes unwritten, u16 references, the mesh), groups, runs,
// command pointers, commands. At P = 4: 12 + 16 x groups + 12 x runs + 4 x pointers + commands.

#include "engine/render/render_command.h"
#include "engine/render/render_context.h"

#include <cstdint>

struct AllocParams;
struct CompileOptions;
struct bdMaterialAppearance;
struct bdMesh;

// A run is a ready-made item group: {pointers, 0, non-draws, 1 matrix, draws, key}.
using MeshBatchRun = MeshDrawEntry;

// One group of a batch: per stage slot its first run and run count, and the slots with runs.
struct MeshBatchGroup {
    MeshBatchRun* runs[3];
    uint8_t runCounts[3];
    uint8_t slotMask;

    // Gives each slot with runs (counter bytes 8-10) its first run from `next` on; returns the
    // runs used.
    static uint32_t AssignRuns(MeshBatchGroup* group, const struct MeshGroupCounters* counters, MeshBatchRun* next);
    // Splits the slot lists (0 to 2; 3 is the shared leading commands) into runs: a non-draw
    // after draws starts a new run, which again begins with the shared commands. Runs are
    // taken from each slot's first run on; pointers from *cursor up to `end`. False, with one
    // message, when the lists need more runs or pointers than were given.
    static bool BuildRuns(MeshBatchGroup* group, RenderCommand* const lists[4], const uint32_t counts[4],
                          RenderCommand*** cursor, RenderCommand** end);
    // Opens a run at *cursor with the shared commands as its non-draws; returns the last shared
    // command, or null without any.
    static RenderCommand* StartRun(MeshBatchGroup* group, MeshBatchRun* run, RenderCommand* const lists[4],
                                   const uint32_t counts[4], RenderCommand*** cursor);
};

// The measuring counters of one group: bytes 0-2 the non-draw records of slots 0-2, bytes 4-6
// their draws, bytes 3 and 7 the shared leading commands (shaders, streams), bytes 8-10 the
// runs and 11-13 the command pointers of slots 0-2.
struct MeshGroupCounters {
    uint8_t bytes[14];
};
constexpr int kCounterNonDraws = 0;
constexpr int kCounterShaders = 3;
constexpr int kCounterDraws = 4;
constexpr int kCounterStreams = 7;
constexpr int kCounterRuns = 8;
constexpr int kCounterPointers = 11;
// Whether any slot has records.
bool MeshGroupTakesPart(const MeshGroupCounters& counters);

namespace MeshBatchLayout {
constexpr uint32_t Mesh(uint32_t P) { return PtrAt(8, P); }
constexpr uint32_t HeaderSize(uint32_t P) { return RecordLength(Mesh(P) + P, P); }
constexpr uint32_t GroupSize(uint32_t P) { return RecordLength(3 * P + 4, P); }
constexpr uint32_t RunSize(uint32_t P) { return RecordLength(P + 8, P); }
} // namespace MeshBatchLayout
static_assert(sizeof(MeshBatchGroup) == MeshBatchLayout::GroupSize(kPointerWidth), "mesh batch group layout");
static_assert(sizeof(MeshBatchRun) == MeshBatchLayout::RunSize(kPointerWidth), "mesh batch run layout");

// The block's size for these counts; *commandsAt (when given) receives the commands' offset.
uint32_t MeshBatchSize(uint32_t pointers, uint32_t commandBytes, uint32_t runs, uint32_t groups,
                       uint32_t* commandsAt);
// Allocates a batch (alignment 4, at least P) and writes its header with reference count 1;
// returns the block and the start of each region. Null when the heap cannot supply it.
RenderCommand* AllocateMeshBatch(bdMesh* mesh, uint32_t pointers, uint32_t commandBytes, uint32_t runs,
                                 uint32_t groupsPerPart, uint32_t parts, uint8_t** cursor, uint8_t** end,
                                 MeshBatchGroup** groups, MeshBatchRun** runList, RenderCommand*** pointerList,
                                 const AllocParams* params);

namespace MeshBatch {
uint32_t TotalGroups(const RenderCommand* batch);
uint32_t GroupsPerPart(const RenderCommand* batch);
uint32_t References(const RenderCommand* batch);
bdMesh* Mesh(const RenderCommand* batch);
MeshBatchGroup* Groups(const RenderCommand* batch);
// Drops what every run holds through its last non-draw command and clears the mesh's cache
// slot that holds this batch.
void Release(RenderCommand* batch);
} // namespace MeshBatch

// The batch of a level: the cached one with one more reference, else a new one stored in the
// cache (null included). Null for a null mesh, a level past the mesh's, a mesh without a
// drawable group, a group whose counts pass their byte, or a failed allocation. `flags` is
// the group builders' flags byte (2 alternate shaders, 4 no slot 2).
RenderCommand* GetMeshBatch(bdMesh* mesh, CompileOptions* options, uint32_t lod, uint8_t flags,
                            const AllocParams* params);
RenderCommand* BuildEntryMeshBatch(bdMesh* mesh, CompileOptions* options, uint32_t lod, uint8_t flags,
                                   const AllocParams* params);
RenderCommand* BuildPartMeshBatch(bdMesh* mesh, CompileOptions* options, uint32_t lod, uint8_t flags,
                                  const AllocParams* params);
RenderCommand* GetCachedMeshBatch(const bdMesh* mesh, uint32_t lod);
void SetCachedMeshBatch(bdMesh* mesh, uint32_t lod, RenderCommand* batch);
// One reference less; the last frees the batch.
void ReleaseMeshBatch(RenderCommand* batch);

// The references a record holds: compiled materials (3, 4), slot items' compiled materials (6
// to 11), the records of a call list (28).
void ReleaseCommandReferences(RenderCommand* record);
void ReleaseCommandList(RenderCommand* first, uint32_t count);

// What the render prop that draws a mesh holds: the batch of its level and the pass table of
// its appearances in a block of its own.
struct MeshCommandSet {
    RenderCommand* batch;
    uint32_t unused;
    RenderCommand* passTable;
    uint8_t* block;

    // Releases what the set held, then takes the level's batch and records the pass table of
    // the mesh's compiled materials at that level with the appearances. 0, holding nothing,
    // when the mesh gives no batch.
    static int Build(MeshCommandSet* set, bdMesh* mesh, uint32_t lod, bdMaterialAppearance* const* appearances,
                     uint32_t count, CompileOptions* options);
    static void Release(MeshCommandSet* set);
    static void Reset(MeshCommandSet* set);
};
