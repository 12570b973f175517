#include "engine/behaviours/cell_array_behaviour.h"

#include "engine/behaviours/element_data.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/world_mode.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cstdint>
#include <cstring>

namespace {

// Every cell's data holds at least its nine flag values, each at least one byte.
constexpr int64_t kLeastBytesPerCell = CQBehaviourCellArray::kCellFlagCount;

} // namespace

CQBehaviourCellArray::CQBehaviourCellArray(CQWorldNode* owner) : CQBehaviour(owner, kBehaviourKindCellArray) {}

CQBehaviourCellArray::~CQBehaviourCellArray()
{
    FreeCells();
}

uint32_t CQBehaviourCellArray::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourCellArray::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

int64_t CQBehaviourCellArray::CellCountOf(int32_t minX, int32_t maxX, int32_t minY, int32_t maxY)
{
    const int64_t columns = int64_t(maxX) - int64_t(minX) + 1;
    const int64_t rows = int64_t(maxY) - int64_t(minY) + 1;
    // Two inverted sides would multiply to a positive count.
    if (columns <= 0 || rows <= 0)
        return 0;
    return columns * rows;
}

bool CQBehaviourCellArray::AllocateCells()
{
    if (cellCount <= 0)
        return true;
    const size_t size = size_t(cellCount) * sizeof(CellArrayCell);
    cells = static_cast<CellArrayCell*>(
        bkAlloc(size, &MemoryCategoryTable[kMemCategoryDefault], kAllocKindRaw, 0, nullptr, 0));
    if (cells == nullptr) {
        cellCount = 0;
        return false;
    }
    std::memset(static_cast<void*>(cells), 0, size);
    return true;
}

void CQBehaviourCellArray::FreeCells()
{
    if (cells == nullptr)
        return;
    // A stream cut short can leave later cells without the instance the first one has.
    for (int32_t i = 0; i < cellCount; ++i) {
        if (cells[i].instance != nullptr)
            cells[i].instance->Release();
        cells[i].instance = nullptr;
    }
    bkFree(cells, 1);
    cells = nullptr;
}

void CQBehaviourCellArray::ReadData(CQMode_World* world)
{
    CQDataReader& reader = world->reader;
    FreeCells();
    floatParam0 = reader.ReadFloat();
    floatParam1 = reader.ReadFloat();
    minX = reader.ReadInt();
    maxX = reader.ReadInt();
    minY = reader.ReadInt();
    maxY = reader.ReadInt();
    const int64_t wanted = CellCountOf(minX, maxX, minY, maxY);
    cellCount = 0;
    ElementClass cellClass = ReadElementClass(world);
    if (reader.status == kWorldLoadStopped) {
        ReleaseElementClass(&cellClass);
        return;
    }
    if (wanted > int64_t(reader.end - reader.cursor) / kLeastBytesPerCell) {
        bkMessage("CQBehaviourCellArray::ReadData: %lld cells in %lld bytes; reading stops\n", (long long)wanted,
                  (long long)(reader.end - reader.cursor));
        reader.status = kWorldLoadStopped;
        ReleaseElementClass(&cellClass);
        return;
    }
    cellCount = int32_t(wanted);
    if (!AllocateCells()) {
        bkMessage("CQBehaviourCellArray::ReadData: no memory for %lld cells; reading stops\n", (long long)wanted);
        reader.status = kWorldLoadStopped;
        ReleaseElementClass(&cellClass);
        return;
    }
    for (int32_t i = 0; i < cellCount && !reader.RanOut(); ++i) {
        CellArrayCell& cell = cells[i];
        // Only bit 0 of each integer counts: 2 leaves its flag clear.
        for (int bit = 1; bit <= kCellFlagCount; ++bit)
            cell.flags |= uint32_t(reader.ReadInt() & 1) << bit;
        cell.instance = ReadElementInstance(world, cellClass);
    }
    ReleaseElementClass(&cellClass);
}

int CQBehaviourCellArray::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (cells == nullptr || cellCount <= 0 || cells[0].instance == nullptr)
        return result;
    for (int32_t i = 0; i < cellCount; ++i) {
        if (cells[i].instance != nullptr)
            cells[i].instance->ResolveReferences(world, node, uint32_t(stage));
    }
    return result;
}

void CQBehaviourCellArray::CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* targetNode,
                                  const AllocParams* params)
{
    CQBehaviour::CopyTo(target, sector, targetNode, params);
    if (target == nullptr || !target->IsA(GetTypeId()))
        return;
    auto* copy = static_cast<CQBehaviourCellArray*>(target);
    copy->FreeCells();
    copy->minX = minX;
    copy->maxX = maxX;
    copy->minY = minY;
    copy->maxY = maxY;
    copy->floatParam0 = floatParam0;
    copy->floatParam1 = floatParam1;
    copy->cellCount = cells != nullptr ? cellCount : 0;
    if (!copy->AllocateCells()) {
        bkMessage("CQBehaviourCellArray::CopyTo: no memory for %d cells\n", cellCount);
        return;
    }
    for (int32_t i = 0; i < copy->cellCount; ++i) {
        copy->cells[i] = cells[i];
        if (cells[i].instance != nullptr)
            cells[i].instance->AddRef();
    }
}

void CQBehaviourCellArray::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record == nullptr)
        return;
    const auto* tail = static_cast<const CellArrayCreationRecord*>(record);
    FreeCells();
    minX = tail->minX;
    maxX = tail->maxX;
    minY = tail->minY;
    maxY = tail->maxY;
    floatParam0 = tail->floatParam0;
    floatParam1 = tail->floatParam1;
    const int64_t wanted = CellCountOf(minX, maxX, minY, maxY);
    if (wanted > INT32_MAX) {
        bkMessage("CQBehaviourCellArray::ReadEntityData: %lld cells are too many\n", (long long)wanted);
        cellCount = 0;
        return;
    }
    cellCount = int32_t(wanted);
    if (!AllocateCells())
        bkMessage("CQBehaviourCellArray::ReadEntityData: no memory for %lld cells\n", (long long)wanted);
}
