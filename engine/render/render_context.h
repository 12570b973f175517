#pragma once
// A render context: one view pass's recording and playback unit. Recording fills an item
// buffer with pointers to command records, grouped under sortable group headers taken from the
// buffer's end; small per-frame records go into a frame command area; two embedded command
// lists run before and after the groups. Playback sorts the groups, plays each group's items
// into the embedded device state cache, flushes it once per group and draws the group's matrix
// and draw records. Nothing here allocates while recording or playing.

#include "display/resources/state_cache.h"
#include "display/shaders/shader_constants.h"
#include "engine/render/render_command.h"

#include <d3d9.h>

#include <cstdint>

struct AllocParams;
struct ActorNodePose;
struct Matrix44;
struct bdRenderTarget;
class RenderView;

// What recording needs of a mesh part set; the code that prepares meshes for rendering fills
// these. A draw entry is one ready-made group: its main items followed by its draw records,
// with the four counts in group-header order.
constexpr int kMeshPasses = 8;
constexpr uint32_t kMeshInstanceHidden = 0x7000;
struct MeshDrawEntry {
    RenderCommand** items;
    uint8_t counts[4];  // alternative main items, main items, matrix records, draw records
    uint32_t key;
};
struct MeshPart {
    uint8_t passMask;
    uint32_t entryCounts[kMeshPasses];
    const MeshDrawEntry* entries[kMeshPasses];
};
// Parts in rows of `columns`: a part set of kind 2 or above has one row per skinned instance.
struct MeshPartSet {
    uint8_t kind;
    uint16_t partCount;
    uint16_t columns;
    const MeshPart* parts;
};
struct MeshSkinObject {
    const void* palette;
};
struct MeshInstance {
    const Matrix44* objectMatrix;
    const MeshSkinObject* skin;   // null when the instance is not skinned
    const void* palette;          // the instance's own bone palette, or null
    uint32_t flags;               // any of 0x7000: not drawn
    uint16_t row;                 // its row of a skinned part set
    const ActorNodePose* node;        // the node a world part is placed by
    const MeshInstance* skinned;  // the skinned instance chain it heads, for world parts
    const MeshInstance* next;
};

// Context flags.
constexpr uint32_t kContextPendingDraw = 0x1;
constexpr uint32_t kContextPendingMatrix = 0x2;
constexpr uint32_t kContextPendingState = 0x4;
constexpr uint32_t kContextPendingMask = 0x7;
constexpr uint32_t kContextSortByLayer = 0x20;
constexpr uint32_t kContextSortReversed = 0x40;
constexpr uint32_t kContextSortByKey = 0x80;
constexpr uint32_t kContextSortByItem = 0x100;
constexpr uint32_t kContextSortFlags = 0x1E0;
constexpr uint32_t kContextMultiViewport = 0x200;

constexpr uint8_t kContextDefaultPassMask = 7;
constexpr uint32_t kNewGroupKey = 1;
constexpr uint32_t kBarrierKey = 0;
constexpr uint32_t kKeyMask = 0xFFFFFF;
// The record scratch area shared by every context, for what the frame area cannot hold.
constexpr uint32_t kRecordScratchSize = 256;
constexpr uint32_t kRecordScratchMarked = 16;
constexpr uint32_t kFrameAreaSlack = 256;
constexpr uint32_t kItemBufferAlignment = 128;
// A context's buffer sizes as the pipeline's steps give them, in the bytes of a 4-byte-pointer
// build: the item buffer (rounded up to 16) holds item pointers, so it grows with the pointer
// width; the frame area's size is rounded up to 4 and kept.
constexpr uint32_t ContextItemBufferBytes(uint32_t bytesAtWidthFour, uint32_t pointerWidth)
{
    return (bytesAtWidthFour + 15u) / 16u * 16u / 4u * pointerWidth;
}
constexpr uint32_t ContextFrameAreaBytes(uint32_t bytes)
{
    return (bytes + 3u) / 4u * 4u;
}
constexpr int kMaxViewportRects = 128;
// Pass selectors 0 to 29 as ready-made records.
constexpr int kPassRecords = 30;

struct RenderGroupHeader {
    uint32_t key;
    RenderCommand** items;
    RenderCommand** alternative;
    uint8_t alternativeCount, mainCount, matrixCount, drawCount;
};
static_assert(sizeof(RenderGroupHeader) == RecordLayout::GroupHeaderSize(kPointerWidth), "group header layout");
static_assert(RecordLayout::GroupHeaderSize(4) == 16, "the 32-bit group header is 16 bytes");

struct ViewportRect {
    float x, y, width, height;
    // Clips to another rectangle: the larger origin, the smaller far edge.
    static ViewportRect Intersect(const ViewportRect& a, const ViewportRect& b);
};
struct PixelRect {
    int32_t x, y, width, height;
};

// The device state the back end sends itself, beside the display's state cache: the render
// target, viewport and scissor, the vertex input word and the last bone upload.
struct RenderDeviceTargets {
    bdRenderTarget* requestedTarget;
    bdRenderTarget* sentTarget;
    uint32_t requestedViewport[4];
    uint32_t sentViewport[4];
    // Bit 0 the scissor test's enable, bit 1 the rectangle.
    uint8_t scissorChanged;
    uint8_t scissorForced;
    // x, y, width, height; the enable flag rides in bit 31 of the height word.
    uint32_t requestedScissor[4];
    uint32_t sentScissor[4];
    uint32_t requestedInput;
    uint32_t sentInput;
    uint8_t inputChanged;
    const void* boneList;  // the list, or the single first index, of the last upload
    const void* bonePalette;
    uint32_t boneCount;
};
constexpr uint8_t kScissorEnable = 0x1;
constexpr uint8_t kScissorRect = 0x2;
constexpr uint32_t kScissorEnableBit = 0x80000000u;

// What the display's constant refresh reads, and the sizes of the current target.
struct RenderViewConstants {
    bdFrameViewRecord record;
    float targetSize[4];
    RenderStateCache* cache;
};

uint8_t* RecordScratch();

class RenderContext {
public:
    explicit RenderContext(RenderView* view);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;
    void Destroy();

    // Start of recording, once a frame: the buffers as requested, no groups, the cache
    // invalidated.
    void Reset();
    void SetView(RenderTargetSet* set, const uint32_t rect[4]);
    void SetSortMode(bool byLayer, bool reversed, bool byKey, bool byItem);
    // Replaces the pre-render list: the targets, a viewport over them and a clear.
    void SetTargetsAndClear(RenderTargetSet* set, uint32_t clearFlags, uint32_t colour, float depth,
                            uint32_t stencil, const AllocParams* params);
    // Replaces the post-render list by a resolve.
    void AllocateResolveCommand(uint32_t flags, const AllocParams* params);
    void UpdateTargetSize();
    void SetViewConstants();

    void AddItem(const RenderCommand* record);
    void AddPostItem(const RenderCommand* record);
    void AddPreItem(const RenderCommand* record);
    void AddStateItem(const RenderCommand* record);
    // Groups for the draws of one mesh part in every pass of this context.
    void AddMeshPart(const MeshPartSet* set, const MeshInstance* instance, const RenderCommand* const* extras,
                     uint32_t extraCount, uint32_t part, uint8_t layer, uint32_t key);
    void AddMeshPartWorld(const MeshPartSet* set, const Matrix44& objectMatrix, const MeshInstance* skinned,
                          const RenderCommand* const* extras, uint32_t extraCount, uint32_t part, uint8_t layer,
                          uint32_t key);
    // Every part of a set placed by an owner's object-matrix command, which holds its matrix
    // transposed: a rigid set's parts through AddMeshPart with the held matrix and the bone
    // palette the command names, the columns of a
    // set of skinned rows through AddMeshPartWorld with the matrix as it places (its instance
    // chain given, or none). Each draw writes its own frame record.
    void AddMeshPartsOfCommand(const MeshPartSet* set, const RenderCommand* matrixCommand,
                               const MeshInstance* skinned, const RenderCommand* const* extras,
                               uint32_t extraCount, uint8_t layer, uint32_t key);
    // Every part of a draw list (draw_list_builder.h) with the owner's object-matrix command,
    // which its owner wrote once and keeps up to date: nothing is written to the frame area.
    // The fade becomes the groups' layer and the sort depth their key.
    void AddMaterialItems(const MeshPartSet* drawList, const RenderCommand* matrixCommand, uint8_t fade,
                          uint32_t sortDepth);
    // The same with extra items ahead of each group's own (a pass table of the owner's material
    // instances, say).
    void AddMaterialItems(const MeshPartSet* drawList, const RenderCommand* matrixCommand,
                          const RenderCommand* const* extras, uint32_t extraCount, uint8_t fade, uint32_t sortDepth);
    // The same with a leading pass selector for passes 1 to 29; a pass of 30 or more is refused.
    void AddMeshPartForPass(uint8_t pass, const MeshPartSet* set, const MeshInstance* instance,
                            const RenderCommand* const* extras, uint8_t extraCount, uint16_t part, uint8_t layer,
                            uint32_t key);
    // Room for a record of this frame: the frame area, else the shared scratch area (whose
    // first bytes read as an unknown opcode at playback); null when even that is too small.
    RenderCommand* AllocateFrameRecord(uint32_t size);
    // A target-set or draw record at the frame area's cursor. One that does not fit leaves the
    // cursor where it is and answers the scratch at the cursor's offset modulo 16, which reads
    // as an unknown record at playback.
    RenderCommand* RecordSetRenderTargets(const RenderTargetSet* set);
    RenderCommand* RecordDraw(int kind, uint32_t startVertex, uint16_t primitives);
    RenderCommand* RecordDrawIndexed(int kind, uint32_t startIndex, uint16_t primitives);
    // Any writer (destination, room) -> size at the frame area's cursor, as above.
    template <typename Writer>
    RenderCommand* RecordFrameCommand(Writer&& write)
    {
        const uint32_t room = frameCursor != nullptr ? uint32_t(frameEnd - frameCursor) : 0;
        auto* at = reinterpret_cast<RenderCommand*>(frameCursor);
        const uint32_t size = write(frameCursor != nullptr ? at : nullptr, room);
        if (size == 0)
            return nullptr;
        if (frameCursor != nullptr && size <= room) {
            frameCursor += size;
            return at;
        }
        return reinterpret_cast<RenderCommand*>(RecordScratch() + (reinterpret_cast<uintptr_t>(frameCursor) & 15u));
    }
    // Post items drawing a run of quads of a container buffer through the quad-list indices,
    // in chunks as long as those indices.
    void DrawQuads(uint16_t vertices, uint32_t first);
    // A pass selector and extra items ahead of a group's own items; refused for passes of 30
    // and above.
    static const RenderCommand* SetPassRecord(int pass);

    // Execution.
    uint32_t ExecuteCommand(const RenderCommand* record);
    uint32_t PlayCommands(const RenderCommand* first, uint16_t count);
    void PlayTextureStates(const RenderCommand* record);
    void PlayStateBlock(const RenderCommand* block);
    // Applies a texture state record to the cache at once, outside playback: its sampler values
    // become the stages' defaults and are forced out at the next flush; stages in the skip mask
    // keep their requested texture.
    void ApplySamplerBlock(const RenderCommand* block, uint32_t skipMask);

    // Playback.
    void Render();
    RenderGroupHeader* BeginRender();
    void EndRender();
    void SortGroups();
    void SubmitItems(RenderCommand* const* first, RenderCommand* const* end);
    void DrawSingleViewport();
    void DrawMultiViewport();
    void SetScissorEnable(bool on);

    // The shared default matrix list: one world and world-view-projection record.
    static RenderCommand* DefaultMatrixRecord();

    // Set by the owner before Reset.
    uint32_t requestedCapacity = 0;
    uint32_t requestedFrameSize = 0;

    // Item buffer.
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t writePosition = 0;
    uint32_t headerBytes = 0;
    RenderGroupHeader* current = nullptr;
    uint32_t groupCount = 0;
    RenderGroupHeader spare{};

    RenderStateCache cache;
    RenderDeviceTargets targets{};
    IDirect3DDevice9* device = nullptr;
    RenderViewConstants constants{};

    uint32_t flags = kContextMultiViewport;
    enum class Callback : uint8_t { Single, Multi } callback = Callback::Single;
    const RenderCommand* passTable = nullptr;
    uint8_t passIndex = 0;
    const ViewportRect* viewportRects = nullptr;
    PixelRect* pixelRects = nullptr;
    uint8_t viewportRectCount = 0;
    uint8_t groupDrawn = 0;
    // The ranges of the group being played.
    RenderCommand* const* firstMatrix = nullptr;
    RenderCommand* const* endMatrix = nullptr;
    RenderCommand* const* firstDraw = nullptr;
    RenderCommand* const* endDraw = nullptr;

    uint8_t* frameStart = nullptr;
    uint8_t* frameEnd = nullptr;
    uint8_t* frameCursor = nullptr;
    uint32_t frameSize = 0;

    uint8_t passMask = kContextDefaultPassMask;
    RenderView* view;
    RenderTargetSet* viewSet = nullptr;
    uint32_t viewRect[4] = {0, 0, 0, 0};
    // The embedded call lists played before and after the groups.
    uint8_t preRender[RecordLayout::CallListLength(kPointerWidth)];
    uint8_t postRender[RecordLayout::CallListLength(kPointerWidth)];

private:
    void OpenGroup();
    void EmptyGroup();
    bool Store(const RenderCommand* record, int countIndex);
    void Overflow();
    void SettleBeforeMeshGroups();
    bool AddMeshGroups(const MeshPart& part, const RenderCommand* matrix, const RenderCommand* const* extras,
                       uint32_t extraCount, uint8_t layer, uint32_t key, bool combinedKey);
    void ReplaceList(uint8_t* list, uint8_t* block, uint16_t count);
    void BindTargets(RenderTargetSet* set);
    void ResolveTarget();
    void ClearTarget(const RenderCommand* record, uint32_t at, bool scissorHandling);
    void SetViewportRecord(const RenderCommand* record);
    void UploadObjectMatrix(const float* product, const float* object);
    bool UploadBones(const RenderCommand* draw, const void* palette);
    void PlayOverride(const RenderCommand* material, const RenderCommand* passEntry);
    void PlayPassEntry(const RenderCommand* entry);
    void PlayPassStateTable(const RenderCommand* item);
    void DrawGroup(bool multi);
    // Draw items, compiled materials and slot items played by the executor: the pass's
    // commands, the pass table's state, the override and, for the multi-pass kinds, the draws.
    uint32_t ExecuteDrawItem(const RenderCommand* item);
    const RenderCommand* FindMaterialInstance(const RenderCommand* compiled) const;
    void PlayPassTableState(uint32_t slot, uint32_t pass);
    void PlayInstanceOverride(const RenderCommand* compiled, const RenderCommand* entry, bool testCount);
    void DrawPassEntry(const RenderCommand* entry, uint32_t pass);
};

// The most bones one skinned draw may upload: the 256 vertex registers every shader model the
// display takes has, from register 8, three a bone.
constexpr int kMaxSkinnedBones = (256 - kImplicitBoneRegister) / kBoneRegisters;
int RenderMaxSkinnedBones();

// The shared default matrix list (one record) and the shared record scratch area.
RenderCommand** DefaultMatrixList();
uint8_t* RecordScratch();
// Marks the scratch's first bytes as an unknown record, before each playback.
void ResetRecordScratch();
