#include "engine/render/render_command.h"

#include "display/shaders/shader_constants.h"
#include "engine/animation/actor.h"
#include "platform/kernel/memory/memory.h"

#include <d3d9.h>

namespace {

constexpr uint32_t P = kPointerWidth;

// The state block's constant blocks are the display's constant block headers.
static_assert(sizeof(bdConstantBlockHeader) == RecordLayout::ConstHeader(P), "constant block header layout");
static_assert(RecordLayout::ConstHeader(4) == 20, "the 32-bit constant block header is 20 bytes");

uint32_t CountOf(uint32_t n) { return n; }
uint32_t Twice(uint32_t n) { return 2 * n; }
uint32_t PlusOne(uint32_t n) { return n + 1; }
uint32_t Thrice(uint32_t n) { return 3 * n; }
uint32_t PlusTwo(uint32_t n) { return n + 2; }
uint32_t FourTimes(uint32_t n) { return 4 * n; }
uint32_t Nothing(uint32_t) { return 0; }

constexpr PrimitiveKind kKinds[kPrimitiveKinds] = {
    {D3DPT_POINTLIST, CountOf, true},       {D3DPT_LINELIST, Twice, true},
    {D3DPT_LINESTRIP, PlusOne, true},       {D3DPT_TRIANGLELIST, Thrice, true},
    {D3DPT_TRIANGLESTRIP, PlusTwo, true},   {D3DPT_TRIANGLEFAN, PlusTwo, true},
    {D3DPT_TRIANGLESTRIP, FourTimes, false}, {D3DPT_TRIANGLESTRIP, Nothing, true},
    {D3DPT_TRIANGLESTRIP, FourTimes, false}};

bool Fits(const RenderCommand* out, uint32_t room, uint32_t size)
{
    return out != nullptr && room >= size;
}

} // namespace

const PrimitiveKind& GetPrimitiveKind(int kind)
{
    return kKinds[kind];
}

uint32_t GetCommandLength(const RenderCommand* r)
{
    const uint8_t op = RecordOpcode(r);
    switch (op) {
    case RenderCmd_SetPass: return RecordLayout::SetPassLength(P);
    case RenderCmd_PassEntry: return 4u * RecordU16(r, RecordLayout::PassEntryDwords(P));
    case RenderCmd_DrawItem: return RecordU32(r, RecordLayout::DrawItemLengthField(P));
    case RenderCmd_SetPassTable: return 4u * RecordU16(r, 6);
    case RenderCmd_SlotItemOverrides:
    case RenderCmd_SlotItemSomeOverrides:
    case RenderCmd_SlotItem:
    case RenderCmd_SlotItemTextures:
    case RenderCmd_SlotItemSomeTextures:
    case RenderCmd_SlotItemMultiPass: return 4u * RecordU8(r, 2);
    case RenderCmd_TextureStates: return 4u * RecordU8(r, 7);
    case RenderCmd_SetRenderStates:
    case RenderCmd_SetDefaultRenderStates:
        return RecordLayout::StatesLength(P, RecordU8(r, 1) & kRenderStatePairCountMask);
    case RenderCmd_SetShaders: return RecordLayout::ShadersLength(P);
    case RenderCmd_SetStreams: return RecordLayout::StreamsLength(P, RecordU8(r, 2));
    case RenderCmd_SetStreamsAndIndices: return RecordLayout::StreamsAndIndicesLength(P, RecordU8(r, 2));
    case RenderCmd_SetVertexFormat: return RecordLayout::VertexFormatLength(P);
    case RenderCmd_Draw: return RecordLayout::DrawLength(P);
    case RenderCmd_DrawIndexed: return RecordLayout::DrawIndexedLength(P);
    case RenderCmd_DrawSkinned: return RecordLayout::SkinnedLength(P);
    case RenderCmd_ObjectMatrix:
    case RenderCmd_WorldViewProjection:
    case RenderCmd_WorldAndWorldViewProjection: return 4u * RecordU8(r, 1);
    case RenderCmd_Reserved25: return RecordLength(16 + 4u * RecordU16(r, 14), P);
    case RenderCmd_CallList: return RecordLayout::CallListLength(P);
    case RenderCmd_InlineList: return 4u + RecordU8(r, 1);
    case RenderCmd_Clear: return RecordLayout::ClearLength(P);
    case RenderCmd_SetRenderTargets: return RecordLayout::TargetsLength(P);
    case RenderCmd_Resolve: return RecordLayout::ResolveLength(P);
    case RenderCmd_Viewport: return RecordLayout::ViewportLength(P);
    case RenderCmd_Callback: return RecordLayout::CallbackLength(P, RecordU16(r, 2));
    default: return 0;  // 3, 4, 26, 27, 33, 37 and the unknown
    }
}

uint32_t WriteDrawCommand(int kind, uint32_t startVertex, uint16_t primitives, RenderCommand* out, uint32_t room)
{
    if (primitives == 0 || kind < 0 || kind >= kPrimitiveKinds)
        return 0;
    const uint32_t size = RecordLayout::DrawLength(P);
    if (Fits(out, room, size)) {
        const PrimitiveKind& k = kKinds[kind];
        PutU8(out, 0, RenderCmd_Draw);
        PutU8(out, 1, k.deviceType);
        PutU16(out, 2, primitives);
        PutU32(out, 4, startVertex);
        PutU16(out, 8, k.count(primitives));
    }
    return size;
}

uint32_t WriteDrawIndexedCommand(int kind, uint32_t startIndex, uint16_t primitives, RenderCommand* out,
                                 uint32_t room)
{
    if (primitives == 0 || kind < 0 || kind >= kPrimitiveKinds || !kKinds[kind].indexed)
        return 0;
    const uint32_t size = RecordLayout::DrawIndexedLength(P);
    if (Fits(out, room, size)) {
        const PrimitiveKind& k = kKinds[kind];
        PutU8(out, 0, RenderCmd_DrawIndexed);
        PutU8(out, 1, k.deviceType);
        PutU16(out, 2, 0);
        PutU16(out, 4, primitives);
        PutU32(out, 8, startIndex);
        PutU16(out, 12, k.count(primitives));
    }
    return size;
}

uint32_t WriteDrawSkinnedCommand(uint16_t bones, const uint8_t* boneList, int consecutive, int kind,
                                 uint32_t startIndex, uint16_t primitives, RenderCommand* out, uint32_t room)
{
    if (primitives == 0 || bones == 0 || boneList == nullptr || kind < 0 || kind >= kPrimitiveKinds ||
        !kKinds[kind].indexed)
        return 0;
    const uint32_t size = RecordLayout::SkinnedLength(P);
    if (Fits(out, room, size)) {
        const PrimitiveKind& k = kKinds[kind];
        PutU8(out, 0, RenderCmd_DrawSkinned);
        PutU8(out, 1, bones - 1u);
        PutU8(out, 2, boneList[0]);
        PutU8(out, 3, consecutive != 0 ? kSkinnedConsecutive : 0);
        // Consecutive bones need only their first index, which the record itself holds.
        PutPtr(out, RecordLayout::SkinnedList(P), consecutive != 0 ? RecordBytes(out) + 2 : boneList);
        PutU8(out, RecordLayout::SkinnedType(P), k.deviceType);
        PutU16(out, RecordLayout::SkinnedPrimitives(P), primitives);
        PutU32(out, RecordLayout::SkinnedStart(P), startIndex);
        PutU16(out, RecordLayout::SkinnedCount(P), k.count(primitives));
    }
    return size;
}

RenderCommand* WriteDefaultMatrixRecord(RenderCommandWriter* writer, const void* palette, const void* instance)
{
    writer->AlignToPointer();
    // A palette is recorded in one more word, as the matrix records' headers say.
    const uint32_t header = RecordLayout::MatrixHeader(P) + (palette != nullptr ? P : 0);
    const uint32_t length = header + 128;
    return writer->Append([&](RenderCommand* record, uint32_t room) {
        if (Fits(record, room, length)) {
            PutU8(record, 0, RenderCmd_WorldAndWorldViewProjection);
            PutU8(record, 1, length / 4);
            PutU8(record, 2, header);
            PutU8(record, 3, 0);
            PutPtr(record, RecordLayout::MatrixOwner(P), instance);
            PutPtr(record, RecordLayout::MatrixPalette(P), palette);
        }
        return length;
    });
}

uint32_t ObjectMatrixHeader(bool withPalette)
{
    return RecordLayout::MatrixHeader(P) + (withPalette ? P : 0);
}

uint8_t* RenderCommandWriter::Allocate(const AllocParams* params)
{
    if (position == 0)
        return nullptr;
    AllocParams defaults{};
    if (params == nullptr) {
        defaults.heap = nullptr;
        defaults.category = bkGetHeapCategory(nullptr);
        params = &defaults;
    }
    data = static_cast<uint8_t*>(bkAlloc(position, params, kAllocKindRaw, alignment, __FILE__, __LINE__));
    if (data != nullptr)
        capacity = position;
    position = 0;
    return data;
}

void RenderCommandWriter::AlignToPointer()
{
    position = AlignUp(position, P);
    if (alignment < P)
        alignment = P;
}

RenderCommand* RenderCommandWriter::AppendResolve(uint32_t flags)
{
    return Append([&](RenderCommand* out, uint32_t room) { return WriteResolveCommand(flags, out, room); });
}

RenderCommand* RenderCommandWriter::AppendSetStreams(void* const* buffers, int firstSlot, uint32_t count,
                                                     const void* format)
{
    return Append([&](RenderCommand* out, uint32_t room) {
        return WriteSetStreamsCommand(buffers, firstSlot, count, format, out, room);
    });
}

RenderCommand* RenderCommandWriter::AppendSetStreamsAndIndices(void* const* buffers, int firstSlot, uint32_t count,
                                                               const void* format, const void* indices)
{
    return Append([&](RenderCommand* out, uint32_t room) {
        return WriteSetStreamsAndIndicesCommand(buffers, firstSlot, count, format, indices, out, room);
    });
}

RenderCommand* RenderCommandWriter::AppendInlineList(uint16_t count)
{
    return Append([&](RenderCommand* out, uint32_t room) { return WriteInlineListCommand(count, out, room); });
}

RenderCommand* RenderCommandWriter::AppendViewport()
{
    return Append([&](RenderCommand* out, uint32_t room) { return WriteViewportCommand(0, 0, 0, 0, out, room); });
}

RenderCommand* RenderCommandWriter::AppendSetShaders(const bdShader* vertexShader, const bdShader* pixelShader)
{
    return Append([&](RenderCommand* out, uint32_t room) {
        return WriteSetShadersCommand(vertexShader, pixelShader, out, room);
    });
}

RenderCommand* RenderCommandWriter::AppendDraw(int kind, uint32_t startVertex, uint16_t primitives)
{
    return Append([&](RenderCommand* out, uint32_t room) {
        return WriteDrawCommand(kind, startVertex, primitives, out, room);
    });
}

RenderCommand* RenderCommandWriter::AppendObjectMatrix(const Actor* actor, const void* palette)
{
    AlignToPointer();
    // A given palette lengthens the header by one word; the second pointer is in it either way.
    const uint32_t header = ObjectMatrixHeader(palette != nullptr);
    const uint32_t size = header + 64;
    const void* second = actor != nullptr ? static_cast<const void*>(actor->palette) : palette;
    return Append([&](RenderCommand* out, uint32_t room) {
        if (Fits(out, room, size)) {
            std::memset(out, 0, header);
            PutU8(out, 0, RenderCmd_ObjectMatrix);
            PutU8(out, 1, size / 4);
            PutU8(out, 2, header);
            PutU8(out, 3, 0);
            PutPtr(out, RecordLayout::MatrixOwner(P), actor);
            PutPtr(out, RecordLayout::MatrixPalette(P), second);
        }
        return size;
    });
}

uint32_t WriteRenderStatesCommand(RenderOpcode opcode, const RenderStatePair* pairs, uint32_t count,
                                  RenderCommand* out, uint32_t room)
{
    if (count == 0 && opcode == RenderCmd_SetRenderStates)
        return 0;
    if (count > uint32_t(kRenderStatePairCountMask))
        return 0;
    const uint32_t size = RecordLayout::StatesLength(P, count);
    if (Fits(out, room, size)) {
        PutU8(out, 0, opcode);
        PutU8(out, 1, count);
        for (uint32_t i = 0; i < count; ++i) {
            PutU32(out, RecordLayout::StatePairs + 8 * i, pairs[i].value);
            PutU32(out, RecordLayout::StatePairs + 8 * i + 4, pairs[i].index);
        }
    }
    return size;
}

uint32_t WriteSetShadersCommand(const void* vertexShader, const void* pixelShader, RenderCommand* out, uint32_t room)
{
    const uint32_t size = RecordLayout::ShadersLength(P);
    if (Fits(out, room, size)) {
        PutU32(out, 0, RenderCmd_SetShaders);
        PutPtr(out, RecordLayout::ShadersVertex(P), vertexShader);
        PutPtr(out, RecordLayout::ShadersPixel(P), pixelShader);
    }
    return size;
}

namespace {

uint32_t WriteStreams(void* const* buffers, int firstSlot, uint32_t count, const void* format, const void* indices,
                      bool withIndices, RenderCommand* out, uint32_t room)
{
    if (count == 0 || format == nullptr || firstSlot < 0 || firstSlot + count > 16)
        return 0;
    const uint32_t size = withIndices ? RecordLayout::StreamsAndIndicesLength(P, count)
                                      : RecordLayout::StreamsLength(P, count);
    if (Fits(out, room, size)) {
        std::memset(out, 0, size);
        PutU8(out, 0, withIndices ? RenderCmd_SetStreamsAndIndices : RenderCmd_SetStreams);
        PutU8(out, 1, uint32_t(firstSlot));
        PutU8(out, 2, count);
        PutPtr(out, RecordLayout::StreamsFormat(P), format);
        for (uint32_t i = 0; i < count; ++i)
            PutPtr(out, RecordLayout::StreamsBuffer(P, i), buffers[i]);
        if (withIndices)
            PutPtr(out, RecordLayout::StreamsIndices(P, count), indices);
    }
    return size;
}

} // namespace

uint32_t WriteSetStreamsCommand(void* const* buffers, int firstSlot, uint32_t count, const void* format,
                                RenderCommand* out, uint32_t room)
{
    return WriteStreams(buffers, firstSlot, count, format, nullptr, false, out, room);
}

uint32_t WriteSetStreamsAndIndicesCommand(void* const* buffers, int firstSlot, uint32_t count, const void* format,
                                          const void* indices, RenderCommand* out, uint32_t room)
{
    if (indices == nullptr || buffers == nullptr)
        return 0;
    for (uint32_t i = 0; i < count; ++i)
        if (buffers[i] == nullptr)
            return 0;
    return WriteStreams(buffers, firstSlot, count, format, indices, true, out, room);
}

uint32_t WriteInlineListCommand(uint16_t count, RenderCommand* out, uint32_t room)
{
    // The skip byte pads the header to the pointer width so the records after it stay aligned.
    const uint32_t size = RecordLength(4, P);
    if (Fits(out, room, size)) {
        std::memset(out, 0, size);
        PutU8(out, 0, RenderCmd_InlineList);
        PutU8(out, 1, size - 4);
        PutU16(out, 2, count);
    }
    return size;
}

uint32_t WriteSetVertexFormatCommand(uint32_t inputWord, const void* format, RenderCommand* out, uint32_t room)
{
    const uint32_t size = RecordLayout::VertexFormatLength(P);
    if (Fits(out, room, size)) {
        PutU8(out, 0, RenderCmd_SetVertexFormat);
        PutU32(out, RecordLayout::VertexFormatWord, inputWord);
        PutPtr(out, RecordLayout::VertexFormatDeclaration(P), format);
    }
    return size;
}

uint32_t WriteCallListCommand(const RenderCommand* first, uint16_t count, RenderCommand* out, uint32_t room)
{
    const uint32_t size = RecordLayout::CallListLength(P);
    if (Fits(out, room, size)) {
        PutU8(out, 0, RenderCmd_CallList);
        PutU16(out, 2, count);
        PutPtr(out, RecordLayout::CallListPointer(P), first);
    }
    return size;
}

uint32_t WriteClearCommand(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t colour, float depth,
                           uint32_t stencil, uint32_t flags, RenderCommand* out, uint32_t room)
{
    const uint32_t size = RecordLayout::ClearLength(P);
    if (Fits(out, room, size)) {
        PutU8(out, 0, RenderCmd_Clear);
        PutU32(out, RecordLayout::ClearX, uint32_t(x));
        PutU32(out, RecordLayout::ClearY, uint32_t(y));
        PutU32(out, RecordLayout::ClearWidth, uint32_t(width));
        PutU32(out, RecordLayout::ClearHeight, uint32_t(height));
        PutU32(out, RecordLayout::ClearColour, colour);
        PutF32(out, RecordLayout::ClearDepth, depth);
        PutU32(out, RecordLayout::ClearStencil, stencil);
        PutU32(out, RecordLayout::ClearFlags, flags);
    }
    return size;
}

uint32_t WriteSetRenderTargetsCommand(const RenderTargetSet* set, RenderCommand* out, uint32_t room)
{
    if (set == nullptr)
        return 0;
    const uint32_t size = RecordLayout::TargetsLength(P);
    if (Fits(out, room, size)) {
        PutU8(out, 0, RenderCmd_SetRenderTargets);
        PutPtr(out, RecordLayout::TargetsSet(P), set);
    }
    return size;
}

uint32_t WriteResolveCommand(uint32_t flags, RenderCommand* out, uint32_t room)
{
    if ((flags & 0xFFu) == 0)
        return 0;
    const uint32_t size = RecordLayout::ResolveLength(P);
    if (Fits(out, room, size)) {
        PutU8(out, 0, RenderCmd_Resolve);
        PutU8(out, 1, flags & 0x3u);
    }
    return size;
}

uint32_t WriteViewportCommand(uint32_t x, uint32_t y, uint32_t width, uint32_t height, RenderCommand* out,
                              uint32_t room)
{
    const uint32_t size = RecordLayout::ViewportLength(P);
    if (Fits(out, room, size)) {
        PutU8(out, 0, RenderCmd_Viewport);
        PutU32(out, 4, x);
        PutU32(out, 8, y);
        PutU32(out, 12, width);
        PutU32(out, 16, height);
    }
    return size;
}

uint32_t WriteCallbackCommand(RenderCallback function, const void* payload, uint16_t length, RenderCommand* out,
                              uint32_t room)
{
    const uint32_t size = RecordLayout::CallbackLength(P, length);
    if (Fits(out, room, size)) {
        PutU8(out, 0, RenderCmd_Callback);
        PutU16(out, 2, length);
        void* fn = reinterpret_cast<void*>(function);
        PutPtr(out, RecordLayout::CallbackFunction(P), fn);
        if (length > 0)
            std::memcpy(RecordBytes(out) + RecordLayout::CallbackPayload(P), payload, length);
    }
    return size;
}

uint32_t WriteTextureStatesCommand(const TextureStateLists& l, RenderCommand* out, uint32_t room)
{
    const uint32_t t = l.textureCount, f = l.filterCount, a = l.addressCount, lb = l.biasCount, b = l.borderCount,
                   x = l.anisotropyCount;
    if (t > 16 || f > 16 || a > 16 || lb > 16 || b > 16 || x > 16)
        return 0;
    const uint32_t size = RecordLayout::TexLength(P, t, f, a, lb, b, x);
    if (!Fits(out, room, size))
        return size;
    std::memset(out, 0, size);
    PutU8(out, 0, RenderCmd_TextureStates);
    PutU8(out, 1, t);
    PutU8(out, 2, f);
    PutU8(out, 3, a);
    PutU8(out, 4, lb);
    PutU8(out, 5, x);
    PutU8(out, 6, b | (f + a + lb + x + b != 0 ? kTextureStatesSamplers : 0));
    PutU8(out, 7, size / 4);
    uint32_t at = RecordLayout::TexStageBytes;
    auto stages = [&](const uint8_t* list, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            PutU8(out, at++, list[i]);
    };
    stages(l.textureStages, t);
    stages(l.filterStages, f);
    stages(l.addressStages, a);
    stages(l.biasStages, lb);
    stages(l.borderStages, b);
    stages(l.anisotropyStages, x);
    for (uint32_t i = 0; i < a; ++i)
        PutU8(out, at++, l.addresses[i]);
    for (uint32_t i = 0; i < f; ++i)
        for (int k = 0; k < 3; ++k)
            PutU8(out, at++, l.filters[i][k]);
    for (uint32_t i = 0; i < x; ++i)
        PutU8(out, at++, l.anisotropies[i]);
    at = RecordLayout::TexWords(P, t, f, a, lb, b, x);
    for (uint32_t i = 0; i < t; ++i, at += P)
        PutPtr(out, at, l.textures[i]);
    for (uint32_t i = 0; i < lb; ++i, at += 4)
        PutU32(out, at, l.biases[i]);
    for (uint32_t i = 0; i < b; ++i, at += 4)
        PutU32(out, at, l.borders[i]);
    return size;
}

uint32_t WriteStateBlockCommand(const RenderCommand* textureStates, uint32_t slot, const StateBlockConstants* vertex,
                                const StateBlockConstants* pixel, const RenderStatePair* pairs, uint32_t pairCount,
                                RenderCommand* out, uint32_t room)
{
    const uint32_t textureLength = textureStates != nullptr ? 4u * RecordU8(textureStates, 7) : 0;
    const uint32_t vertexLength = vertex != nullptr ? RecordLayout::ConstLength(P, vertex->registerCount) : 0;
    const uint32_t pixelLength = pixel != nullptr ? RecordLayout::ConstLength(P, pixel->registerCount) : 0;
    const uint32_t listLength =
        pairCount > 0 ? WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, pairCount, nullptr, 0) : 0;
    if (slot > 3 || (pairCount > 0 && listLength == 0))
        return 0;
    const uint32_t size = RecordLayout::BlockHeader(P) + textureLength + vertexLength + pixelLength + listLength;
    if (size / 4 > 0xFFFFu)
        return 0;
    if (!Fits(out, room, size))
        return size;
    std::memset(out, 0, size);
    uint8_t flags = 0;
    uint32_t at = RecordLayout::BlockHeader(P);
    if (textureStates != nullptr) {
        flags |= kStateBlockTextures;
        std::memcpy(RecordBytes(out) + at, textureStates, textureLength);
        at += textureLength;
    }
    auto block = [&](const StateBlockConstants* c) {
        auto* header = reinterpret_cast<bdConstantBlockHeader*>(RecordBytes(out) + at);
        bdConstantBlockHeader::Init(header, c->descriptors, c->descriptorCount, c->firstRegister, c->registerCount);
        if (c->data != nullptr)
            std::memcpy(header->data, c->data, size_t(c->registerCount) * 16);
        at += RecordLayout::ConstLength(P, c->registerCount);
    };
    if (vertex != nullptr) {
        flags |= kStateBlockVertexConstants;
        block(vertex);
    }
    if (pixel != nullptr) {
        flags |= kStateBlockPixelConstants;
        block(pixel);
    }
    PutU8(out, 0, RenderCmd_StateBlock);
    PutU16(out, 2, size / 4);
    PutU32(out, RecordLayout::BlockSlot, slot);
    if (pairCount > 0) {
        flags |= kStateBlockRenderStates;
        RenderCommand* list = RecordAt(out, at);
        WriteRenderStatesCommand(RenderCmd_SetRenderStates, pairs, pairCount, list, listLength);
        PutPtr(out, RecordLayout::BlockList(P), list);
    } else {
        PutPtr(out, RecordLayout::BlockList(P), nullptr);
    }
    PutU8(out, 1, flags);
    return size;
}

uint8_t GetCommandClass(const RenderCommand* record)
{
    const uint8_t op = RecordOpcode(record);
    if (op <= RenderCmd_SetRenderStates + 2)  // 0 to 15
        return RenderClass_State;
    if (op <= RenderCmd_SetVertexFormat)
        return RenderClass_Streams;
    if (op <= RenderCmd_DrawSkinned)
        return RenderClass_Draw;
    if (op <= RenderCmd_Reserved25)
        return RenderClass_Matrix;
    switch (op) {
    case RenderCmd_StateBlock:
    case RenderCmd_CallList:
    case RenderCmd_InlineList: return RenderClass_List;
    case RenderCmd_MeshBatch: return RenderClass_MeshBatch;
    case RenderCmd_Callback: return RenderClass_Callback;
    case RenderCmd_UnderConstruction: return RenderClass_State;
    default: return op <= RenderCmd_Viewport ? RenderClass_Target : RenderClass_Other;
    }
}

const RenderCommand* FindCommand(const RenderCommand* passEntry, uint8_t opcode)
{
    const uint32_t count = RecordU8(passEntry, 1);
    uint32_t at = RecordLayout::PassEntryHeader(P);
    for (uint32_t i = 0; i < count; ++i) {
        const RenderCommand* r = RecordAt(passEntry, at);
        if (RecordOpcode(r) == opcode)
            return r;
        const uint32_t length = GetCommandLength(r);
        if (length == 0)
            break;
        at += length;
    }
    return nullptr;
}
