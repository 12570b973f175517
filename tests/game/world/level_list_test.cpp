// The game's level list over the rows of a level table: the values a level row keeps at its
// fixed offsets, and the rows that cannot be read.

#include "game/world/level_list.h"

#include "engine/designer/entity_class.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using test_support::MessageCapture;

// A level table as the designer data holds it: rows of 96 bytes of fields.
class LevelTable {
public:
    LevelTable()
    {
        descriptor_.factory = &CreateEntityClassOf<CQEntityClass>;
        descriptor_.size = kLevelDescriptionSize;
        descriptor_.alignment = 4;
        descriptor_.className = "LevelDescription";
    }
    ~LevelTable()
    {
        for (CQEntityClass* row : rows_)
            row->Release();
    }
    LevelTable(const LevelTable&) = delete;
    LevelTable& operator=(const LevelTable&) = delete;

    uint8_t* Add(int32_t board, const char* world, bool inSequence, uint32_t t1, uint32_t t2)
    {
        CQEntityClass* row = CreateEntityClassInstance(&descriptor_, nullptr, 1, nullptr);
        rows_.push_back(row);
        uint8_t* fields = row->Attributes();
        std::memcpy(fields + 20, &board, 4);
        std::strncpy(reinterpret_cast<char*>(fields + 32), world, 32);
        fields[64] = inSequence ? 1 : 0;
        std::memcpy(fields + 68, &t1, 4);
        std::memcpy(fields + 72, &t2, 4);
        list_.instances = rows_.data();
        list_.count = uint32_t(rows_.size());
        return fields;
    }
    const CQEntityClassList* List() const { return &list_; }
    // Claims more rows than it holds, so that only the list's checks keep a reader out.
    void ClaimCount(uint32_t count) { list_.count = count; }

private:
    TypeDescriptor descriptor_{};
    std::vector<CQEntityClass*> rows_;
    CQEntityClassList list_;
};

class LevelListTest : public testing::Test {
protected:
    LevelListTest() { test_support::EnsureMemorySystem(); }
    ~LevelListTest() override
    {
        table_.ClaimCount(0);
    }
    LevelTable table_;
    LevelList list_;
};

TEST_F(LevelListTest, ReadsEachRowsBoardWorldSequenceAndThresholds)
{
    table_.Add(7, "w_Forest1", true, 50000, 30000);
    table_.Add(9, "w_Forest2", false, 80000, 60000);
    list_.SetRows(table_.List());
    ASSERT_EQ(list_.Count(), 2);
    EXPECT_EQ(list_.BoardIndex(0), 7);
    EXPECT_EQ(list_.BoardIndex(1), 9);
    char name[64];
    EXPECT_EQ(list_.WorldName(1, name, sizeof name), 9u);
    EXPECT_STREQ(name, "w_Forest2");
    EXPECT_TRUE(list_.InSequence(0));
    EXPECT_FALSE(list_.InSequence(1));
    EXPECT_TRUE(list_.CountsForMedals(0)) << "the medal flag is the sequence flag";
    EXPECT_FALSE(list_.CountsForMedals(1));
    EXPECT_EQ(list_.DiamondScore(1), 80000u);
    EXPECT_EQ(list_.GoldScore(1), 60000u);
}

// The world name field holds 32 characters and need not be terminated inside them; a small
// buffer takes a cut, terminated name.
TEST_F(LevelListTest, WorldNameIsBoundedByTheFieldAndTheBuffer)
{
    uint8_t* fields = table_.Add(0, "", true, 1, 1);
    std::memset(fields + 32, 'z', 32);  // no terminator in the field
    fields[64] = 0x5a;                   // what follows the field must not be read as a name
    list_.SetRows(table_.List());
    char name[64];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(list_.WorldName(0, name, sizeof name), 32u);
    EXPECT_EQ(std::string(name), std::string(32, 'z'));
    char small[5];
    EXPECT_EQ(list_.WorldName(0, small, sizeof small), 4u);
    EXPECT_STREQ(small, "zzzz");
}

// Rows past the table and rows above 127 read as nothing, with one message each; a table
// longer than the 128 level records shows 128.
TEST_F(LevelListTest, RowsOutsideTheTableOrAbove127AreRefused)
{
    table_.Add(3, "w_Only", true, 10, 5);
    list_.SetRows(table_.List());
    MessageCapture messages;
    EXPECT_EQ(list_.Row(1), nullptr);
    EXPECT_EQ(list_.Row(-1), nullptr);
    EXPECT_EQ(list_.Row(128), nullptr);
    EXPECT_EQ(list_.BoardIndex(128), 0);
    char name[8] = "keep";
    EXPECT_EQ(list_.WorldName(200, name, sizeof name), 0u);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(messages.CountStartingWith("LevelList::Row:"), 3);
    EXPECT_EQ(messages.CountStartingWith("LevelList::BoardIndex:"), 1);
    EXPECT_EQ(messages.CountStartingWith("LevelList::WorldName:"), 1);

    // A claimed count above 128 is cut to the records; row 128 is never reached.
    table_.ClaimCount(1000);
    EXPECT_EQ(list_.Count(), 128);
    EXPECT_EQ(list_.Row(128), nullptr);
    table_.ClaimCount(1);
}

TEST_F(LevelListTest, NoTableHasNoLevels)
{
    EXPECT_EQ(list_.Count(), 0);
    MessageCapture messages;
    EXPECT_EQ(list_.DiamondScore(0), 0u);
    EXPECT_FALSE(list_.InSequence(0));
    EXPECT_EQ(messages.Messages().size(), 2u);
}

} // namespace
