// Vertex format records and their declarations: built from descriptions (with the instanced
// variant's per-instance matrix), made from package records, made current and released.

#include "display/vertex/vertex_format.h"

#include "display/device/display_memory.h"
#include "display/device/display_record.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"

#include <cstddef>
#include <cstring>

namespace {

// The instanced variant appends a 4x4 matrix per instance as four float x4 elements in a
// stream of its own; a description with more elements has no room for them.
constexpr int kInstanceElements = 4;
constexpr int kInstanceMaxSourceElements = kVertexMaxElements - kInstanceElements;
constexpr uint8_t kInstanceStride = 64;
constexpr uint8_t kInstanceElementSize = 16;
// Any code no lookup asks for.
constexpr uint32_t kInstanceDataCode = 63;

constexpr uint8_t kDeclarationEndStream = 0xFF;

// The format made current last and the declaration given to the device last.
bdVertexFormat* g_current = nullptr;
IDirect3DVertexDeclaration9* g_lastDeclaration = nullptr;
int g_instancing = 0;

struct BuiltInKind {
    bdVertexFormat* plain;
    bdVertexFormat* instanced;
};
BuiltInKind g_builtIn[kVertexKindCount];

size_t RecordSize(int elementCount)
{
    return sizeof(bdVertexFormat) + sizeof(D3DVERTEXELEMENT9) * size_t(elementCount + 1);
}

// The declaration type of an element; false for a combination the device cannot take.
bool DeclarationType(const bdVertexElementDesc& e, BYTE* type)
{
    const bool normalised = (e.flags & kElementNormalised) != 0;
    const bool isUnsigned = (e.flags & kElementUnsigned) != 0;
    switch (e.kind) {
    case kElementPackedColour:
        if (e.count != 4)
            return false;
        *type = D3DDECLTYPE_D3DCOLOR;
        return true;
    case kElementUnsignedBytes:
        if (e.count != 4)
            return false;
        *type = normalised ? D3DDECLTYPE_UBYTE4N : D3DDECLTYPE_UBYTE4;
        return true;
    case kElementShorts:
        if (e.count != 2 && e.count != 4)
            return false;
        if (!normalised)
            *type = e.count == 2 ? D3DDECLTYPE_SHORT2 : D3DDECLTYPE_SHORT4;
        else if (isUnsigned)
            *type = e.count == 2 ? D3DDECLTYPE_USHORT2N : D3DDECLTYPE_USHORT4N;
        else
            *type = e.count == 2 ? D3DDECLTYPE_SHORT2N : D3DDECLTYPE_SHORT4N;
        return true;
    case kElementPacked101010:
        if (e.count != 1)
            return false;
        *type = isUnsigned ? D3DDECLTYPE_UDEC3 : D3DDECLTYPE_DEC3N;
        return true;
    case kElementHalfFloats:
        if (e.count != 2 && e.count != 4)
            return false;
        *type = e.count == 2 ? D3DDECLTYPE_FLOAT16_2 : D3DDECLTYPE_FLOAT16_4;
        return true;
    case kElementFloats:
        if (e.count < 1 || e.count > 4)
            return false;
        *type = BYTE(D3DDECLTYPE_FLOAT1 + (e.count - 1));
        return true;
    default:
        return false;
    }
}

bool DeclarationUsage(uint32_t slot, BYTE* usage, BYTE* index)
{
    if (slot == kUsagePosition) {
        *usage = D3DDECLUSAGE_POSITION;
        *index = 0;
    } else if (slot == kUsageNormal) {
        *usage = D3DDECLUSAGE_NORMAL;
        *index = 0;
    } else if (slot == kUsageColour0 || slot == kUsageColour1) {
        *usage = D3DDECLUSAGE_COLOR;
        *index = BYTE(slot - kUsageColour0);
    } else if (slot >= kUsageTexCoord0 && slot <= kUsageTexCoordLast) {
        *usage = D3DDECLUSAGE_TEXCOORD;
        *index = BYTE(slot - kUsageTexCoord0);
    } else {
        return false;
    }
    return true;
}

// The description with the per-instance matrix appended behind its last stream and its last
// texture-coordinate slot.
void AddInstanceElements(const bdVertexFormatDesc& source, bdVertexFormatDesc* out)
{
    *out = source;
    int highestStream = 0;
    int highestTexCoord = -1;
    for (int i = 0; i < source.elementCount; ++i) {
        const bdVertexElementDesc& e = source.elements[i];
        if (e.stream > highestStream)
            highestStream = e.stream;
        if (e.usage >= kUsageTexCoord0 && e.usage <= kUsageTexCoordLast && int(e.usage - kUsageTexCoord0) > highestTexCoord)
            highestTexCoord = int(e.usage - kUsageTexCoord0);
    }
    const int stream = highestStream + 1;
    for (int i = 0; i < kInstanceElements; ++i) {
        bdVertexElementDesc& e = out->elements[source.elementCount + i];
        e.stream = uint8_t(stream);
        e.offset = uint8_t(i * kInstanceElementSize);
        e.count = 4;
        e.flags = 0;
        e.kind = kElementFloats;
        e.usage = uint32_t(kUsageTexCoord0 + highestTexCoord + 1 + i);
        e.dataCode = kInstanceDataCode;
    }
    out->elementCount = uint8_t(source.elementCount + kInstanceElements);
    if (stream < kVertexStreams)
        out->strides[stream] = kInstanceStride;
}

bool IsCurrentDeclaration(const bdVertexFormat* format)
{
    return format == g_current;
}

void FreeRecord(bdVertexFormat* format)
{
    if (format->declaration != nullptr) {
        format->declaration->Release();
        format->declaration = nullptr;
    }
    if (bkRegistryFreesRecord(&format->header) == 0)
        bkFree(format, 1);
}

} // namespace

void bdReadVertexFormatDesc(const uint8_t* bytes, bdVertexFormatDesc* out)
{
    std::memset(out, 0, sizeof *out);
    out->vertexSize = bytes[0];
    for (int s = 0; s < kVertexStreams; ++s)
        out->strides[s] = bytes[1 + s];
    out->elementCount = bytes[9];
    for (int i = 0; i < kVertexMaxElements; ++i) {
        const uint8_t* e = bytes + kVertexDescHeaderSize + size_t(i) * kVertexDescElementSize;
        bdVertexElementDesc& element = out->elements[i];
        element.stream = e[0];
        element.offset = e[1];
        element.count = e[2];
        element.flags = e[3];
        element.kind = bkReadU32(e, 4);
        element.usage = bkReadU32(e, 8);
        element.dataCode = bkReadU32(e, 12);
    }
}

bdVertexFormat* bdCreateVertexFormat(const bdVertexFormatDesc* desc, uint32_t kindCode, int instanced,
                                     const AllocParams* params)
{
    if (desc == nullptr || desc->elementCount > kVertexMaxElements)
        return nullptr;
    AllocParams allocation = params != nullptr ? *params : bdDefaultAllocParams();
    allocation.flags |= kAllocNoPool;

    bdVertexFormatDesc withInstances;
    if (instanced != 0 && desc->elementCount <= kInstanceMaxSourceElements) {
        AddInstanceElements(*desc, &withInstances);
        desc = &withInstances;
    }
    const int count = desc->elementCount;
    auto* format = static_cast<bdVertexFormat*>(
        bkAlloc(RecordSize(count), &allocation, kAllocKindObject, uint32_t(alignof(bdVertexFormat)), __FILE__, __LINE__));
    if (format == nullptr)
        return nullptr;
    std::memset(static_cast<void*>(format), 0, RecordSize(count));
    format->header.typeIndex = kResourceVTXD;
    format->declarationElements = reinterpret_cast<D3DVERTEXELEMENT9*>(format + 1);

    bool failed = false;
    for (bdVertexSlot& slot : format->slots)
        slot.offset = -1;
    format->streamCount = 1;
    for (int i = 0; i < count; ++i) {
        const bdVertexElementDesc& e = desc->elements[i];
        // A slot outside the table would be written outside the record.
        if (e.usage >= uint32_t(kVertexUsageSlots) || e.stream >= kVertexStreams) {
            failed = true;
            continue;
        }
        bdVertexSlot& slot = format->slots[e.usage];
        slot.kind = e.kind;
        slot.dataCode = e.dataCode;
        slot.stream = e.stream;
        if (e.kind != 0) {
            slot.offset = int16_t(e.offset);
            slot.count = e.count;
        } else {
            slot.offset = -1;
            slot.count = 0;
        }
        if (e.stream + 1 > format->streamCount)
            format->streamCount = uint8_t(e.stream + 1);
    }
    format->vertexSize = desc->vertexSize;
    format->vertexSizeWord = desc->vertexSize;
    std::memcpy(format->strides, desc->strides, sizeof format->strides);
    format->elementCount = uint8_t(count);
    format->elementCountWord = uint32_t(count);
    format->kindCode = kindCode;

    // Only the elements the device reads are declared; an empty entry (count or kind 0) is
    // left out rather than declared as a second position.
    int declared = 0;
    for (int i = 0; i < count; ++i) {
        const bdVertexElementDesc& e = desc->elements[i];
        if (e.count == 0 || e.kind == 0)
            continue;
        D3DVERTEXELEMENT9& out = format->declarationElements[declared];
        if (!DeclarationType(e, &out.Type) || !DeclarationUsage(e.usage, &out.Usage, &out.UsageIndex)) {
            failed = true;
            continue;
        }
        out.Stream = e.stream;
        out.Offset = e.offset;
        out.Method = D3DDECLMETHOD_DEFAULT;
        ++declared;
    }
    format->declarationElements[declared] = D3DVERTEXELEMENT9{kDeclarationEndStream, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};

    IDirect3DDevice9* device = bdDevice();
    if (!failed && device != nullptr &&
        device->CreateVertexDeclaration(format->declarationElements, &format->declaration) == D3D_OK)
        return format;
    format->declaration = nullptr;
    bdReleaseVertexFormatResource(&format->header);
    return nullptr;
}

bdVertexFormat* bdCreateVertexFormatResource(const bdVertexFormatDesc* desc, uint32_t kindCode, int instanced,
                                             const AllocParams* params)
{
    bdVertexFormat* format = bdCreateVertexFormat(desc, kindCode, instanced, params);
    if (format != nullptr)
        format->header.useCount = 1;
    return format;
}

bkResource* bdFixupVertexFormatResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kVertexFormatRecordSize) {
        bkMessage("bdFixupVertexFormatResource: %08x has %u bytes, not %u\n", nameHash, dataSize,
                  kVertexFormatRecordSize);
        return nullptr;
    }
    bdVertexFormatDesc desc;
    bdReadVertexFormatDesc(bytes + kVertexFormatRecordDesc, &desc);
    if (desc.elementCount > kVertexMaxElements) {
        bkMessage("bdFixupVertexFormatResource: %08x claims %u elements\n", nameHash, unsigned(desc.elementCount));
        return nullptr;
    }
    // The format is a package resource: it lives in the package resources' memory.
    bdVertexFormat* format = bdCreateVertexFormat(&desc, bkReadU32(bytes, kVertexFormatRecordKind), 0,
                                                  &MemoryCategoryTable[kMemCategoryPackageResources]);
    if (format == nullptr)
        return nullptr;
    format->header.nameHash = nameHash;
    return &format->header;
}

int bdReleaseVertexFormatResource(bkResource* resource)
{
    auto* format = reinterpret_cast<bdVertexFormat*>(resource);
    if (format == nullptr)
        return 1;
    // The device must never keep a declaration that is about to go.
    if (IsCurrentDeclaration(format) && format->declaration != nullptr)
        bdSetVertexFormat(nullptr, 0);
    if (g_current == format)
        g_current = nullptr;
    if (g_lastDeclaration != nullptr && g_lastDeclaration == format->declaration)
        g_lastDeclaration = nullptr;
    FreeRecord(format);
    return 1;
}

IDirect3DVertexDeclaration9* bdSetVertexFormat(bdVertexFormat* format, int force)
{
    IDirect3DVertexDeclaration9* declaration = format != nullptr ? format->declaration : nullptr;
    if (declaration != g_lastDeclaration || force != 0) {
        IDirect3DDevice9* device = bdDevice();
        if (device != nullptr)
            device->SetVertexDeclaration(declaration);
        g_lastDeclaration = declaration;
    }
    g_current = format;
    return declaration;
}

bdVertexFormat* bdGetCurrentVertexFormat()
{
    return g_current;
}

void bdSetVertexFormatForKind(int kind, int force)
{
    if (kind == kVertexKindCurrent || kind < 0 || kind >= kVertexKindCount)
        return;
    const BuiltInKind& entry = g_builtIn[kind];
    bdVertexFormat* format = g_instancing != 0 && entry.instanced != nullptr ? entry.instanced : entry.plain;
    if (format != nullptr)
        bdSetVertexFormat(format, force);
}

bdVertexFormat* bdGetVertexFormatForKind(int kind)
{
    return kind >= 0 && kind < kVertexKindCount ? g_builtIn[kind].plain : nullptr;
}

bdVertexFormat* bdGetInstancedVertexFormatForKind(int kind)
{
    return kind >= 0 && kind < kVertexKindCount ? g_builtIn[kind].instanced : nullptr;
}

void bdSetVertexInstancing(int on)
{
    g_instancing = on != 0 ? 1 : 0;
}

void bdForgetVertexDeclaration()
{
    g_lastDeclaration = nullptr;
}

int bdGetVertexFormatSize(const bdVertexFormat* format)
{
    return format != nullptr ? format->vertexSize : 0;
}

int bdGetVertexElementOffset(const bdVertexFormat* format, int slot)
{
    return format->slots[slot].offset;
}

uint32_t bdGetVertexElementKind(const bdVertexFormat* format, int slot)
{
    return format->slots[slot].kind;
}

int bdGetVertexElementCount(const bdVertexFormat* format, int slot)
{
    return format->slots[slot].count;
}

int bdFindVertexFormatElement(const bdVertexFormat* format, uint32_t dataCode, int* slot)
{
    for (int s = 0; s < kVertexUsageSlots; ++s) {
        if (format->slots[s].kind != 0 && format->slots[s].dataCode == dataCode) {
            *slot = s;
            return 1;
        }
    }
    return 0;
}

int bdCreateBuiltInVertexFormats()
{
    int made = 0;
    for (int kind = 0; kind < kVertexKindCount; ++kind) {
        const bdVertexFormatDesc* desc = bdGetBuiltInVertexDesc(kind);
        if (desc == nullptr)
            continue;
        BuiltInKind& entry = g_builtIn[kind];
        if (entry.plain == nullptr)
            entry.plain = bdCreateVertexFormatResource(desc, uint32_t(kind), 0, nullptr);
        if (entry.instanced == nullptr)
            entry.instanced = bdCreateVertexFormatResource(desc, uint32_t(kind), 1, nullptr);
        if (entry.plain != nullptr)
            ++made;
    }
    return made;
}

void bdReleaseBuiltInVertexFormats()
{
    for (BuiltInKind& entry : g_builtIn) {
        bdReleaseVertexFormatResource(reinterpret_cast<bkResource*>(entry.plain));
        bdReleaseVertexFormatResource(reinterpret_cast<bkResource*>(entry.instanced));
        entry = BuiltInKind{};
    }
}
