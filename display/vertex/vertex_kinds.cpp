// The built-in vertex kinds: the descriptions of the kinds that have one, and the stride and
// element-offset tables that answer for a kind without a format record (derived from the
// descriptions, so the two cannot disagree).

#include "display/vertex/vertex_format.h"

#include <array>

namespace {

constexpr uint8_t kColourFlags = kElementUnsigned | kElementNormalised;

// Data codes the built-in kinds use besides position, normal, colour and the texture sets.
constexpr uint32_t kDataFloat4 = 4;
constexpr uint32_t kDataSecondary = 8;
constexpr uint32_t kDataPrimary = 9;
constexpr uint32_t kDataInstance27 = 27;
constexpr uint32_t kDataInstance28 = 28;
constexpr uint32_t kDataExtra = 31;

constexpr bdVertexElementDesc Position(uint8_t offset)
{
    return {0, offset, 3, 0, kElementFloats, kUsagePosition, kDataPosition};
}
constexpr bdVertexElementDesc Normal(uint8_t offset)
{
    return {0, offset, 3, 0, kElementFloats, kUsageNormal, kDataNormal};
}
constexpr bdVertexElementDesc Colour(uint8_t offset, uint32_t usage = kUsageColour0, uint32_t code = kDataColour)
{
    return {0, offset, 4, kColourFlags, kElementPackedColour, usage, code};
}
constexpr bdVertexElementDesc TexCoord(int set, uint8_t offset)
{
    return {0, offset, 2, 0, kElementFloats, kUsageTexCoord0 + uint32_t(set), kDataTexCoord0 + uint32_t(set)};
}
constexpr bdVertexElementDesc Floats(uint8_t count, uint8_t offset, int texSlot, uint32_t code)
{
    return {0, offset, count, 0, kElementFloats, kUsageTexCoord0 + uint32_t(texSlot), code};
}
constexpr bdVertexElementDesc Halves(uint8_t stream, int texSlot, uint32_t code)
{
    return {stream, 0, 4, 0, kElementHalfFloats, kUsageTexCoord0 + uint32_t(texSlot), code};
}

constexpr bdVertexFormatDesc Describe(uint8_t size, std::initializer_list<bdVertexElementDesc> elements)
{
    bdVertexFormatDesc d{};
    d.vertexSize = size;
    d.strides[0] = size;
    for (const bdVertexElementDesc& e : elements)
        d.elements[d.elementCount++] = e;
    return d;
}

// Kind 0 and its relatives: position, normal, colour, texture coordinates from set 0.
constexpr bdVertexFormatDesc Layered(uint8_t size, int sets, std::initializer_list<bdVertexElementDesc> more = {})
{
    bdVertexFormatDesc d = Describe(size, {Position(0), Normal(12), Colour(24)});
    for (int set = 0; set < sets; ++set)
        d.elements[d.elementCount++] = TexCoord(set, uint8_t(28 + 8 * set));
    for (const bdVertexElementDesc& e : more)
        d.elements[d.elementCount++] = e;
    return d;
}

// Kind 9 and its relatives (skinned): the two float x3 elements follow the texture sets.
constexpr bdVertexFormatDesc Skinned(uint8_t size, int sets, std::initializer_list<bdVertexElementDesc> more = {})
{
    bdVertexFormatDesc d = Describe(size, {Position(0), Floats(3, 12, sets + 1, kDataSecondary),
                                           Floats(3, 24, sets, kDataPrimary), Normal(36), Colour(48)});
    for (int set = 0; set < sets; ++set)
        d.elements[d.elementCount++] = TexCoord(set, uint8_t(52 + 8 * set));
    for (const bdVertexElementDesc& e : more)
        d.elements[d.elementCount++] = e;
    return d;
}

constexpr bdVertexFormatDesc Kind14()
{
    bdVertexFormatDesc d = Describe(20, {Position(0), TexCoord(0, 12), Halves(1, 1, kDataPosition),
                                         Halves(2, 2, kDataInstance27), Halves(3, 3, kDataInstance28),
                                         Halves(4, 4, kDataExtra)});
    for (int stream = 1; stream <= 4; ++stream)
        d.strides[stream] = 4;
    return d;
}

constexpr bdVertexFormatDesc kKind0 = Layered(36, 1);
constexpr bdVertexFormatDesc kKind1 = Describe(24, {Position(0), Colour(12), TexCoord(0, 16)});
constexpr bdVertexFormatDesc kKind2 = Describe(20, {Position(0), TexCoord(0, 12)});
constexpr bdVertexFormatDesc kKind3 = Layered(44, 2);
constexpr bdVertexFormatDesc kKind5 = Layered(52, 3);
constexpr bdVertexFormatDesc kKind7 = Layered(60, 4);
constexpr bdVertexFormatDesc kKind9 = Skinned(60, 1);
constexpr bdVertexFormatDesc kKind10 = Skinned(68, 2);
constexpr bdVertexFormatDesc kKind11 = Skinned(76, 3);
constexpr bdVertexFormatDesc kKind12 = Skinned(84, 4);
constexpr bdVertexFormatDesc kKind13 = Describe(16, {Position(0), Colour(12)});
constexpr bdVertexFormatDesc kKind14 = Kind14();
constexpr bdVertexFormatDesc kKind30 = Layered(52, 1, {Floats(4, 36, 1, kDataFloat4)});
constexpr bdVertexFormatDesc kKind31 = Skinned(76, 1, {Floats(4, 60, 3, kDataFloat4)});
constexpr bdVertexFormatDesc kKind32 = Describe(24, {Position(0), Normal(12)});
constexpr bdVertexFormatDesc kKind33 = Describe(72, {Position(0), Floats(3, 12, 0, kDataExtra),
                                                     Floats(4, 24, 1, kDataExtra), Floats(4, 40, 2, kDataExtra),
                                                     Floats(4, 56, 3, kDataExtra)});
constexpr bdVertexFormatDesc kKind34 =
    Describe(76, {Position(0), Normal(12), Colour(24), Colour(28, kUsageColour1, kDataExtra),
                  Colour(32, kUsageTexCoord0 + 1, kDataExtra), TexCoord(0, 36), Floats(4, 44, 2, kDataExtra),
                  Floats(4, 60, 3, kDataExtra)});
constexpr bdVertexFormatDesc kKind43 = Skinned(84, 2, {Floats(4, 68, 4, kDataFloat4)});
constexpr bdVertexFormatDesc kKind45 = Layered(60, 2, {Floats(4, 44, 2, kDataFloat4)});

constexpr std::array<const bdVertexFormatDesc*, kVertexKindCount> MakeTable()
{
    std::array<const bdVertexFormatDesc*, kVertexKindCount> t{};
    t[0] = &kKind0;
    t[1] = &kKind1;
    t[2] = &kKind2;
    t[3] = &kKind3;
    t[5] = &kKind5;
    t[7] = &kKind7;
    t[9] = &kKind9;
    t[10] = &kKind10;
    t[11] = &kKind11;
    t[12] = &kKind12;
    t[13] = &kKind13;
    t[14] = &kKind14;
    t[30] = &kKind30;
    t[31] = &kKind31;
    t[32] = &kKind32;
    t[33] = &kKind33;
    t[34] = &kKind34;
    t[40] = &kKind13;
    t[43] = &kKind43;
    t[44] = &kKind0;
    t[45] = &kKind45;
    t[51] = &kKind30;
    return t;
}

constexpr std::array<const bdVertexFormatDesc*, kVertexKindCount> kDescriptions = MakeTable();

// The offsets the kind tables answer: position, normal, colour, texture sets 0 to 3.
constexpr int kInfoSlots = 7;
constexpr uint32_t kInfoUsage[kInfoSlots] = {kUsagePosition,      kUsageNormal,        kUsageColour0,
                                             kUsageTexCoord0,     kUsageTexCoord0 + 1, kUsageTexCoord0 + 2,
                                             kUsageTexCoord0 + 3};
// Kind 14 keeps its instance streams apart: its table stride is that of one packed vertex.
constexpr int kKind14TableStride = 8;

struct KindRow {
    int stride;
    int offsets[kInfoSlots];
};

constexpr std::array<KindRow, kVertexKindCount> MakeRows()
{
    std::array<KindRow, kVertexKindCount> rows{};
    for (int kind = 0; kind < kVertexKindCount; ++kind) {
        KindRow& row = rows[kind];
        for (int& offset : row.offsets)
            offset = -1;
        const bdVertexFormatDesc* d = kDescriptions[kind];
        if (d == nullptr)
            continue;
        row.stride = d->vertexSize;
        for (int slot = 0; slot < kInfoSlots; ++slot) {
            for (int i = 0; i < d->elementCount; ++i) {
                if (d->elements[i].usage == kInfoUsage[slot] && d->elements[i].stream == 0)
                    row.offsets[slot] = d->elements[i].offset;
            }
        }
    }
    rows[14].stride = kKind14TableStride;
    return rows;
}

constexpr std::array<KindRow, kVertexKindCount> kRows = MakeRows();
static_assert(kRows[0].stride == 36 && kRows[0].offsets[0] == 0 && kRows[0].offsets[1] == 12 &&
              kRows[0].offsets[2] == 24 && kRows[0].offsets[3] == 28 && kRows[0].offsets[4] == -1);
static_assert(kRows[1].stride == 24 && kRows[1].offsets[1] == -1 && kRows[1].offsets[2] == 12 &&
              kRows[1].offsets[3] == 16);

void Store(int* out, int value, int* last)
{
    if (out != nullptr) {
        *out = value;
        *last = value;
    }
}

} // namespace

const bdVertexFormatDesc* bdGetBuiltInVertexDesc(int kind)
{
    return kind >= 0 && kind < kVertexKindCount ? kDescriptions[kind] : nullptr;
}

int bdGetVertexFormatStride(int kind)
{
    if (kind == kVertexKindCurrent)
        return bdGetVertexFormatSize(bdGetCurrentVertexFormat());
    return kind >= 0 && kind < kVertexKindCount ? kRows[kind].stride : 0;
}

int bdGetVertexFormatInfo(int kind, int* position, int* normal, int* texCoord0, int* colour, int* texCoord1,
                          int* texCoord2, int* texCoord3)
{
    int offsets[kInfoSlots];
    if (kind == kVertexKindCurrent) {
        const bdVertexFormat* format = bdGetCurrentVertexFormat();
        for (int slot = 0; slot < kInfoSlots; ++slot)
            offsets[slot] = format != nullptr ? format->slots[kInfoUsage[slot]].offset : -1;
    } else if (kind >= 0 && kind < kVertexKindCount) {
        for (int slot = 0; slot < kInfoSlots; ++slot)
            offsets[slot] = kRows[kind].offsets[slot];
    } else {
        for (int& offset : offsets)
            offset = -1;
    }
    int last = -1;
    Store(position, offsets[0], &last);
    Store(normal, offsets[1], &last);
    Store(texCoord0, offsets[3], &last);
    Store(colour, offsets[2], &last);
    Store(texCoord1, offsets[4], &last);
    Store(texCoord2, offsets[5], &last);
    Store(texCoord3, offsets[6], &last);
    return last;
}
