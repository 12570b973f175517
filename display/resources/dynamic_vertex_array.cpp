#include "display/resources/dynamic_vertex_array.h"

#include "display/resources/buffers.h"
#include "display/vertex/vertex_format.h"
#include "platform/kernel/memory/memory.h"

namespace {

constexpr uint32_t kBatchAlignment = 64;
constexpr uint32_t kMemoryAlignment = 4;

} // namespace

int DynamicVertexArray::Init(int kind, uint32_t capacity)
{
    Release();
    kind_ = uint32_t(kind);
    capacity_ = capacity;
    position_ = 0;
    const int stride = bdGetVertexFormatStride(kind);
    stride_ = stride > 0 ? uint32_t(stride) : 0;
    if (capacity_ == 0 || stride_ == 0)
        return 1;
    AllocParams params = MemoryCategoryTable[kMemCategoryRenderGeometry];
    memory_ = static_cast<uint8_t*>(
        bkAlloc(size_t(capacity_) * stride_, &params, kAllocKindRaw, kMemoryAlignment, __FILE__, __LINE__));
    if (memory_ == nullptr) {
        capacity_ = 0;
        return 0;
    }
    return 1;
}

void DynamicVertexArray::Release()
{
    if (capacity_ == 0 && memory_ == nullptr)
        return;
    capacity_ = 0;
    position_ = 0;
    bkFree(memory_, 1);
    memory_ = nullptr;
}

void DynamicVertexArray::Clear()
{
    capacity_ = 0;
    position_ = 0;
    kind_ = 0;
    stride_ = 0;
    highWater_ = 0;
    spare_ = 0;
}

void* DynamicVertexArray::GetSpace(uint32_t* freeCount, uint32_t wanted)
{
    // The position never passes the capacity, so the room is never negative.
    const uint32_t room = position_ < capacity_ ? capacity_ - position_ : 0;
    if (wanted < 1)
        wanted = 1;
    if (room >= wanted && memory_ != nullptr) {
        if (freeCount != nullptr)
            *freeCount = room;
        return memory_ + size_t(position_) * stride_;
    }
    if (freeCount != nullptr)
        *freeCount = 0;
    return nullptr;
}

void DynamicVertexArray::Draw(uint32_t count, int type)
{
    if (count == 0 || memory_ == nullptr)
        return;
    if (position_ >= capacity_)
        return;
    if (count > capacity_ - position_)
        count = capacity_ - position_;  // what lies past the end was never handed out
    bdDrawPrimitive(type, memory_ + size_t(position_) * stride_, int(count), int(kind_));
    position_ += count;
    while (position_ < capacity_ && (uint64_t(position_) * stride_) % kBatchAlignment != 0)
        ++position_;
    if (position_ > highWater_)
        highWater_ = position_;
}
