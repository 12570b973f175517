#pragma once
// Mesh group builders: the commands of one group of a mesh batch. A group draws either with
// its parts' materials (the mesh resource's flag 0x80000) or with a built-in shader pair chosen
// by its vertex kind; it lays down the shared leading commands (shaders, streams), then for
// stage slots 0 to 2 each part's material record or texture states and its draws, and finally
// splits the slot lists into runs. The builders measure and write with the same code, so a
// batch is sized exactly and allocated once.

#include "engine/render/mesh_batch.h"
#include "engine/render/mesh_record.h"

#include <cstdint>

struct AllocParams;
struct CompileOptions;
struct bdTexture;

// Builder flags: 2 the alternate built-in shader kind, 4 no slot 2 (and flag 2 for the
// material compile).
constexpr uint8_t kMeshGroupAlternate = 0x2;
constexpr uint8_t kMeshGroupNoSlot2 = 0x4;
// 8: a caster list's group: whatever its parts' materials, it draws through the built-in caster
// pair (depth only, no textures), the skinned one for the skinned vertex kinds.
constexpr uint8_t kMeshGroupCaster = 0x8;
constexpr int kCasterShaderKind = 32;
constexpr int kSkinnedCasterShaderKind = 33;
// The builders' answer for a group whose counts pass the width of their byte: the batch fails.
constexpr uint32_t kMeshGroupTooLarge = 0xFFFFFFFFu;

// The built-in shader choice of a vertex kind: texture stages, kind and alternate kind.
struct MeshShaderChoice {
    uint8_t stages;
    uint8_t kind;
    uint8_t alternate;
};
// False for kinds without a built-in pair (negative, above 44 or not listed).
bool ChooseMeshShaders(int vertexKind, bool alternateKinds, MeshShaderChoice* choice);

// The resource's name for messages: "<null resource>" without one, "<unknown>" without a name.
const char* MeshGroupLabel(const bdMeshResource* resource);

// Bytes written (or, without a destination, needed; the counters then filled); 0 when the
// group takes no part; kMeshGroupTooLarge, with one message and nothing held, when a slot's
// records, runs or pointers would pass 255. Writing splits the lists into runs taken from the
// group's assigned runs and from *pointers up to pointerEnd.
uint32_t BuildEntryMeshGroup(const bdMeshResource* resource, const bdMeshGroup* entry, CompileOptions* options,
                             uint16_t* materialValue, RenderCommand* out, uint32_t room, MeshBatchGroup* group,
                             RenderCommand*** pointers, RenderCommand** pointerEnd, MeshGroupCounters* counters,
                             uint8_t flags, const AllocParams* params);
uint32_t BuildPartMeshGroup(const bdMeshResource* resource, const bdMeshGroup* part, CompileOptions* options,
                            uint16_t* materialValue, RenderCommand* out, uint32_t room, MeshBatchGroup* group,
                            RenderCommand*** pointers, RenderCommand** pointerEnd, MeshGroupCounters* counters,
                            uint8_t flags, const AllocParams* params);
// Gives back the compiled-material references a measuring run of the builder took, for a
// batch that will not be written.
void ReturnMeshGroupReferences(const bdMeshResource* resource, const bdMeshGroup* entry, bool entryMesh,
                               CompileOptions* options, uint16_t* materialValue, const MeshGroupCounters& counters,
                               uint8_t flags, const AllocParams* params);

// A texture state record binding `count` textures with the entry's addressing (a clear flag
// bit clamps its axis), filter kind 2 and a white border; 0 without textures or when the
// addressing equals the previous values, which it then keeps.
uint32_t WritePartTextureStates(const bdMeshStreamEntry* entry, bdTexture* const* textures, uint8_t* previousA,
                                uint8_t* previousB, uint32_t count, RenderCommand* out, uint32_t room);
constexpr uint8_t kNoPreviousAddressing = 0xFF;
constexpr uint8_t kMeshTextureFilter = 2;
constexpr uint32_t kMeshTextureBorder = 0xFFFFFFFFu;
