#pragma once
// Actor data (ACTR resources): the model tree, animations, tracks and event keys of an actor.
// The package block is read at explicit offsets and never written: the fix-up checks every
// offset, count and index against the block, then builds the library's own record (one
// kernel resource holding a copy of the block) with the links resolved into pointers and the
// run-time words the library keeps per node, animation and event key.

#include <cstddef>
#include <cstdint>

#include "maths/maths_types.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"

struct AnimEventItem;
struct ActorData;
struct ActorDataNode;
struct ActorAnim;
struct Actor;
struct ActorNode;
struct ActorNodeMesh;
struct ActorSoftSkin;

constexpr int kActrResourceType = 1;

// Block layout: header.
constexpr size_t kActrVersion = 6;
constexpr uint8_t kActrVersionValue = 1;
constexpr size_t kActrLodCount = 50;
constexpr size_t kActrPartCount = 51;
constexpr size_t kActrSoftSkinList = 52;
constexpr size_t kActrRootNode = 56;
constexpr size_t kActrFlags = 60;
constexpr size_t kActrAnimTable = 76;
constexpr size_t kActrAnimCount = 80;
constexpr size_t kActrBounds = 88;  // min x, max x, min y, max y, min z, max z
constexpr size_t kActrPaletteCount = 112;
constexpr size_t kActrStringArea = 116;
constexpr size_t kActrMeshWordA = 120;
// The flip-book table: a u32 count, then 8-byte records (frame count u8, length in ms s32 at +4).
constexpr size_t kActrFlipBooks = 124;
constexpr size_t kActrNodeTable = 132;
constexpr size_t kActrNodeCount = 137;
constexpr size_t kActrLodFactor = 140;
constexpr size_t kActrBaseTable = 144;
constexpr size_t kActrHeaderSize = 148;
constexpr size_t kActrBaseRecordSize = 48;

// Flip-book table layout.
constexpr size_t kFlipBookCount = 0;
constexpr size_t kFlipBookRecords = 4;
constexpr size_t kFlipBookFrames = 0;
constexpr size_t kFlipBookLength = 4;
constexpr size_t kFlipBookRecordSize = 8;

// Header flags.
constexpr uint32_t kActorDataSoftSkin = 0x1;
constexpr uint32_t kActorDataSolidPrims = 0x20;
constexpr uint32_t kActorDataColourKeyPrims = 0x40;
constexpr uint32_t kActorDataAlphaPrims = 0x80;
constexpr uint32_t kActorDataVertexData = 0x2000;
constexpr uint32_t kActorDataPrepNeeded = 0x40000;
constexpr uint32_t kActorDataDontPrep = 0x80000;
constexpr uint32_t kActorDataScaleKeys = 0x1000000;

// Data node layout.
constexpr size_t kNodePositionHeader = 0;
constexpr size_t kNodeOrientHeader = 32;
constexpr size_t kNodeScaleHeader = 80;
constexpr size_t kNodeFloatHeaders = 112;
constexpr size_t kNodeFloatGroup = 116;
constexpr size_t kNodeRadius = 120;
constexpr size_t kNodeFlags = 124;
constexpr size_t kNodeKind = 128;
constexpr size_t kNodeIndex = 132;
constexpr size_t kNodeNameKey = 136;
constexpr size_t kNodeEventCount = 140;
constexpr size_t kNodeBindMatrix = 144;
constexpr size_t kNodeMeshBlocks = 160;
constexpr size_t kNodeFourBlocks = 176;
constexpr size_t kNodePaletteIndex = 208;
constexpr size_t kNodeNextSibling = 224;
constexpr size_t kNodePrevSibling = 228;
constexpr size_t kNodeParent = 232;
constexpr size_t kNodeFirstChild = 236;
constexpr size_t kNodeEventKeys = 240;
constexpr size_t kNodeMorphTrack = 244;
constexpr size_t kNodeUserProperties = 248;
constexpr size_t kNodeMeshWord = 256;
constexpr size_t kNodeRecordSize = 264;

// Data node flags.
constexpr uint32_t kDataNodePositionKeys = 0x1;
constexpr uint32_t kDataNodeOrientKeys = 0x2;
constexpr uint32_t kDataNodeScaleKeys = 0x4;
constexpr uint32_t kDataNodeFloatTracks = 0x8;
constexpr uint32_t kDataNodeExcluded = 0x20;

// Data node kinds.
constexpr uint8_t kNodeKindBone = 1;
constexpr uint8_t kNodeKindMesh = 2;
constexpr uint8_t kNodeKindEmpty = 3;
constexpr uint8_t kNodeKindFourBlocks = 4;
constexpr uint8_t kNodeKindBatchSet = 5;
constexpr uint8_t kNodeKindMeshBatchSet = 6;

// Animation record layout.
constexpr size_t kAnimNameKey = 0;
constexpr size_t kAnimFirstFrame = 4;
constexpr size_t kAnimLastFrame = 8;
constexpr size_t kAnimKeyStep = 12;
constexpr size_t kAnimGroupKey = 24;
constexpr size_t kAnimGroupIndex = 28;
constexpr size_t kAnimGroupCount = 29;
constexpr size_t kAnimFlags = 30;
constexpr size_t kAnimChannelCount = 32;
constexpr size_t kAnimFloatGroupCount = 36;
constexpr size_t kAnimEntryCount = 40;
constexpr size_t kAnimChannelTable = 44;
constexpr size_t kAnimFloatGroupTable = 48;
constexpr size_t kAnimEntries = 52;
constexpr size_t kAnimPlaybackWord = 56;
constexpr size_t kAnimRecordSize = 64;

constexpr uint16_t kAnimHasEvents = 0x2;
constexpr uint16_t kAnimStepped = 0x8;

// Animation channel layout.
constexpr size_t kChannelPositionCount = 0;
constexpr size_t kChannelScaleCount = 2;
constexpr size_t kChannelOrientCount = 4;
constexpr size_t kChannelCubic = 6;
constexpr size_t kChannelPositionKeys = 8;
constexpr size_t kChannelScaleKeys = 12;
constexpr size_t kChannelOrientKeys = 16;
constexpr size_t kChannelOrientOffset = 20;
constexpr size_t kAnimChannelSize = 36;

// Float tracks.
constexpr size_t kFloatGroupSize = 8;
constexpr size_t kFloatTrackSize = 8;
constexpr size_t kFloatKeySize = 4;
constexpr size_t kFloatHeaderSize = 16;
constexpr int kNodeFloatValues = 8;

// Morph key track.
constexpr size_t kMorphTargetCount = 0;
constexpr size_t kMorphFlags = 8;
constexpr size_t kMorphOffsets = 32;
constexpr size_t kMorphKeyCount = 44;
constexpr size_t kMorphScales = 48;
constexpr size_t kMorphKeyBlock = 60;
constexpr size_t kMorphTrackSize = 64;
constexpr size_t kMorphKeySize = 12;
constexpr uint32_t kMorphApplied = 0x2;
constexpr uint32_t kMorphCubic = 0x8;

// Event keys.
constexpr size_t kEventKeyFrame = 8;
constexpr size_t kEventKeyText = 16;
constexpr size_t kEventKeyKind = 20;
constexpr size_t kEventKeySize = 24;
constexpr uint8_t kEventKeyNamed = 0;
constexpr uint8_t kEventKeyAction = 1;
// Every key posts to this kernel event.
constexpr const char* kAnimEventName = "<actionlist>";

constexpr int kEventNodeTableSize = 256;

// The run-time side of one event key.
struct AnimEventKey {
    const uint8_t* bytes;
    int32_t frame;
    uint8_t kind;
    uint8_t actionCount;   // written by the fix-up hook; 0 when it did not run
    const char* event;     // the kernel event posted to
    const char* name;      // a named key's text (null once a failed hook cleared it)
    // An action key's data (bounded by the block) and, after the fix-up hook, its list.
    AnimEventItem* item;
};

struct ActorDataNode {
    const uint8_t* bytes;      // the node's record in the data's copy of the block
    ActorData* data;
    uint32_t index;
    uint32_t nameKey;
    uint32_t flags;
    uint8_t kind;
    int32_t floatGroup;
    int32_t paletteIndex;      // bones only, else -1
    float radius;
    ActorDataNode* nextSibling;
    ActorDataNode* prevSibling;
    ActorDataNode* parent;
    ActorDataNode* firstChild;
    AnimEventKey* keys;
    int32_t keyCount;
    const uint8_t* morphTrack;     // null: none
    const uint8_t* floatHeaders;   // the FloatTrackHeader array, null: none
    const uint8_t* baseRecord;     // the node base table's record of this index, null: none
    uint32_t runtimeWord;
    const uint8_t* morphKeys;      // the morph track's key block
    Matrix44 bind;                 // bones: the bind matrix, read once at the fix-up
    ActorNodeMesh* mesh;           // the mesh step's record of the node's mesh, null: none
};

struct ActorAnim {
    const uint8_t* bytes;
    ActorData* data;
    uint32_t index;
    uint32_t nameKey;
    int32_t firstFrame;
    int32_t lastFrame;
    int32_t keyStep;
    uint32_t groupKey;
    uint8_t groupIndex;
    uint8_t groupCount;
    uint16_t flags;
    uint32_t channelCount;
    const uint8_t** channels;      // per node index, null where the table holds 0
    uint32_t floatGroupCount;
    const uint8_t** floatGroups;   // per float-group index, null where the table holds 0
};

struct ActorData {
    bkResource header;
    const uint8_t* bytes;          // the record's copy of the block
    uint32_t size;
    uint32_t nameHash;
    uint32_t flags;
    uint8_t lodCount;
    uint8_t partCount;
    uint8_t paletteCount;
    int32_t nodeCount;
    float boundsMin[3];
    float boundsMax[3];
    float lodFactor;
    ActorDataNode* root;
    ActorDataNode* nodes;          // the node table: by node index; null entries impossible
    ActorDataNode** nodeTable;
    ActorAnim* anims;
    uint32_t animCount;
    const uint8_t* baseTable;      // null: none
    const char* strings;
    uint32_t morphWord;            // the mesh step's state word of the data
    ActorSoftSkin* softSkin;       // the mesh step's record of the skinned parts, null: none
    const uint8_t* flipBooks;      // the flip-book records (checked inside the copy), null: none
    uint32_t flipBookCount;
};

// A flip-book animation of actor data: its frame count and its length in milliseconds.
struct ActorFlipBook {
    uint8_t frames;
    int32_t lengthMs;
};
// The data's first flip-book; false when it has none.
bool bGetActorFlipBook(const ActorData* data, ActorFlipBook* out);

// What the rest of the engine asks of actor data and actors: meshes, soft skins, user-property sets,
// morph keys and the channel update. Every call of the default set does nothing and answers
// success; a fix-up call answering 0 refuses the whole data (it printed why), and the data's
// meshes made so far are released again.
struct ActorMeshServices {
    int (*fixupMesh)(ActorData* data, ActorDataNode* node);
    void (*releaseMesh)(ActorData* data, ActorDataNode* node);
    int (*fixupSoftSkin)(ActorData* data);
    void (*releaseSoftSkin)(ActorData* data);
    int (*fixupUserProperties)(ActorData* data, ActorDataNode* node);
    void (*prepareMorphTrack)(ActorData* data, ActorDataNode* node);
    void (*applyMorphKeys)(Actor* actor, int mode);
    int (*dispatchEvents)(Actor* actor);
};
// Installs a set (null restores the defaults); returns the previous set.
ActorMeshServices bSetActorMeshServices(const ActorMeshServices* services);
const ActorMeshServices& bGetActorMeshServices();

// The engine's key hooks: the package layer's action-list reader, its release and its run.
using ActorKeyFixupHook = int (*)(void* data, void* node, AnimEventItem* key);
using ActorKeyReleaseHook = void (*)(void* data, void* node, AnimEventItem* key);
// (actor, node, key, animation index, 0, from frame, to frame, 1).
using ActorKeyFireHook = int (*)(void* actor, void* node, AnimEventItem* key, int animation, int zero, int from,
                                 int to, int one);
void bSetActorLibraryHooks(ActorKeyFixupHook fixup, ActorKeyReleaseHook release, ActorKeyFireHook fire);
ActorKeyFireHook bGetActorKeyFireHook();

// Resource handlers of the ACTR type.
bkResource* bFixupActor(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag, void* data,
                        uint32_t dataSize);
int bReleaseActor(bkResource* resource);
// Installs both as the handlers of the ACTR resource type.
void bRegisterActorResourceType();

inline ActorData* bActorDataOf(bkResource* resource)
{
    return reinterpret_cast<ActorData*>(resource);
}

// The event-node table: 1 for node indices below 256 whose nodes carry event keys.
const uint8_t* bGetEventNodeTable();
void bClearEventNodeTable();
