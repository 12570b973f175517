#include "game/world/world_table.h"

#include "engine/designer/entity_class.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

int32_t WorldTable::Count() const
{
    if (table_ == nullptr || table_->instances == nullptr)
        return 0;
    return table_->count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(table_->count);
}

const uint8_t* WorldTable::Row(int32_t row) const
{
    return RowFor(row, "WorldTable::Row");
}

const uint8_t* WorldTable::RowFor(int32_t row, const char* caller) const
{
    if (row < 0 || row >= Count()) {
        bkMessage("%s: world row %d is outside the %d rows of the table\n", caller, int(row), int(Count()));
        return nullptr;
    }
    CQEntityClass* record = table_->instances[row];
    return record != nullptr ? record->Attributes() : nullptr;
}

uint32_t WorldTable::Word(int32_t row, uint32_t offset, const char* caller) const
{
    const uint8_t* fields = RowFor(row, caller);
    uint32_t value = 0;
    if (fields != nullptr)
        std::memcpy(&value, fields + offset, sizeof value);
    return value;
}

int32_t WorldTable::WorldNumber(int32_t row) const
{
    if (RowFor(row, "WorldTable::WorldNumber") == nullptr)
        return -1;
    return int32_t(Word(row, kWorldNumberOffset, "WorldTable::WorldNumber"));
}

int32_t WorldTable::HelmetsNeeded(int32_t row) const
{
    return int32_t(Word(row, kWorldHelmetsNeededOffset, "WorldTable::HelmetsNeeded"));
}

uint32_t WorldTable::PictureHash(int32_t row) const
{
    return Word(row, kWorldPictureOffset, "WorldTable::PictureHash");
}

uint32_t WorldTable::NameTable(int32_t row) const
{
    return Word(row, kWorldNameOffset, "WorldTable::NameTable");
}

uint32_t WorldTable::NameId(int32_t row) const
{
    return Word(row, kWorldNameOffset + 4, "WorldTable::NameId");
}

uint32_t WorldTable::LockedTextTable(int32_t row) const
{
    return Word(row, kWorldLockedTextOffset, "WorldTable::LockedTextTable");
}

uint32_t WorldTable::LockedTextId(int32_t row) const
{
    return Word(row, kWorldLockedTextOffset + 4, "WorldTable::LockedTextId");
}

WorldTable& GameWorldTable()
{
    static WorldTable table;
    return table;
}
