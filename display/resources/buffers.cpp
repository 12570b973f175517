// Vertex and index buffers: creation of the records and their device buffers, the package
// fix-up, locks and fills by frame parity, the changed marks, the current buffers, and the
// passes that carry the contents over a lost device.

#include "display/resources/buffers.h"

#include "display/device/display_record.h"
#include "display/vertex/vertex_format.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <d3d9.h>

#include <cstring>

namespace {

constexpr uint32_t kMemoryCopyAlignment = 4;
constexpr uint32_t kMaxStreams = 8;

// The lists of all buffers: circular, around a head that is no buffer.
bdVertexBuffer g_vertexHead;
bdIndexBuffer g_indexHead;
bool g_listsReady = false;

// The buffers on the device's stream 0 and indices, with the device copy each set there;
// "unknown" after the device was made or reset, so that the next set reaches the device. The
// copy is compared too: a buffer current since an even frame must bind its other copy on an
// odd one, or the odd frame would draw what the even frame wrote.
bdVertexBuffer* g_currentVertex = nullptr;
bdIndexBuffer* g_currentIndex = nullptr;
IDirect3DVertexBuffer9* g_currentVertexCopy = nullptr;
IDirect3DIndexBuffer9* g_currentIndexCopy = nullptr;
bool g_vertexUnknown = true;
bool g_indexUnknown = true;

void EnsureLists()
{
    if (g_listsReady)
        return;
    g_vertexHead.next = g_vertexHead.previous = &g_vertexHead;
    g_indexHead.next = g_indexHead.previous = &g_indexHead;
    g_listsReady = true;
}

template <class T>
void Release(T*& object)
{
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

bool OddFrame()
{
    return (bkGetFrameCounter() & 1u) != 0;
}

int CreateVertexDevices(bdVertexBuffer* b);
int CreateIndexDevices(bdIndexBuffer* b);

// What differs between the two kinds of buffer; everything else below is written once for
// both.
template <class B>
struct BufferKind;

template <>
struct BufferKind<bdVertexBuffer> {
    static constexpr const char* kLockFailed = "bdVertexBufferLock : *** ERROR *** Lock failed '%s'\n";
    static constexpr int kType = kResourceVTXB;
    static constexpr uint32_t kLockCopy0 = kVertexLockCopy0;
    static constexpr uint32_t kLockCopy1 = kVertexLockCopy1;
    static constexpr uint32_t kLockDiscard = kVertexLockDiscard;
    static bdVertexBuffer& Head() { return g_vertexHead; }
    static uint64_t Bytes(const bdVertexBuffer* b) { return uint64_t(b->count) * b->stride; }
    static bool Dynamic(const bdVertexBuffer* b)
    {
        return (b->creationFlags & (kVertexBufferDynamic | kVertexBufferDynamicWriteOnly)) != 0;
    }
    // A static default-pool buffer gives its contents up with the device.
    static bool KeepsContents(const bdVertexBuffer* b) { return (b->creationFlags & kVertexBufferStaticDefault) == 0; }
    // How a copy is locked to be written whole (package data, a refill after a lost device).
    static DWORD RefillLock(const bdVertexBuffer*) { return 0; }
    static int CreateDevices(bdVertexBuffer* b) { return CreateVertexDevices(b); }
    static void ForgetIfCurrent(bdVertexBuffer* b)
    {
        if (b == g_currentVertex)
            bdSetVertexBuffer(nullptr);
    }
};

template <>
struct BufferKind<bdIndexBuffer> {
    static constexpr const char* kLockFailed = "bdIndexBufferLock : *** ERROR *** Lock failed '%s'\n";
    static constexpr int kType = kResourceIDXB;
    static constexpr uint32_t kLockCopy0 = kIndexLockCopy0;
    static constexpr uint32_t kLockCopy1 = kIndexLockCopy1;
    static constexpr uint32_t kLockDiscard = kIndexLockDiscard;
    static bdIndexBuffer& Head() { return g_indexHead; }
    static uint64_t Bytes(const bdIndexBuffer* b) { return uint64_t(b->count) * b->indexSize; }
    static bool Dynamic(const bdIndexBuffer* b)
    {
        return (b->creationFlags & kIndexBufferSingle) == 0 &&
               (b->creationFlags & (kIndexBufferDynamic | kIndexBufferDynamicWriteOnly)) != 0;
    }
    static bool KeepsContents(const bdIndexBuffer*) { return true; }
    // Discarding is only allowed on a dynamic buffer; a managed one is simply overwritten.
    static DWORD RefillLock(const bdIndexBuffer* b) { return Dynamic(b) ? D3DLOCK_DISCARD : 0; }
    static int CreateDevices(bdIndexBuffer* b) { return CreateIndexDevices(b); }
    static void ForgetIfCurrent(bdIndexBuffer* b)
    {
        if (b == g_currentIndex)
            bdSetIndexBuffer(nullptr);
    }
};

template <class B>
void Append(B* record)
{
    EnsureLists();
    B& head = BufferKind<B>::Head();
    record->previous = head.previous;
    record->next = &head;
    head.previous->next = record;
    head.previous = record;
}

template <class B>
void Unlink(B* record)
{
    if (record->next == nullptr)
        return;
    record->previous->next = record->next;
    record->next->previous = record->previous;
    record->next = record->previous = nullptr;
}

AllocParams RecordParams(const AllocParams* given)
{
    AllocParams params = given != nullptr ? *given : MemoryCategoryTable[kMemCategoryRenderGeometry];
    params.flags |= kAllocDelayed;
    return params;
}

// A cleared record, or null.
template <class B>
B* NewRecord(const AllocParams* params)
{
    AllocParams allocation = RecordParams(params);
    auto* b = static_cast<B*>(bkAlloc(sizeof(B), &allocation, kAllocKindObject, alignof(B), __FILE__, __LINE__));
    if (b != nullptr)
        std::memset(b, 0, sizeof *b);
    return b;
}

void StoreName(char (&to)[kBufferNameSize], bkResource& header, const char* name)
{
    if (name == nullptr)
        return;
    std::strncpy(to, name, kBufferNameSize - 1);
    to[kBufferNameSize - 1] = '\0';
    header.nameHash = HashNameExact(name);
}

// A buffer made at run time: listed, named and registered with one use.
template <class B>
void Register(B* b, const char* name)
{
    Append(b);
    b->header.typeIndex = BufferKind<B>::kType;
    b->header.useCount = 1;
    StoreName(b->name, b->header, name);
    bkAddResource(&b->header);
}

void FreeRecord(bkResource* header)
{
    if (bkRegistryFreesRecord(header) == 0)
        bkFree(header, 1);
}

DWORD DeviceLockFlags(uint32_t flags, uint32_t discardBit, bool discardAllowed)
{
    DWORD lock = 0;
    if ((flags & discardBit) != 0 && discardAllowed)
        lock |= D3DLOCK_DISCARD;
    if ((flags & kBufferLockReadOnly) != 0)
        lock |= D3DLOCK_READONLY;
    if ((flags & kBufferLockNoOverwrite) != 0)
        lock |= D3DLOCK_NOOVERWRITE;
    return lock;
}

void* CopyToMemory(const void* from, uint64_t bytes)
{
    AllocParams params = MemoryCategoryTable[kMemCategoryDefault];
    void* copy = bkAlloc(size_t(bytes), &params, kAllocKindRaw, kMemoryCopyAlignment, __FILE__, __LINE__);
    if (copy != nullptr)
        std::memcpy(copy, from, size_t(bytes));
    return copy;
}

void FreeMemoryCopies(void* (&memory)[2])
{
    for (void*& copy : memory) {
        bkFree(copy, 1);
        copy = nullptr;
    }
}

template <class B>
bool HasSecondCopy(const B* b)
{
    return b->device[1] != nullptr || b->memory[1] != nullptr;
}

// Locks a copy that exists on the device, or answers its memory copy while there is none.
template <class B>
void* LockCopy(B* b, int copy, DWORD deviceFlags)
{
    auto* device = b->device[copy];
    if (device == nullptr)
        return b->memory[copy];
    if (copy == 1)
        b->stateFlags |= kBufferCopy1Locked;
    void* data = nullptr;
    const HRESULT result = device->Lock(0, 0, &data, deviceFlags);
    if (result != D3D_OK) {
        if (copy == 1)
            b->stateFlags &= ~kBufferCopy1Locked;
        bkMessage(BufferKind<B>::kLockFailed, bdErrorText(result));
        return nullptr;
    }
    return data;
}

template <class B>
void UnlockCopy(B* b, int copy)
{
    if (copy == 1)
        b->stateFlags &= ~kBufferCopy1Locked;
    if (b->device[copy] != nullptr)
        b->device[copy]->Unlock();
}

// Copies `bytes` from `from` into one copy; false when its lock fails.
template <class B>
bool WriteCopy(B* b, int copy, const void* from, uint64_t bytes, DWORD deviceFlags)
{
    void* to = LockCopy(b, copy, deviceFlags);
    if (to == nullptr)
        return false;
    std::memcpy(to, from, size_t(bytes));
    UnlockCopy(b, copy);
    return true;
}

// The lock of bdVertexBufferLock and bdIndexBufferLock: the copy the flags name, else the
// frame's copy.
template <class B>
void* LockForFrame(B* b, uint32_t flags)
{
    using Kind = BufferKind<B>;
    if (b == nullptr)
        return nullptr;
    int copy = 0;
    if ((flags & Kind::kLockCopy1) != 0) {
        // While the device is lost a second copy is its memory copy.
        if (b->device[1] == nullptr && b->memory[1] == nullptr)
            return nullptr;
        copy = 1;
    } else if ((flags & Kind::kLockCopy0) == 0) {
        copy = OddFrame() && HasSecondCopy(b) ? 1 : 0;
    }
    return LockCopy(b, copy, DeviceLockFlags(flags, Kind::kLockDiscard, Kind::Dynamic(b)));
}

template <class B>
void UnlockLocked(B* b)
{
    if (b != nullptr)
        UnlockCopy(b, (b->stateFlags & kBufferCopy1Locked) != 0 ? 1 : 0);
}

// Both copies must hold the data: a failed second copy fails the fill.
template <class B>
uint32_t Fill(B* b, const void* data, uint32_t size)
{
    if (b == nullptr || data == nullptr || size == 0 || uint64_t(size) > BufferKind<B>::Bytes(b))
        return 0;
    if (!WriteCopy(b, 0, data, size, 0))
        return 0;
    if (!HasSecondCopy(b))
        return size;
    return WriteCopy(b, 1, data, size, 0) ? size * 2 : 0;
}

// A package record's stored copies into a freshly made buffer; on a failed lock the buffer is
// given up whole.
template <class B>
bool UploadStored(B* b, const uint8_t* copy0, uint64_t copyBytes)
{
    const DWORD lock = BufferKind<B>::RefillLock(b);
    const bool uploaded = WriteCopy(b, 0, copy0, copyBytes, lock) &&
                          (b->device[1] == nullptr || WriteCopy(b, 1, copy0 + copyBytes, copyBytes, lock));
    if (!uploaded) {
        Release(b->device[0]);
        Release(b->device[1]);
        bkFree(b, 1);
    }
    return uploaded;
}

template <class B>
int ReleaseBuffer(bkResource* resource)
{
    auto* b = reinterpret_cast<B*>(resource);
    BufferKind<B>::ForgetIfCurrent(b);
    Unlink(b);
    Release(b->device[0]);
    Release(b->device[1]);
    FreeMemoryCopies(b->memory);
    FreeRecord(&b->header);
    return 1;
}

// The device buffers go; what a lost device would take is kept in memory first.
template <class B>
void SuspendAll()
{
    EnsureLists();
    B& head = BufferKind<B>::Head();
    for (B* b = head.next; b != &head; b = b->next) {
        if (BufferKind<B>::KeepsContents(b)) {
            for (int copy = 0; copy < 2; ++copy) {
                if (b->device[copy] == nullptr || b->memory[copy] != nullptr)
                    continue;
                void* data = nullptr;
                if (b->device[copy]->Lock(0, 0, &data, D3DLOCK_READONLY) == D3D_OK) {
                    b->memory[copy] = CopyToMemory(data, BufferKind<B>::Bytes(b));
                    b->device[copy]->Unlock();
                }
            }
        }
        Release(b->device[0]);
        Release(b->device[1]);
    }
}

// The device buffers are made again and refilled from the memory copies, which then go.
template <class B>
void ResumeAll()
{
    EnsureLists();
    B& head = BufferKind<B>::Head();
    for (B* b = head.next; b != &head; b = b->next) {
        if (b->device[0] != nullptr || BufferKind<B>::CreateDevices(b) == 0)
            continue;
        for (int copy = 0; copy < 2; ++copy) {
            if (b->memory[copy] == nullptr || b->device[copy] == nullptr)
                continue;
            if (WriteCopy(b, copy, b->memory[copy], BufferKind<B>::Bytes(b), BufferKind<B>::RefillLock(b))) {
                bkFree(b->memory[copy], 1);
                b->memory[copy] = nullptr;
            }
        }
    }
}

int CreateVertexDevices(bdVertexBuffer* b)
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return 0;
    DWORD usage = (d.vertexShader20 == 0 || (b->creationFlags & kVertexBufferSoftware) != 0)
                      ? D3DUSAGE_SOFTWAREPROCESSING
                      : 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    if ((b->creationFlags & (kVertexBufferDynamic | kVertexBufferDynamicWriteOnly)) != 0) {
        usage |= D3DUSAGE_DYNAMIC;
        pool = D3DPOOL_DEFAULT;
    } else if ((b->creationFlags & kVertexBufferStaticDefault) != 0) {
        pool = D3DPOOL_DEFAULT;
    }
    if ((b->creationFlags & kVertexBufferDynamicWriteOnly) != 0)
        usage |= D3DUSAGE_WRITEONLY;
    const UINT bytes = UINT(BufferKind<bdVertexBuffer>::Bytes(b));
    if (d.device->CreateVertexBuffer(bytes, usage, 0, pool, &b->device[0], nullptr) != D3D_OK) {
        b->device[0] = nullptr;
        return 0;
    }
    b->device[1] = nullptr;
    if ((b->creationFlags & kVertexBufferSingle) != 0)
        return 1;
    if (d.device->CreateVertexBuffer(bytes, usage, 0, pool, &b->device[1], nullptr) != D3D_OK) {
        b->device[1] = nullptr;
        Release(b->device[0]);
        return 0;
    }
    b->stateFlags |= kBufferDoubled;
    return 1;
}

int CreateIndexDevices(bdIndexBuffer* b)
{
    const bdDisplayRecord& d = bdDisplay();
    if (d.device == nullptr)
        return 0;
    DWORD usage = d.vertexShader20 == 0 ? D3DUSAGE_SOFTWAREPROCESSING : 0;
    const D3DFORMAT format = b->indexSize == 2 ? D3DFMT_INDEX16 : D3DFMT_INDEX32;
    const UINT bytes = UINT(BufferKind<bdIndexBuffer>::Bytes(b));
    D3DPOOL pool = D3DPOOL_MANAGED;
    if ((b->creationFlags & kIndexBufferSingle) == 0) {
        if ((b->creationFlags & kIndexBufferDynamicWriteOnly) != 0) {
            usage |= D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY;
            pool = D3DPOOL_DEFAULT;
        } else if ((b->creationFlags & kIndexBufferDynamic) != 0) {
            usage |= D3DUSAGE_DYNAMIC;
            pool = D3DPOOL_SYSTEMMEM;
        }
    }
    if (d.device->CreateIndexBuffer(bytes, usage, format, pool, &b->device[0], nullptr) != D3D_OK) {
        b->device[0] = nullptr;
        return 0;
    }
    b->device[1] = nullptr;
    if ((b->creationFlags & kIndexBufferSingle) != 0)
        return 1;
    if (d.device->CreateIndexBuffer(bytes, usage, format, pool, &b->device[1], nullptr) != D3D_OK) {
        b->device[1] = nullptr;
        Release(b->device[0]);
        return 0;
    }
    b->stateFlags |= kBufferDoubled;
    return 1;
}

// The vertex buffer's changed marks an operation acts on.
uint32_t ChosenMarks(const bdVertexBuffer* b, int both)
{
    if (both != 0 || (b->creationFlags & (kVertexBufferSingle | kVertexBufferBothMarks)) != 0)
        return kBufferChanged0 | kBufferChanged1;
    return OddFrame() ? kBufferChanged1 : kBufferChanged0;
}

// A run-time vertex buffer of `count` vertices of `stride` bytes, listed and registered; null
// when its device buffers cannot be made.
bdVertexBuffer* MakeVertexBuffer(const char* name, uint32_t count, uint32_t stride, uint32_t kind,
                                 bdVertexFormat* format, uint32_t flags, const AllocParams* params, int preset)
{
    bdVertexBuffer* b = NewRecord<bdVertexBuffer>(params);
    if (b == nullptr)
        return nullptr;
    b->count = count;
    b->stride = stride;
    b->creationFlags = flags | (preset != 0 ? kVertexBufferPresetSize : 0);
    b->stateFlags = kBufferChanged0 | kBufferChanged1;
    b->kind = kind;
    b->format = format;
    if (CreateVertexDevices(b) == 0) {
        bkFree(b, 1);
        return nullptr;
    }
    Register(b, name);
    return b;
}

} // namespace

int bdCreateVertexBuffer(const char* name, bdVertexBuffer** out, uint32_t count, int kind, uint32_t flags,
                         const AllocParams* params, int preset, uint32_t size)
{
    if (out != nullptr)
        *out = nullptr;
    if (bdDevice() == nullptr || out == nullptr)
        return 0;
    if (count < 1)
        count = 1;
    uint32_t stride = 0;
    bdVertexFormat* format = nullptr;
    if (kind == kVertexKindCurrent) {
        stride = size / count;
    } else {
        stride = uint32_t(bdGetVertexFormatStride(kind));
        format = bdGetVertexFormatForKind(kind);
    }
    if (stride == 0) {
        bkMessage("bdCreateVertexBuffer: kind %d has no vertex size\n", kind);
        return 0;
    }
    *out = MakeVertexBuffer(name, count, stride, uint32_t(kind), format, flags, params, preset);
    return *out != nullptr ? 1 : 0;
}

int bdCreateVertexBufferForFormat(const char* name, bdVertexBuffer** out, uint32_t count, bdVertexFormat* format,
                                  uint32_t flags, const AllocParams* params, int preset, uint32_t size)
{
    if (format == nullptr) {
        if (out != nullptr)
            *out = nullptr;
        return 0;
    }
    if (size == 0)
        size = count * uint32_t(bdGetVertexFormatSize(format));
    if (bdCreateVertexBuffer(name, out, count, int(format->kindCode), flags, params, preset, size) == 0)
        return 0;
    (*out)->format = format;
    (*out)->header.useCount = 1;
    return 1;
}

bdVertexBuffer* bdCreateVertexBufferForStream(const char* name, int stream, uint32_t count, bdVertexFormat* format,
                                              uint32_t flags, const AllocParams* params, int preset,
                                              uint32_t presetSize)
{
    if (count == 0 || format == nullptr || stream < 0 || uint32_t(stream) >= kMaxStreams ||
        format->strides[stream] == 0 || bdDevice() == nullptr)
        return nullptr;
    const uint32_t stride = format->strides[stream];
    const uint64_t copies = (flags & kVertexBufferSingle) != 0 ? 1 : 2;
    if (preset != 0 && uint64_t(presetSize) < uint64_t(count) * stride * copies)
        return nullptr;
    return MakeVertexBuffer(name, count, stride, kVertexKindCurrent, format, flags, params, preset);
}

int bdCreateIndexBuffer(const char* name, bdIndexBuffer** out, uint32_t count, uint32_t flags,
                        const AllocParams* params)
{
    if (out != nullptr)
        *out = nullptr;
    if (bdDevice() == nullptr || out == nullptr)
        return 0;
    bdIndexBuffer* b = NewRecord<bdIndexBuffer>(params);
    if (b == nullptr)
        return 0;
    b->count = count < 1 ? 1 : count;
    b->indexSize = (flags & kIndexBuffer32Bit) != 0 ? 4 : 2;
    b->creationFlags = flags;
    if (CreateIndexDevices(b) == 0) {
        bkFree(b, 1);
        return 0;
    }
    Register(b, name);
    *out = b;
    return 1;
}

bkResource* bdFixupVertexBufferResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kVertexRecordSize) {
        bkMessage("bdFixupVertexBufferResource: %08x has %u bytes, fewer than a record\n", nameHash, dataSize);
        return nullptr;
    }
    const uint32_t count = bkReadU32(bytes, kVertexRecordCount);
    const uint32_t stride = bkReadU32(bytes, kVertexRecordStride);
    const uint32_t flags = bkReadU32(bytes, kVertexRecordFlags);
    const uint32_t kind = bkReadU32(bytes, kVertexRecordKind);
    const uint32_t formatHash = bkReadU32(bytes, kVertexRecordFormatHash);
    const uint32_t offset = bkReadU32(bytes, kVertexRecordDataOffset);
    const uint64_t copyBytes = uint64_t(count) * stride;
    const uint64_t copies = (flags & kVertexBufferSingle) != 0 ? 1 : 2;
    // The record comes from a file: every count and offset is checked against the block first.
    if (count == 0 || stride == 0 || copyBytes > UINT32_MAX ||
        (kind != kVertexKindCurrent && kind >= uint32_t(kVertexKindCount)) ||
        (offset != 0 && (offset < kVertexRecordSize || uint64_t(offset) + copyBytes * copies > dataSize))) {
        bkMessage("bdFixupVertexBufferResource: %08x refused: counts or data outside the record\n", nameHash);
        return nullptr;
    }
    if (bdDevice() == nullptr) {
        bkMessage("bdFixupVertexBufferResource: %08x: no device\n", nameHash);
        return nullptr;
    }
    bdVertexBuffer* b = NewRecord<bdVertexBuffer>(nullptr);
    if (b == nullptr)
        return nullptr;
    b->header.typeIndex = kResourceVTXB;
    b->header.nameHash = nameHash;
    b->count = count;
    b->stride = stride;
    b->creationFlags = flags;
    b->kind = kind;
    b->formatHash = formatHash;
    // The stored state may not claim a device copy or a lock that this process never made.
    b->stateFlags = (bkReadU32(bytes, kVertexRecordState) & ~(kBufferDoubled | kBufferCopy1Locked)) | kBufferChanged0 |
                    kBufferChanged1;
    // Without a format of its own a buffer of a built-in kind draws with the kind's format, as a
    // buffer made at run time does; otherwise its draws would keep whatever declaration was set.
    if (formatHash != 0)
        b->format = reinterpret_cast<bdVertexFormat*>(bkFindResource(formatHash, kResourceVTXD, bkGetLanguage()));
    else if (kind != kVertexKindCurrent)
        b->format = bdGetVertexFormatForKind(int(kind));
    if (CreateVertexDevices(b) == 0) {
        bkMessage("bdFixupVertexBufferResource: %08x: the device buffers were not made\n", nameHash);
        bkFree(b, 1);
        return nullptr;
    }
    if (offset != 0 && !UploadStored(b, bytes + offset, copyBytes))
        return nullptr;
    Append(b);
    return &b->header;
}

bkResource* bdFixupIndexBufferResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || dataSize < kIndexRecordSize) {
        bkMessage("bdFixupIndexBufferResource: %08x has %u bytes, fewer than a record\n", nameHash, dataSize);
        return nullptr;
    }
    const uint32_t count = bkReadU32(bytes, kIndexRecordCount);
    const uint32_t flags = bkReadU32(bytes, kIndexRecordFlags);
    const uint32_t offset = bkReadU32(bytes, kIndexRecordDataOffset);
    const uint32_t indexSize = (flags & kIndexBuffer32Bit) != 0 ? 4 : 2;
    const uint64_t copyBytes = uint64_t(count) * indexSize;
    const uint64_t copies = (flags & kIndexBufferSingle) != 0 ? 1 : 2;
    if (count == 0 || copyBytes > UINT32_MAX ||
        (offset != 0 && (offset < kIndexRecordSize || uint64_t(offset) + copyBytes * copies > dataSize))) {
        bkMessage("bdFixupIndexBufferResource: %08x refused: counts or data outside the record\n", nameHash);
        return nullptr;
    }
    if (bdDevice() == nullptr) {
        bkMessage("bdFixupIndexBufferResource: %08x: no device\n", nameHash);
        return nullptr;
    }
    bdIndexBuffer* b = NewRecord<bdIndexBuffer>(nullptr);
    if (b == nullptr)
        return nullptr;
    b->header.typeIndex = kResourceIDXB;
    b->header.nameHash = nameHash;
    b->count = count;
    b->indexSize = indexSize;
    b->creationFlags = flags;
    b->stateFlags = bkReadU32(bytes, kIndexRecordState) & ~(kBufferDoubled | kBufferCopy1Locked);
    if (CreateIndexDevices(b) == 0) {
        bkMessage("bdFixupIndexBufferResource: %08x: the device buffers were not made\n", nameHash);
        bkFree(b, 1);
        return nullptr;
    }
    if (offset != 0 && !UploadStored(b, bytes + offset, copyBytes))
        return nullptr;
    Append(b);
    return &b->header;
}

int bdReleaseVertexBufferResource(bkResource* resource)
{
    return resource != nullptr ? ReleaseBuffer<bdVertexBuffer>(resource) : 1;
}

int bdReleaseIndexBufferResource(bkResource* resource)
{
    return resource != nullptr ? ReleaseBuffer<bdIndexBuffer>(resource) : 0;
}

void bdSuspendVertexBuffers()
{
    SuspendAll<bdVertexBuffer>();
    g_currentVertex = nullptr;
    g_vertexUnknown = true;
}

void bdSuspendIndexBuffers()
{
    SuspendAll<bdIndexBuffer>();
    g_currentIndex = nullptr;
    g_indexUnknown = true;
}

void bdResumeVertexBuffers()
{
    ResumeAll<bdVertexBuffer>();
}

void bdResumeIndexBuffers()
{
    ResumeAll<bdIndexBuffer>();
}

int bdVertexBufferFrameCopy(const bdVertexBuffer* buffer)
{
    return OddFrame() && buffer->device[1] != nullptr ? 1 : 0;
}

int bdIndexBufferFrameCopy(const bdIndexBuffer* buffer)
{
    return OddFrame() && buffer->device[1] != nullptr ? 1 : 0;
}

void* bdVertexBufferLock(bdVertexBuffer* buffer, uint32_t flags)
{
    return LockForFrame(buffer, flags);
}

void* bdVertexBufferLockWrap(bdVertexBuffer* buffer, uint32_t flags)
{
    return bdVertexBufferLock(buffer, flags);
}

void bdVertexBufferUnlock(bdVertexBuffer* buffer)
{
    UnlockLocked(buffer);
}

void* bdIndexBufferLock(bdIndexBuffer* buffer, uint32_t flags)
{
    return LockForFrame(buffer, flags);
}

void bdIndexBufferUnlock(bdIndexBuffer* buffer)
{
    UnlockLocked(buffer);
}

uint32_t bdFillVertexBuffer(bdVertexBuffer* buffer, const void* data, uint32_t size)
{
    return Fill(buffer, data, size);
}

uint32_t bdFillIndexBuffer(bdIndexBuffer* buffer, const void* data, uint32_t size)
{
    return Fill(buffer, data, size);
}

void bdMarkVertexBufferDirty(bdVertexBuffer* buffer, int both)
{
    if (buffer != nullptr)
        buffer->stateFlags |= ChosenMarks(buffer, both);
}

int bdIsVertexBufferDirty(const bdVertexBuffer* buffer, int both)
{
    return buffer != nullptr && (buffer->stateFlags & ChosenMarks(buffer, both)) != 0 ? 1 : 0;
}

void bdClearVertexBufferDirty(bdVertexBuffer* buffer, int both)
{
    if (buffer != nullptr)
        buffer->stateFlags &= ~ChosenMarks(buffer, both);
}

uint32_t bdGetVertexBufferCount(const bdVertexBuffer* buffer)
{
    return buffer != nullptr ? buffer->count : 0;
}

void bdSetVertexBuffer(bdVertexBuffer* buffer)
{
    IDirect3DVertexBuffer9* copy = buffer != nullptr ? buffer->device[bdVertexBufferFrameCopy(buffer)] : nullptr;
    if (buffer == g_currentVertex && copy == g_currentVertexCopy && !g_vertexUnknown)
        return;
    IDirect3DDevice9* device = bdDevice();
    if (device != nullptr)
        device->SetStreamSource(0, copy, 0, buffer != nullptr ? buffer->stride : 0);
    if (buffer != nullptr && buffer->format != nullptr)
        bdSetVertexFormat(buffer->format, 0);
    g_currentVertex = buffer;
    g_currentVertexCopy = copy;
    g_vertexUnknown = false;
}

void bdSetIndexBuffer(bdIndexBuffer* buffer)
{
    IDirect3DIndexBuffer9* copy = buffer != nullptr ? buffer->device[bdIndexBufferFrameCopy(buffer)] : nullptr;
    if (buffer == g_currentIndex && copy == g_currentIndexCopy && !g_indexUnknown)
        return;
    if (IDirect3DDevice9* device = bdDevice())
        device->SetIndices(copy);
    g_currentIndex = buffer;
    g_currentIndexCopy = copy;
    g_indexUnknown = false;
}

bdVertexBuffer* bdGetCurrentVertexBuffer()
{
    return g_currentVertex;
}

bdIndexBuffer* bdGetCurrentIndexBuffer()
{
    return g_currentIndex;
}

void bdSetStreamSource(int stream, bdVertexBuffer* buffer, uint32_t offset, uint32_t stride)
{
    if (stream < 0 || uint32_t(stream) >= kMaxStreams)
        return;
    if (IDirect3DDevice9* device = bdDevice())
        device->SetStreamSource(UINT(stream), buffer != nullptr ? buffer->device[bdVertexBufferFrameCopy(buffer)] : nullptr,
                                offset, stride);
    if (stream == 0) {
        g_currentVertex = buffer;
        g_currentVertexCopy = buffer != nullptr ? buffer->device[bdVertexBufferFrameCopy(buffer)] : nullptr;
        g_vertexUnknown = false;
    }
}

void bdForgetCurrentBuffers()
{
    g_currentVertex = nullptr;
    g_currentIndex = nullptr;
    g_currentVertexCopy = nullptr;
    g_currentIndexCopy = nullptr;
    g_vertexUnknown = true;
    g_indexUnknown = true;
}
