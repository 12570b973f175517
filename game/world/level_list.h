#pragma once
// The game's list of solo levels: the rows of the world selection page's level table, each a
// `LevelDescription` designer record, read by master index (the row's place in the table).

#include <cstddef>
#include <cstdint>

class CQEntityClassList;

// The save data keeps 128 level records: a row past them has no place to keep its progress.
constexpr int32_t kMaxLevelRows = 128;

// Where a `LevelDescription` keeps the values the game reads, in its 96 bytes of fields.
constexpr uint32_t kLevelBoardIndexOffset = 20;
constexpr uint32_t kLevelWorldNameOffset = 32;
constexpr uint32_t kLevelWorldNameLength = 32;
constexpr uint32_t kLevelSequenceFlagOffset = 64;
constexpr uint32_t kLevelDiamondScoreOffset = 68;  // T1
constexpr uint32_t kLevelGoldScoreOffset = 72;     // T2
constexpr uint32_t kLevelSilverScoreOffset = 76;   // T3
constexpr uint32_t kLevelPictureOffset = 0;        // Asset: its name hash first
constexpr uint32_t kLevelFirstTitleOffset = 12;    // AssetAttribute: table, string id
constexpr uint32_t kLevelSecondTitleOffset = 24;   // AssetAttribute: its string id (same table)
constexpr uint32_t kLevelWorldNumberOffset = 80;
constexpr uint32_t kLevelNoModeInfoOffset = 84;
constexpr uint32_t kLevelModeInfoOffset = 88;
constexpr uint32_t kLevelCharacterCellOffset = 92;
constexpr uint32_t kLevelDescriptionSize = 96;

// The world numbers, game-mode information indexes and character cells the save data keeps.
constexpr int32_t kMaxWorldNumber = 8;
constexpr int32_t kLevelNoModeInfo = 16;
constexpr int32_t kMaxCharacterCell = 15;

class LevelList {
public:
    // The table the world selection page holds (null: no levels). The list reads the rows in
    // place; the page clears it before its table goes.
    void SetRows(const CQEntityClassList* table);
    const CQEntityClassList* Rows() const { return table_; }

    // The rows that can be read: the table's, at most 128.
    int32_t Count() const;
    // The row's fields, or null (with a message) for an index outside the rows or above 127.
    const uint8_t* Row(int32_t index) const;

    // Each answers 0 / false for a row that cannot be read.
    int32_t BoardIndex(int32_t index) const;
    // The world to load, terminated, cut to the buffer; the characters written.
    size_t WorldName(int32_t index, char* out, size_t size) const;
    // In the level sequence: unlocked by an earlier level and reached by the next-level step.
    bool InSequence(int32_t index) const;
    // Whether the level counts for the medal achievements: the sequence flag.
    bool CountsForMedals(int32_t index) const { return InSequence(index); }
    uint32_t DiamondScore(int32_t index) const;
    uint32_t GoldScore(int32_t index) const;
    uint32_t SilverScore(int32_t index) const;
    // The world the level belongs to, as the designer gave it; -1 for a row that cannot be read.
    int32_t WorldNumber(int32_t index) const;
    // The game-mode information shown while the level loads: 16 (none) with the no-information
    // flag, and 16 with a message for an index above 16.
    int32_t ModeInfoIndex(int32_t index) const;
    // The character cell completing the level unlocks (0 none); 0 with a message above 15.
    int32_t CharacterCell(int32_t index) const;
    // The picture's name hash, and the title strings: {table, first id} and the second id.
    uint32_t PictureHash(int32_t index) const;
    uint32_t TitleTable(int32_t index) const;
    uint32_t FirstTitleId(int32_t index) const;
    uint32_t SecondTitleId(int32_t index) const;

private:
    uint32_t Word(int32_t index, uint32_t offset, const char* caller) const;
    const uint8_t* RowFor(int32_t index, const char* caller) const;

    const CQEntityClassList* table_ = nullptr;
};

// The game's one level list.
LevelList& GameLevelList();
