#pragma once
// The mesh step of actor data: the skinned level-of-detail parts of an actor (soft skins) and
// the rigid meshes of its nodes become display buffers, their material and texture names
// become resources, their shadow-volume data gets buffers of its own and their patch lists
// get their textures and expanded colours.
//
// The block is never written. Every offset, count and size a part uses is checked against the
// block before anything is made; the step then builds side records (one per stored record,
// however often it is named) holding the pointers, buffers and resources and the marks the
// step keeps (part, group and batch flags, the morph stamp and weight track). A failure
// releases what the step made for that resource and prints one message.

#include <cstddef>
#include <cstdint>

#include "display/patch/patch_mesh.h"
#include "platform/kernel/files/resource_registry.h"

struct ActorData;
struct ActorDataNode;
struct AllocParams;
struct bdIndexBuffer;
struct bdMaterial;
struct bdTexture;
struct bdVertexBuffer;
struct bdVertexFormat;

// SoftSkinPart, a skinned level-of-detail part (byte offsets).
constexpr size_t kSkinVertexCount = 0;
constexpr size_t kSkinVertexData = 4;
constexpr size_t kSkinGroupCount = 8;
constexpr size_t kSkinGroups = 12;
constexpr size_t kSkinBatches = 16;
constexpr size_t kSkinSetCounts = 20;  // three u32: opaque, second, blended
constexpr size_t kSkinFlags = 52;
constexpr size_t kSkinMorph = 64;
constexpr size_t kSkinPatches = 68;
constexpr size_t kSkinIndexCount = 80;
constexpr size_t kSkinIndexData = 84;
constexpr size_t kSkinShadow = 88;
constexpr size_t kSkinExtra = 92;
constexpr size_t kSkinFormatHash = 96;
constexpr size_t kSkinPartSize = 100;

// MeshPart, a part of a rigid mesh.
constexpr size_t kMeshPartVertexCount = 0;
constexpr size_t kMeshPartVertexData = 4;
constexpr size_t kMeshPartGroupCount = 8;
constexpr size_t kMeshPartGroups = 12;
constexpr size_t kMeshPartBatches = 16;
constexpr size_t kMeshPartSetCounts = 20;
constexpr size_t kMeshPartLink = 48;
constexpr size_t kMeshPartFlags = 64;
constexpr size_t kMeshPartIndexCount = 68;
constexpr size_t kMeshPartIndexData = 72;
constexpr size_t kMeshPartShadow = 76;
constexpr size_t kMeshPartFormatHash = 96;
constexpr size_t kMeshPartDrawKind = 100;
constexpr size_t kMeshPartSize = 112;

// The rigid mesh a mesh node names (its first mesh block).
constexpr size_t kMeshLevelTable = 176;
constexpr size_t kMeshPartsPerLevel = 180;
constexpr size_t kMeshLevelCount = 184;
constexpr size_t kMeshMorph = 244;
constexpr size_t kMeshPatches = 248;
constexpr size_t kMeshRecordSize = 252;

// Batch groups (48 bytes) of both part kinds.
constexpr size_t kGroupBatchCount = 8;     // u16
constexpr size_t kGroupTextureCount = 10;  // u8
constexpr size_t kGroupFlags = 11;         // u8
constexpr size_t kGroupMaterial = 12;      // material name hash
constexpr size_t kGroupTextures = 16;      // offset of the texture name hashes (u32 each)
constexpr size_t kGroupSize = 48;

// Skinned batches (84 bytes) and rigid batches (24 bytes).
constexpr size_t kBatchFlags = 1;
constexpr size_t kSkinBatchBoneCount = 4;
constexpr size_t kSkinBatchBones = 8;
constexpr size_t kSkinBatchMaxBones = 60;
constexpr size_t kSkinBatchSize = 84;
constexpr size_t kMeshBatchSize = 24;

// Shadow records: vertex data, index data, vertex count, index count and, for skinned parts,
// the offset of the shadow batches: a u32 count, then 76-byte batches.
constexpr size_t kShadowVertexData = 0;
constexpr size_t kShadowIndexData = 4;
constexpr size_t kShadowVertexCount = 8;
constexpr size_t kShadowIndexCount = 12;
constexpr size_t kShadowBatches = 16;
constexpr size_t kRigidShadowSize = 16;
constexpr size_t kSkinShadowSize = 20;
constexpr size_t kShadowBatchSize = 76;

// The record at kSkinExtra: words 4 to 7 are offsets.
constexpr size_t kSkinExtraFirstLink = 16;
constexpr int kSkinExtraLinks = 4;
constexpr size_t kSkinExtraSize = 32;

// Morph data: flags, frame stamp and weight track; vertex blocks from byte 64.
constexpr size_t kMorphDataTargets = 0;
constexpr size_t kMorphDataVertices = 4;
constexpr size_t kMorphDataFlags = 8;
constexpr size_t kMorphDataWeightTrack = 16;
constexpr size_t kMorphDataBlocks = 64;
constexpr size_t kMorphDataVertexSize = 48;
constexpr uint32_t kMorphDataRunTime = 0x2;

// Patch lists: a u32 count and the offset of 64-byte patches.
constexpr size_t kPatchListCount = 0;
constexpr size_t kPatchListArray = 4;
constexpr size_t kPatchListSize = 8;
constexpr size_t kPatchWidth = 8;
constexpr size_t kPatchHeight = 12;
constexpr size_t kPatchFormat = 16;
constexpr size_t kPatchIndexData = 20;
constexpr size_t kPatchVertexData = 24;
constexpr size_t kPatchTexture = 48;
constexpr size_t kPatchSize = 64;

// Owner flags (the actor data's flag word).
constexpr uint32_t kOwnerSingleTextures = 0x10;
constexpr uint32_t kOwnerFirstSet = 0x20;
constexpr uint32_t kOwnerSecondSet = 0x40;
constexpr uint32_t kOwnerBlendedSet = 0x80;
constexpr uint32_t kOwnerBatchAddressing = 0x400;
constexpr uint32_t kOwnerDynamicVertices = 0x400000;
constexpr uint32_t kOwnerDynamicIndices = 0x800000;

// Part flags.
constexpr uint32_t kSkinSharedAddressing = 0x1;
constexpr uint32_t kMeshPartBatchAddressing = 0x1;
constexpr uint32_t kMeshPartSingleTextures = 0x2;
constexpr uint32_t kMeshPartNoTextures = 0x4;
// Group and batch flags.
constexpr uint8_t kGroupKeepsAddressing = 0x1;
constexpr uint8_t kBatchAddressing = 0x3;          // wrap in U or V
constexpr uint8_t kBatchConsecutiveBones = 0x8;

// Buffer flags: single (1) or dynamic (2); 0x20 software processing.
constexpr uint32_t kMeshBufferSingle = 0x1;
constexpr uint32_t kMeshBufferDynamic = 0x2;
constexpr uint32_t kMeshBufferSoftware = 0x20;
// Shadow vertex formats.
constexpr int kShadowFormatSkinned = 33;
constexpr int kShadowFormatRigid = 32;
// Vertex-shader version tokens: 0xFFFE0000 | major << 8 | minor.
constexpr uint32_t kVertexShaderToken = 0xFFFE0000;

// Fallbacks of material resolution.
constexpr const char* kMissingBatchTextureMaterial = "mat2_stock_error_missingbatchtexture";
constexpr uint32_t kTexturedGroupMaterial = 0xE035FED4;

struct ActorMeshGroup {
    const uint8_t* bytes;
    uint16_t batchCount;
    uint8_t textureCount;
    uint8_t flags;            // as the step left them
    bdMaterial* material;     // null: none
    bdTexture** textures;     // textureCount entries
    const uint8_t* textureNames;
    const uint8_t* batches;   // the group's first batch
};

struct ActorShadowVolume {
    const uint8_t* bytes;     // null: the part has none
    bdVertexBuffer* vertexBuffer;
    bdIndexBuffer* indexBuffer;
    uint32_t vertexCount;
    uint32_t indexCount;
    uint32_t batchCount;
    const uint8_t* batches;   // skinned parts only
};

struct ActorPatch {
    const uint8_t* bytes;
    uint32_t width;
    uint32_t height;
    int32_t format;           // built-in vertex format number
    const uint8_t* indices;   // 16-bit, null: the vertices in order
    uint8_t* vertices;        // the list's own copy, colours expanded
    uint32_t vertexCount;
    bdTexture* texture;
    bdPatchMesh mesh;         // the display's record over the copy, prepared at fix-up
};

struct ActorPatchList {
    const uint8_t* bytes;
    uint32_t count;
    ActorPatch* patches;
};

// The side record of one stored part, skinned or rigid.
struct ActorMeshPart {
    const uint8_t* bytes;
    uint32_t offset;          // in the block
    int skinned;
    uint32_t flags;           // part flags as the step left them
    uint32_t vertexCount;
    const uint8_t* vertexData;
    bdVertexFormat* format;
    uint8_t drawKind;
    uint32_t groupCount;
    ActorMeshGroup* groups;
    const uint8_t* batches;
    uint32_t batchCount;
    uint32_t setCounts[3];
    uint8_t firstBatchFlags;  // the first batch's flags with the step's mark
    uint32_t indexCount;
    const uint8_t* indexData;
    uint32_t vertexBufferFlags;
    bdVertexBuffer* vertexBuffer;
    bdIndexBuffer* indexBuffer;
    ActorShadowVolume shadow;
    const uint8_t* morph;     // skinned parts: their own morph data
    uint32_t morphStamp;
    const uint8_t* weightTrack;
    ActorPatchList* patches;  // skinned parts: their own list
    const uint8_t* link;      // rigid: the word at 48; skinned: the record at 92
    const uint8_t* extraLinks[kSkinExtraLinks];
};

// The skinned parts of an actor, by level; parts named by several levels are one record.
struct ActorSoftSkin {
    uint32_t levelCount;
    uint32_t partsPerLevel;
    ActorMeshPart** levels;   // levelCount entries; null where the table holds 0
    ActorMeshPart* parts;
    uint32_t partCount;
    const uint8_t* morphTrack; // the weight track handed to the owner's node track
};

// The rigid mesh of a mesh node; nodes naming the same mesh share it by use count.
struct ActorNodeMesh {
    const uint8_t* bytes;
    uint32_t offset;
    uint32_t useCount;
    uint32_t levelCount;
    uint32_t partsPerLevel;
    ActorMeshPart** table;    // levelCount x partsPerLevel; null where a level is missing
    ActorMeshPart* parts;
    uint32_t partCount;
    const uint8_t* morph;
    uint32_t morphStamp;
    ActorPatchList* patches;
};

// Material and textures of a group with their fallbacks (never fails).
void bResolveGroupMaterials(ActorMeshGroup* group);

// The calls through which the step makes its buffers; tests replace them to make creation fail.
struct ActorMeshBufferCalls {
    int (*createVertexBuffer)(const char* name, bdVertexBuffer** out, uint32_t count, bdVertexFormat* format,
                              uint32_t flags, const AllocParams* params, int preset, uint32_t size);
    int (*createFormatVertexBuffer)(const char* name, bdVertexBuffer** out, uint32_t count, int format,
                                    uint32_t flags, const AllocParams* params, int preset, uint32_t size);
    int (*createIndexBuffer)(const char* name, bdIndexBuffer** out, uint32_t count, uint32_t flags,
                             const AllocParams* params);
};
// Null restores the display's calls; returns the previous set.
ActorMeshBufferCalls bSetActorMeshBufferCalls(const ActorMeshBufferCalls* calls);

// The mesh step's entries of the actor data's call table.
int bFixupMesh(ActorData* data, ActorDataNode* node);
void bReleaseMeshParts(ActorData* data, ActorDataNode* node);
int bFixupSoftSkinLods(ActorData* data);
void bReleaseSoftSkinLods(ActorData* data);
// Data whose vertices are reworked before each node update keep one copy: the levels above
// the first give back their own vertex and index buffers and draw from the first level's, and
// let go of them before their release.
void bShareSkinBuffers(const ActorData* data, ActorSoftSkin* skin, uint32_t level);
void bClearSkinBuffers(const ActorData* data, ActorSoftSkin* skin, uint32_t level);
int bFixupNodeUserProperties(ActorData* data, ActorDataNode* node);
// Installs the step's entries in the call table (null-safe to call twice); the removal puts the
// defaults back.
void bInstallActorMeshFixup();
void bRemoveActorMeshFixup();

// The parts of a node's mesh (level and part clamped to the last), null without one.
ActorMeshPart* bGetMeshLodPart(const ActorNodeMesh* mesh, uint32_t part, uint32_t level);

// Buffers released by the step (one a part, as the display counts released resources).
uint32_t bActorMeshReleasedCount();

// Type 24, facial animation: a 12-byte header {word, u32 entry count, offset of the entries}
// and 12-byte entries whose word at 8 is an offset (0: none). The live record holds a copy of
// the bytes and the resolved entries.
constexpr size_t kFacialEntryCount = 4;
constexpr size_t kFacialEntries = 8;
constexpr size_t kFacialHeaderSize = 12;
constexpr size_t kFacialEntryLink = 8;
constexpr size_t kFacialEntrySize = 12;

struct FacialAnimationEntry {
    const uint8_t* bytes;
    const uint8_t* target;   // null: none
};

struct FacialAnimationData {
    bkResource header;
    uint32_t entryCount;
    FacialAnimationEntry* entries;
    const uint8_t* bytes;    // the record's copy
    uint32_t size;
};

bkResource* bFixupFacialAnimation(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                  void* data, uint32_t dataSize);
int bReleaseFacialAnimation(bkResource* resource);
