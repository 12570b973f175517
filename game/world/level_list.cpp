#include "game/world/level_list.h"

#include "engine/designer/entity_class.h"
#include "platform/kernel/log/messages.h"

#include <cstring>

void LevelList::SetRows(const CQEntityClassList* table)
{
    table_ = table;
}

int32_t LevelList::Count() const
{
    if (table_ == nullptr || table_->instances == nullptr)
        return 0;
    return table_->count > uint32_t(kMaxLevelRows) ? kMaxLevelRows : int32_t(table_->count);
}

const uint8_t* LevelList::Row(int32_t index) const
{
    return RowFor(index, "LevelList::Row");
}

const uint8_t* LevelList::RowFor(int32_t index, const char* caller) const
{
    if (index < 0 || index >= kMaxLevelRows) {
        bkMessage("%s: level %d is outside the %d level records\n", caller, index, kMaxLevelRows);
        return nullptr;
    }
    if (index >= Count()) {
        bkMessage("%s: level %d is past the %d levels of the table\n", caller, index, Count());
        return nullptr;
    }
    CQEntityClass* row = table_->instances[index];
    return row != nullptr ? row->Attributes() : nullptr;
}

uint32_t LevelList::Word(int32_t index, uint32_t offset, const char* caller) const
{
    const uint8_t* row = RowFor(index, caller);
    uint32_t value = 0;
    if (row != nullptr)
        std::memcpy(&value, row + offset, sizeof value);
    return value;
}

int32_t LevelList::BoardIndex(int32_t index) const
{
    return int32_t(Word(index, kLevelBoardIndexOffset, "LevelList::BoardIndex"));
}

size_t LevelList::WorldName(int32_t index, char* out, size_t size) const
{
    if (out == nullptr || size == 0)
        return 0;
    out[0] = 0;
    const uint8_t* row = RowFor(index, "LevelList::WorldName");
    if (row == nullptr)
        return 0;
    // The field holds 32 characters and need not be terminated inside them.
    const char* name = reinterpret_cast<const char*>(row + kLevelWorldNameOffset);
    size_t length = 0;
    while (length < kLevelWorldNameLength && length + 1 < size && name[length] != 0)
        ++length;
    std::memcpy(out, name, length);
    out[length] = 0;
    return length;
}

bool LevelList::InSequence(int32_t index) const
{
    const uint8_t* row = RowFor(index, "LevelList::InSequence");
    return row != nullptr && row[kLevelSequenceFlagOffset] != 0;
}

uint32_t LevelList::DiamondScore(int32_t index) const
{
    return Word(index, kLevelDiamondScoreOffset, "LevelList::DiamondScore");
}

uint32_t LevelList::GoldScore(int32_t index) const
{
    return Word(index, kLevelGoldScoreOffset, "LevelList::GoldScore");
}

uint32_t LevelList::SilverScore(int32_t index) const
{
    return Word(index, kLevelSilverScoreOffset, "LevelList::SilverScore");
}

int32_t LevelList::WorldNumber(int32_t index) const
{
    if (RowFor(index, "LevelList::WorldNumber") == nullptr)
        return -1;
    return int32_t(Word(index, kLevelWorldNumberOffset, "LevelList::WorldNumber"));
}

int32_t LevelList::ModeInfoIndex(int32_t index) const
{
    const uint8_t* row = RowFor(index, "LevelList::ModeInfoIndex");
    if (row == nullptr || row[kLevelNoModeInfoOffset] != 0)
        return kLevelNoModeInfo;
    const int32_t info = int32_t(Word(index, kLevelModeInfoOffset, "LevelList::ModeInfoIndex"));
    if (info < 0 || info > kLevelNoModeInfo) {
        bkMessage("LevelList::ModeInfoIndex: level %d names information %d, outside 0-%d\n", int(index), int(info),
                  int(kLevelNoModeInfo));
        return kLevelNoModeInfo;
    }
    return info;
}

int32_t LevelList::CharacterCell(int32_t index) const
{
    const int32_t cell = int32_t(Word(index, kLevelCharacterCellOffset, "LevelList::CharacterCell"));
    if (cell < 0 || cell > kMaxCharacterCell) {
        bkMessage("LevelList::CharacterCell: level %d names cell %d, outside 0-%d\n", int(index), int(cell),
                  int(kMaxCharacterCell));
        return 0;
    }
    return cell;
}

uint32_t LevelList::PictureHash(int32_t index) const
{
    return Word(index, kLevelPictureOffset, "LevelList::PictureHash");
}

uint32_t LevelList::TitleTable(int32_t index) const
{
    return Word(index, kLevelFirstTitleOffset, "LevelList::TitleTable");
}

uint32_t LevelList::FirstTitleId(int32_t index) const
{
    return Word(index, kLevelFirstTitleOffset + 4, "LevelList::FirstTitleId");
}

uint32_t LevelList::SecondTitleId(int32_t index) const
{
    return Word(index, kLevelSecondTitleOffset + 4, "LevelList::SecondTitleId");
}

LevelList& GameLevelList()
{
    static LevelList list;
    return list;
}
