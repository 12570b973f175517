#pragma once
// The game's table of solo worlds: the rows of the world selection page's world table, each a
// `WorldLevelDescription` designer record of 36 bytes of fields, read at their offsets by row.

#include <cstdint>

class CQEntityClassList;

constexpr uint32_t kWorldNumberOffset = 0;
constexpr uint32_t kWorldPictureOffset = 4;       // Asset: its name hash first
constexpr uint32_t kWorldNameOffset = 16;         // AssetAttribute: table, string id
constexpr uint32_t kWorldHelmetsNeededOffset = 24;
constexpr uint32_t kWorldLockedTextOffset = 28;   // AssetAttribute: table, string id
constexpr uint32_t kWorldDescriptionSize = 36;

class WorldTable {
public:
    // The table the world selection page holds (null: no worlds), read in place.
    void SetRows(const CQEntityClassList* table) { table_ = table; }
    const CQEntityClassList* Rows() const { return table_; }
    int32_t Count() const;
    // The row's fields, or null (with a message) for a row that cannot be read.
    const uint8_t* Row(int32_t row) const;

    // -1 for a row that cannot be read.
    int32_t WorldNumber(int32_t row) const;
    // Each 0 for a row that cannot be read.
    int32_t HelmetsNeeded(int32_t row) const;
    uint32_t PictureHash(int32_t row) const;
    uint32_t NameTable(int32_t row) const;
    uint32_t NameId(int32_t row) const;
    uint32_t LockedTextTable(int32_t row) const;
    uint32_t LockedTextId(int32_t row) const;

private:
    uint32_t Word(int32_t row, uint32_t offset, const char* caller) const;
    const uint8_t* RowFor(int32_t row, const char* caller) const;

    const CQEntityClassList* table_ = nullptr;
};

// The game's one world table.
WorldTable& GameWorldTable();
