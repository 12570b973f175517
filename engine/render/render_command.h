#pragma once
// Render command records: one binary in-memory format for command lists, render items, state
// records and the per-draw matrix and draw records. Byte 0 is the opcode; bytes 1-3 depend on
// it; operands follow. Records carry raw pointers, so every layout below is a function of the
// pointer width: records that hold pointers keep their field order, their pointer fields are
// aligned to the pointer width and every record's length is a multiple of it, so that a record
// list stays pointer-aligned in the 64-bit build. Fields are read and written through the
// accessors here, never by casting a struct over the bytes.

#include "platform/kernel/base/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct RenderCommand;  // opaque: a record is addressed by its first byte

enum RenderOpcode : uint8_t {
    RenderCmd_SetPass = 0,
    RenderCmd_PassEntry = 1,
    RenderCmd_DrawItem = 2,
    RenderCmd_CompiledMaterial = 3,
    RenderCmd_CompiledMaterialMultiPass = 4,
    RenderCmd_SetPassTable = 5,
    RenderCmd_SlotItemOverrides = 6,
    RenderCmd_SlotItemSomeOverrides = 7,
    RenderCmd_SlotItem = 8,
    RenderCmd_SlotItemTextures = 9,
    RenderCmd_SlotItemSomeTextures = 10,
    RenderCmd_SlotItemMultiPass = 11,
    RenderCmd_TextureStates = 12,
    RenderCmd_SetRenderStates = 13,
    RenderCmd_SetDefaultRenderStates = 14,
    RenderCmd_SetShaders = 15,
    RenderCmd_SetStreams = 16,
    RenderCmd_SetStreamsAndIndices = 17,
    RenderCmd_SetVertexFormat = 18,
    RenderCmd_Draw = 19,
    RenderCmd_DrawIndexed = 20,
    RenderCmd_DrawSkinned = 21,
    RenderCmd_ObjectMatrix = 22,
    RenderCmd_WorldViewProjection = 23,
    RenderCmd_WorldAndWorldViewProjection = 24,
    RenderCmd_Reserved25 = 25,
    RenderCmd_StateBlock = 26,
    RenderCmd_MeshBatch = 27,
    RenderCmd_CallList = 28,
    RenderCmd_InlineList = 29,
    RenderCmd_Clear = 30,
    RenderCmd_SetRenderTargets = 31,
    RenderCmd_Resolve = 32,
    RenderCmd_SetRenderTargetsAndClear = 33,
    RenderCmd_Viewport = 34,
    RenderCmd_Callback = 35,
    RenderCmd_UnderConstruction = 37,  // a slot item's byte 0 while it is being written
};

constexpr int kLastRenderOpcode = 35;
constexpr int kEngineRenderStates = 23;
constexpr int kRenderStatePairCountMask = 0x7F;

// Clear flags of opcodes 30 and 33.
constexpr uint32_t kClearColourBits = 0xF;
constexpr uint32_t kClearDepthBit = 0x10;
constexpr uint32_t kClearStencilBit = 0x20;
constexpr uint32_t kClearAnyBits = 0x3F;
constexpr uint32_t kClearWithoutScissor = 0x8000;

// State block flags.
constexpr uint8_t kStateBlockTextures = 0x1;
constexpr uint8_t kStateBlockRenderStates = 0x2;
constexpr uint8_t kStateBlockVertexConstants = 0x4;
constexpr uint8_t kStateBlockPixelConstants = 0x8;

// Texture state record: byte 6 bit 7 says sampler lists are present.
constexpr uint8_t kTextureStatesSamplers = 0x80;
constexpr uint8_t kTextureStatesBorderMask = 0x7F;

// Skinned draw flag: the bones are consecutive palette entries.
constexpr uint8_t kSkinnedConsecutive = 0x1;

constexpr uint32_t kPointerWidth = uint32_t(sizeof(void*));

// ---- Layouts, as functions of the pointer width P ----------------------------------------

constexpr uint32_t AlignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}
constexpr uint32_t PtrAt(uint32_t offset, uint32_t P)
{
    return AlignUp(offset, P);
}
// Every record is a multiple of the pointer width long (of 4 in the 32-bit layout).
constexpr uint32_t RecordLength(uint32_t natural, uint32_t P)
{
    return AlignUp(AlignUp(natural, 4), P);
}

struct RecordLayout {
    // 15 SetShaders
    static constexpr uint32_t ShadersVertex(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t ShadersPixel(uint32_t P) { return ShadersVertex(P) + P; }
    static constexpr uint32_t ShadersLength(uint32_t P) { return RecordLength(ShadersPixel(P) + P, P); }
    // 16 SetStreams, 17 SetStreamsAndIndices
    static constexpr uint32_t StreamsFormat(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t StreamsBuffer(uint32_t P, uint32_t i) { return StreamsFormat(P) + P + i * P; }
    static constexpr uint32_t StreamsLength(uint32_t P, uint32_t n) { return RecordLength(StreamsBuffer(P, n), P); }
    static constexpr uint32_t StreamsIndices(uint32_t P, uint32_t n) { return StreamsBuffer(P, n); }
    static constexpr uint32_t StreamsAndIndicesLength(uint32_t P, uint32_t n)
    {
        return RecordLength(StreamsIndices(P, n) + P, P);
    }
    // 18 SetVertexFormat
    static constexpr uint32_t VertexFormatWord = 4;
    static constexpr uint32_t VertexFormatDeclaration(uint32_t P) { return PtrAt(8, P); }
    static constexpr uint32_t VertexFormatLength(uint32_t P) { return RecordLength(VertexFormatDeclaration(P) + P, P); }
    // 13, 14 render-state pairs from byte 2
    static constexpr uint32_t StatePairs = 2;
    static constexpr uint32_t StatesLength(uint32_t P, uint32_t n) { return RecordLength(8 * n + 4, P); }
    // 19 Draw
    static constexpr uint32_t DrawLength(uint32_t P) { return RecordLength(12, P); }
    // 20 DrawIndexed
    static constexpr uint32_t DrawIndexedLength(uint32_t P) { return RecordLength(16, P); }
    // 21 DrawSkinned
    static constexpr uint32_t SkinnedList(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t SkinnedType(uint32_t P) { return SkinnedList(P) + P; }
    static constexpr uint32_t SkinnedPrimitives(uint32_t P) { return SkinnedType(P) + 2; }
    static constexpr uint32_t SkinnedStart(uint32_t P) { return SkinnedType(P) + 4; }
    static constexpr uint32_t SkinnedCount(uint32_t P) { return SkinnedType(P) + 8; }
    static constexpr uint32_t SkinnedLength(uint32_t P) { return RecordLength(SkinnedType(P) + 12, P); }
    // 22-24 matrix records
    static constexpr uint32_t MatrixOwner(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t MatrixPalette(uint32_t P) { return MatrixOwner(P) + P; }
    static constexpr uint32_t MatrixHeader(uint32_t P) { return MatrixPalette(P) + P; }
    static constexpr uint32_t MatrixPointer(uint32_t P) { return MatrixHeader(P); }  // opcode 23
    // 26 StateBlock
    static constexpr uint32_t BlockSlot = 4;
    static constexpr uint32_t BlockList(uint32_t P) { return PtrAt(8, P); }
    static constexpr uint32_t BlockHeader(uint32_t P) { return RecordLength(BlockList(P) + P, P); }
    // Constant block inside a state block (the display's constant block header).
    static constexpr uint32_t ConstFirst(uint32_t P) { return P; }
    static constexpr uint32_t ConstCount(uint32_t P) { return P + 2; }
    static constexpr uint32_t ConstTable(uint32_t P) { return PtrAt(P + 4, P); }
    static constexpr uint32_t ConstPacked(uint32_t P) { return ConstTable(P) + P; }
    static constexpr uint32_t ConstStamp(uint32_t P) { return ConstPacked(P) + 4; }
    static constexpr uint32_t ConstHeader(uint32_t P) { return RecordLength(ConstStamp(P) + 4, P); }
    static constexpr uint32_t ConstLength(uint32_t P, uint32_t registers) { return ConstHeader(P) + 16 * registers; }
    // 12 TextureStates: stage bytes, value bytes, padding, then the words.
    static constexpr uint32_t TexStageBytes = 8;
    static constexpr uint32_t TexValueBytes(uint32_t t, uint32_t f, uint32_t a, uint32_t l, uint32_t b, uint32_t x)
    {
        return TexStageBytes + t + f + a + l + b + x;
    }
    static constexpr uint32_t TexWords(uint32_t P, uint32_t t, uint32_t f, uint32_t a, uint32_t l, uint32_t b,
                                       uint32_t x)
    {
        return AlignUp(TexValueBytes(t, f, a, l, b, x) + a + 3 * f + x, t > 0 ? P : 4);
    }
    static constexpr uint32_t TexLength(uint32_t P, uint32_t t, uint32_t f, uint32_t a, uint32_t l, uint32_t b,
                                        uint32_t x)
    {
        return RecordLength(TexWords(P, t, f, a, l, b, x) + t * P + 4 * l + 4 * b, P);
    }
    // 28 CallList
    static constexpr uint32_t CallListPointer(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t CallListLength(uint32_t P) { return RecordLength(CallListPointer(P) + P, P); }
    // 30 Clear
    static constexpr uint32_t ClearX = 4, ClearY = 8, ClearWidth = 12, ClearHeight = 16, ClearColour = 20,
                              ClearDepth = 24, ClearStencil = 28, ClearFlags = 32;
    static constexpr uint32_t ClearLength(uint32_t P) { return RecordLength(36, P); }
    // 31 SetRenderTargets
    static constexpr uint32_t TargetsSet(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t TargetsLength(uint32_t P) { return RecordLength(TargetsSet(P) + P, P); }
    // 32 Resolve
    static constexpr uint32_t ResolveLength(uint32_t P) { return RecordLength(4, P); }
    // 33 SetRenderTargetsAndClear: bytes 4-35 as a clear, then the set.
    static constexpr uint32_t TargetsClearSet(uint32_t P) { return PtrAt(36, P); }
    static constexpr uint32_t TargetsClearLength(uint32_t P) { return RecordLength(TargetsClearSet(P) + P, P); }
    // 34 Viewport
    static constexpr uint32_t ViewportLength(uint32_t P) { return RecordLength(20, P); }
    // 35 Callback
    static constexpr uint32_t CallbackFunction(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t CallbackPayload(uint32_t P) { return CallbackFunction(P) + P; }
    static constexpr uint32_t CallbackLength(uint32_t P, uint32_t payload)
    {
        return RecordLength(CallbackPayload(P) + AlignUp(payload, 4), P);
    }
    // 0 SetPass
    static constexpr uint32_t SetPassLength(uint32_t P) { return RecordLength(4, P); }
    // 1 PassEntry
    static constexpr uint32_t PassEntrySource(uint32_t P) { return PtrAt(8, P); }
    static constexpr uint32_t PassEntryDwords(uint32_t P) { return PassEntrySource(P) + P; }
    static constexpr uint32_t PassEntryHeader(uint32_t P) { return RecordLength(PassEntryDwords(P) + 4, P); }
    // 2 DrawItem
    static constexpr uint32_t DrawItemMaterial(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t DrawItemLengthField(uint32_t P) { return DrawItemMaterial(P) + P; }
    static constexpr uint32_t DrawItemHeader(uint32_t P) { return RecordLength(DrawItemLengthField(P) + 8, P); }
    // 3, 4 compiled materials: five pointers from byte 12, technique pointers from the header.
    static constexpr uint32_t MaterialOverrideData(uint32_t P) { return PtrAt(12, P); }
    static constexpr uint32_t MaterialSource(uint32_t P) { return MaterialOverrideData(P) + P; }
    static constexpr uint32_t MaterialHeader(uint32_t P) { return MaterialOverrideData(P) + 5 * P; }
    static constexpr uint32_t MaterialTechnique(uint32_t P, uint32_t i) { return MaterialHeader(P) + i * P; }
    static constexpr uint32_t OverrideEntry(uint32_t P) { return RecordLength(P + 4, P); }
    // 5 SetPassTable
    static constexpr uint32_t PassTableSlots(uint32_t P) { return PtrAt(8, P); }
    static constexpr uint32_t PassTablePairs(uint32_t P, uint32_t slots) { return PassTableSlots(P) + slots * P; }
    // PassStateTable
    static constexpr uint32_t PassStateOwner(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t PassStateBlocks(uint32_t P) { return PassStateOwner(P) + P; }
    // 6-11 slot items
    static constexpr uint32_t SlotMaterial(uint32_t P) { return PtrAt(8, P); }
    static constexpr uint32_t SlotEntries(uint32_t P) { return SlotMaterial(P) + P; }
    static constexpr uint32_t SlotTextureStates(uint32_t P, uint32_t pass) { return SlotEntries(P) + pass * 2 * P; }
    static constexpr uint32_t SlotPassEntry(uint32_t P, uint32_t pass) { return SlotTextureStates(P, pass) + P; }
    // RenderTargetSet: count, current index, two bytes, the target array.
    static constexpr uint32_t TargetSetArray(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t TargetSetSize(uint32_t P) { return TargetSetArray(P) + P; }
    // Group header: key, items, alternative items, four counts.
    static constexpr uint32_t GroupItems(uint32_t P) { return PtrAt(4, P); }
    static constexpr uint32_t GroupAlternative(uint32_t P) { return GroupItems(P) + P; }
    static constexpr uint32_t GroupCounts(uint32_t P) { return GroupAlternative(P) + P; }
    static constexpr uint32_t GroupHeaderSize(uint32_t P) { return RecordLength(GroupCounts(P) + 4, P); }
};

// ---- Field access -------------------------------------------------------------------------

inline uint8_t* RecordBytes(RenderCommand* r)
{
    return reinterpret_cast<uint8_t*>(r);
}
inline const uint8_t* RecordBytes(const RenderCommand* r)
{
    return reinterpret_cast<const uint8_t*>(r);
}
inline uint8_t RecordOpcode(const RenderCommand* r)
{
    return RecordBytes(r)[0];
}
inline uint8_t RecordU8(const RenderCommand* r, uint32_t at)
{
    return RecordBytes(r)[at];
}
// Multi-byte fields are little-endian.
inline uint16_t RecordU16(const RenderCommand* r, uint32_t at)
{
    return bkReadU16(RecordBytes(r), at);
}
inline uint32_t RecordU32(const RenderCommand* r, uint32_t at)
{
    return bkReadU32(RecordBytes(r), at);
}
inline float RecordF32(const RenderCommand* r, uint32_t at)
{
    return bkReadF32(RecordBytes(r), at);
}
template <typename T = void>
T* RecordPtr(const RenderCommand* r, uint32_t at)
{
    T* p;
    std::memcpy(&p, RecordBytes(r) + at, sizeof p);
    return p;
}
inline void PutU8(RenderCommand* r, uint32_t at, uint32_t v)
{
    RecordBytes(r)[at] = uint8_t(v);
}
inline void PutU16(RenderCommand* r, uint32_t at, uint32_t v)
{
    bkWriteU16(RecordBytes(r), at, uint16_t(v));
}
inline void PutU32(RenderCommand* r, uint32_t at, uint32_t v)
{
    bkWriteU32(RecordBytes(r), at, v);
}
inline void PutF32(RenderCommand* r, uint32_t at, float f)
{
    bkWriteF32(RecordBytes(r), at, f);
}
inline void PutPtr(RenderCommand* r, uint32_t at, const void* p)
{
    std::memcpy(RecordBytes(r) + at, &p, sizeof p);
}
inline RenderCommand* RecordAt(const RenderCommand* r, uint32_t offset)
{
    return reinterpret_cast<RenderCommand*>(const_cast<uint8_t*>(RecordBytes(r)) + offset);
}

// ---- Lengths and classes ------------------------------------------------------------------

// The length by which a walk over records steps over this record; 0 for a record it cannot
// step over (a walker that meets 0 does not move on).
uint32_t GetCommandLength(const RenderCommand* record);

// The kind of work a record does: 0 state, 1 streams and vertex input, 2 draws, 3 matrices,
// 4 lists and state blocks, 5 mesh batches, 6 targets, clears and viewports, 7 callbacks.
enum RenderCommandClass : uint8_t {
    RenderClass_State = 0,
    RenderClass_Streams = 1,
    RenderClass_Draw = 2,
    RenderClass_Matrix = 3,
    RenderClass_List = 4,
    RenderClass_MeshBatch = 5,
    RenderClass_Target = 6,
    RenderClass_Callback = 7,
    RenderClass_Other = 8,
};
uint8_t GetCommandClass(const RenderCommand* record);

// The first record with this opcode among a pass entry's records, or null.
const RenderCommand* FindCommand(const RenderCommand* passEntry, uint8_t opcode);

// The Direct3D primitive type and derived vertex or index count of an engine primitive kind
// (0 to 8) for n primitives; for kinds 6 and 8, the indexed form has no record.
struct PrimitiveKind {
    uint8_t deviceType;
    uint32_t (*count)(uint32_t n);
    bool indexed;
};
constexpr int kPrimitiveKinds = 9;
const PrimitiveKind& GetPrimitiveKind(int kind);

// ---- Writers: return the size; write only when the room suffices ----------------------------

uint32_t WriteDrawCommand(int kind, uint32_t startVertex, uint16_t primitives, RenderCommand* out, uint32_t room);
uint32_t WriteDrawIndexedCommand(int kind, uint32_t startIndex, uint16_t primitives, RenderCommand* out,
                                 uint32_t room);
uint32_t WriteDrawSkinnedCommand(uint16_t bones, const uint8_t* boneList, int consecutive, int kind,
                                 uint32_t startIndex, uint16_t primitives, RenderCommand* out, uint32_t room);

struct AllocParams;
struct Actor;

// A block of records written in two runs around one allocation: the first run (no data)
// only adds up sizes in `position`; `Allocate` takes exactly that much; the second run, with
// the same inputs, stores the records. The block belongs to the caller (freed with bkFree).
struct RenderCommandWriter {
    uint8_t* data = nullptr;  // null while measuring
    uint32_t capacity = 0;    // bytes at data
    uint32_t position = 0;    // bytes recorded, or that would have been
    uint32_t alignment = 4;   // alignment asked of the block

    // Null, changing nothing, when nothing was measured; else the block (null when it could not
    // be had, so that the second run measures again), with position back at 0.
    uint8_t* Allocate(const AllocParams* params = nullptr);

    // Calls a writer (destination, room) -> size at the position. Room is 0 while measuring and
    // once the position has passed the capacity. A size of 0 records nothing and returns null;
    // otherwise the position moves on by the size and the record is returned (null while
    // measuring, and when the record was not stored for want of room, so that nobody patches
    // memory past the block).
    template <typename Writer>
    RenderCommand* Append(Writer&& writer)
    {
        const uint32_t room = data != nullptr && position <= capacity ? capacity - position : 0;
        RenderCommand* at = data != nullptr && position <= capacity
                                ? reinterpret_cast<RenderCommand*>(data + position)
                                : nullptr;
        const uint32_t size = writer(at, room);
        if (size == 0)
            return nullptr;
        position += size;
        return size <= room ? at : nullptr;
    }
    // Rounds the position to the pointer width (4 in the 32-bit build) and asks at least that
    // alignment of the block.
    void AlignToPointer();

    RenderCommand* AppendResolve(uint32_t flags);
    RenderCommand* AppendSetStreams(void* const* buffers, int firstSlot, uint32_t count, const void* format);
    RenderCommand* AppendSetStreamsAndIndices(void* const* buffers, int firstSlot, uint32_t count,
                                              const void* format, const void* indices);
    RenderCommand* AppendInlineList(uint16_t count);
    RenderCommand* AppendViewport();
    RenderCommand* AppendSetShaders(const struct bdShader* vertexShader, const struct bdShader* pixelShader);
    RenderCommand* AppendDraw(int kind, uint32_t startVertex, uint16_t primitives);
    // An object matrix record for an actor (its skin palette as second pointer) or, without an
    // actor, for a palette; the 64-byte matrix is left for the caller.
    RenderCommand* AppendObjectMatrix(const Actor* actor, const void* palette);
    // A draw item of the compiled material (pass_state.h); null when it gives none.
    RenderCommand* AppendDrawItem(RenderCommand* compiled, const struct CompileOptions* options);
    // A pass table over the compiled materials and appearances (pass_state.h).
    RenderCommand* AppendPassTable(RenderCommand* const* compiled, uint32_t count,
                                   struct bdMaterialAppearance* const* appearances, uint32_t appearanceCount);
};

// Aligns the writer, advances it by a world and world-view-projection record's length and
// returns the record (null on the measuring run).
RenderCommand* WriteDefaultMatrixRecord(RenderCommandWriter* writer, const void* palette, const void* instance);

// The object matrix record's header: the owner and, with a palette, one more word.
uint32_t ObjectMatrixHeader(bool withPalette);

// The simple records the context and the builders lay down.
struct RenderStatePair {
    uint32_t value;
    uint32_t index;  // engine render-state index 0 to 22
};
uint32_t WriteRenderStatesCommand(RenderOpcode opcode, const RenderStatePair* pairs, uint32_t count,
                                  RenderCommand* out, uint32_t room);
uint32_t WriteSetShadersCommand(const void* vertexShader, const void* pixelShader, RenderCommand* out, uint32_t room);
// 0 when n is 0, the slots run past 16 or the format is null.
uint32_t WriteSetStreamsCommand(void* const* buffers, int firstSlot, uint32_t count, const void* format,
                                RenderCommand* out, uint32_t room);
// 0 also when the index buffer or any of the n buffers is null.
uint32_t WriteSetStreamsAndIndicesCommand(void* const* buffers, int firstSlot, uint32_t count, const void* format,
                                          const void* indices, RenderCommand* out, uint32_t room);
// Opens an inline list of `count` records that follow it.
uint32_t WriteInlineListCommand(uint16_t count, RenderCommand* out, uint32_t room);
uint32_t WriteSetVertexFormatCommand(uint32_t inputWord, const void* format, RenderCommand* out, uint32_t room);
uint32_t WriteCallListCommand(const RenderCommand* first, uint16_t count, RenderCommand* out, uint32_t room);
uint32_t WriteClearCommand(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, float depth,
                           uint32_t stencil, uint32_t flags, RenderCommand* out, uint32_t room);
// 0 for a null set.
uint32_t WriteSetRenderTargetsCommand(const struct RenderTargetSet* set, RenderCommand* out, uint32_t room);
// 0 when the flags' low byte is 0.
uint32_t WriteResolveCommand(uint32_t flags, RenderCommand* out, uint32_t room);
uint32_t WriteViewportCommand(uint32_t x, uint32_t y, uint32_t width, uint32_t height, RenderCommand* out,
                              uint32_t room);
using RenderCallback = void (*)(struct RenderStateCache* cache, const void* payload);
uint32_t WriteCallbackCommand(RenderCallback function, const void* payload, uint16_t length, RenderCommand* out,
                              uint32_t room);

// A texture state record's lists, each with its stage-index bytes (stages 0 to 15).
struct TextureStateLists {
    uint32_t textureCount = 0;
    const uint8_t* textureStages = nullptr;
    void* const* textures = nullptr;  // device textures
    uint32_t filterCount = 0;
    const uint8_t* filterStages = nullptr;
    const uint8_t (*filters)[3] = nullptr;  // minification, magnification, mip
    uint32_t addressCount = 0;
    const uint8_t* addressStages = nullptr;
    const uint8_t* addresses = nullptr;
    uint32_t biasCount = 0;
    const uint8_t* biasStages = nullptr;
    const uint32_t* biases = nullptr;  // float bits
    uint32_t borderCount = 0;
    const uint8_t* borderStages = nullptr;
    const uint32_t* borders = nullptr;
    uint32_t anisotropyCount = 0;
    const uint8_t* anisotropyStages = nullptr;
    const uint8_t* anisotropies = nullptr;
};
uint32_t WriteTextureStatesCommand(const TextureStateLists& lists, RenderCommand* out, uint32_t room);

// Where a texture state record's lists lie: stage bytes, value bytes, then the words.
struct TextureStatesView {
    uint32_t t, f, a, l, b, x;
    const uint8_t *stagesT, *stagesF, *stagesA, *stagesL, *stagesB, *stagesX;
    const uint8_t *valuesA, *valuesF, *valuesX;
    uint32_t words, wordsL, wordsB;  // offsets of the textures, LOD biases and borders
    bool samplers;                   // the record carries sampler lists

    explicit TextureStatesView(const RenderCommand* r)
        : t(RecordU8(r, 1)), f(RecordU8(r, 2)), a(RecordU8(r, 3)), l(RecordU8(r, 4)), b(RecordU8(r, 6) & kTextureStatesBorderMask),
          x(RecordU8(r, 5)), stagesT(RecordBytes(r) + RecordLayout::TexStageBytes), stagesF(stagesT + t),
          stagesA(stagesF + f), stagesL(stagesA + a), stagesB(stagesL + l), stagesX(stagesB + b),
          valuesA(stagesX + x), valuesF(valuesA + a), valuesX(valuesF + 3 * f),
          words(RecordLayout::TexWords(kPointerWidth, t, f, a, l, b, x)), wordsL(words + t * kPointerWidth),
          wordsB(wordsL + 4 * l), samplers((RecordU8(r, 6) & kTextureStatesSamplers) != 0)
    {
    }
    // The position of a stage in one of the lists, or the list's count when it is absent.
    static uint32_t Find(const uint8_t* stages, uint32_t count, uint32_t stage)
    {
        uint32_t i = 0;
        while (i < count && stages[i] != stage)
            ++i;
        return i;
    }
};

// One constant block of a state block: registers from firstRegister, 4 floats each.
struct StateBlockConstants {
    uint16_t firstRegister;
    uint16_t registerCount;
    const float* data;
    const struct bdConstantDescriptor* descriptors = nullptr;  // the list the block refreshes by
    int descriptorCount = 0;
};
// A state block: an optional copy of a texture state record, optional vertex and pixel
// constant blocks bound to one slot (0 to 3) and an optional render-state list.
uint32_t WriteStateBlockCommand(const RenderCommand* textureStates, uint32_t slot, const StateBlockConstants* vertex,
                                const StateBlockConstants* pixel, const RenderStatePair* pairs, uint32_t pairCount,
                                RenderCommand* out, uint32_t room);

// The render targets a frame cycles through, one per presented frame.
struct RenderTargetSet {
    uint8_t count;
    uint8_t current;  // written by the executor
    uint8_t unused[2];
    struct bdRenderTarget** targets;
};
static_assert(sizeof(RenderTargetSet) == RecordLayout::TargetSetSize(kPointerWidth), "target set layout");
static_assert(offsetof(RenderTargetSet, targets) == RecordLayout::TargetSetArray(kPointerWidth), "target set layout");
