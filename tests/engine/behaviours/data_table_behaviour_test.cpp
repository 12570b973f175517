// The data-table behaviour: rows of entity-class instances read from designer data (a row
// the store cannot make is null and counted missing), resolved, activated and deactivated
// with the node, and shared with a copy that outlives its source.

#include "engine/behaviours/data_table_behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/behaviours/data_behaviours.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/instance_store.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourLog;
using test_support::DesignerDataWriter;
using test_support::LoggingEntity;
using test_support::NamedInstanceStore;
using test_support::OwnBehaviourTable;
using test_support::TestWorld;
using test_support::kModeNew;
using test_support::kSentinel;

constexpr uint32_t kRowType = 0x0e0e0e01;

int LogCount(const std::string& line)
{
    const std::vector<std::string>& log = BehaviourLog();
    return int(std::count(log.begin(), log.end(), line));
}

class DataTableTest : public testing::TestWithParam<bool> {
protected:
    DataTableTest()
    {
        RegisterDataBehaviours();
        world_.referenceData = &store_;
        for (const char* name : {"rowa", "rowb", "rowc"})
            store_.Add(name, [] { return LoggingEntity::Make(kRowType); });
    }
    ~DataTableTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        world_.referenceData = nullptr;
    }

    CQBehaviourDataTable* Table(const std::vector<const char*>& rows)
    {
        DesignerDataWriter data(GetParam());
        data.Int(int32_t(rows.size()));
        // Each record carries two values the rows' class has no table for: they are skipped.
        for (const char* row : rows)
            data.EntityInstance(row, kModeNew, 0, 0, 2).Int(7).Float(0.5f);
        data.Int(kSentinel);
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        CQBehaviourDataTable* table = Attach(NewNode());
        table->ReadData(&world_);
        return table;
    }
    CQWorldNode* NewNode()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        nodes_.push_back(node);
        return node;
    }
    CQBehaviourDataTable* Attach(CQWorldNode* node)
    {
        auto* table = static_cast<CQBehaviourDataTable*>(
            CQBehaviour::Create(CQBehaviourDataTable::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(table, nullptr);
        if (table != nullptr)
            node->AddBehaviour(table);
        return table;
    }

    OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    NamedInstanceStore store_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

TEST_P(DataTableTest, RowsAreReadInOrderWithAMissingRowLeftNull)
{
    CQBehaviourDataTable* table = Table({"rowa", "nobody", "rowc"});
    EXPECT_EQ(world_.reader.status, 0);
    EXPECT_EQ(world_.reader.ReadInt(), kSentinel) << "every record is consumed whole";
    EXPECT_EQ(world_.reader.missing, 1);
    ASSERT_EQ(table->RowCount(), 3u);
    ASSERT_NE(table->RowAt(0), nullptr);
    EXPECT_EQ(table->RowAt(1), nullptr);
    ASSERT_NE(table->RowAt(2), nullptr);
    EXPECT_NE(table->RowAt(0), table->RowAt(2));
    EXPECT_EQ(table->RowAt(3), nullptr);
    EXPECT_EQ(store_.registered, (std::vector<std::string>{"rowa", "nobody", "rowc"}));
}

TEST_P(DataTableTest, AnEmptyTableDoesNothingBeyondTheBase)
{
    CQBehaviourDataTable* table = Table({});
    EXPECT_EQ(world_.reader.ReadInt(), kSentinel);
    EXPECT_EQ(table->RowCount(), 0u);
    EXPECT_EQ(table->rows.instances, nullptr);
    BehaviourLog().clear();
    table->Notify(&world_, 0);
    table->Activate(&world_, 1, 2);
    table->Deactivate();
    CQBehaviourDataTable* copy = Attach(NewNode());
    table->CopyTo(copy, sector_, copy->node, nullptr);
    EXPECT_EQ(copy->RowCount(), 0u);
    EXPECT_TRUE(BehaviourLog().empty());
}

TEST_P(DataTableTest, EveryRowIsResolvedActivatedAndDeactivatedOnceWithTheNode)
{
    CQBehaviourDataTable* table = Table({"rowa", "nobody", "rowb"});
    BehaviourLog().clear();
    table->Notify(&world_, 3);
    table->Activate(&world_, 4, 9);
    table->Deactivate();
    EXPECT_EQ(LogCount("entity:ResolveReferences 3"), 2);
    EXPECT_EQ(LogCount("entity:Activate 4 9"), 2);
    EXPECT_EQ(LogCount("entity:Deactivate"), 2);
    EXPECT_EQ(BehaviourLog().size(), 6u) << "nothing else, and the null row is passed over";
}

TEST_P(DataTableTest, ACopySharesTheRowsAndOutlivesItsSource)
{
    CQBehaviourDataTable* table = Table({"rowa", "rowb"});
    CQEntityClass* first = table->RowAt(0);
    CQEntityClass* second = table->RowAt(1);
    CQWorldNode* copyNode = NewNode();
    CQBehaviourDataTable* copy = Attach(copyNode);
    table->CopyTo(copy, sector_, copyNode, nullptr);
    ASSERT_EQ(copy->RowCount(), 2u);
    EXPECT_EQ(copy->RowAt(0), first);
    EXPECT_EQ(copy->RowAt(1), second);
    EXPECT_EQ(first->refCount, 2);

    BehaviourLog().clear();
    CQWorldNode* source = table->node;
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), source));
    source->Release();
    EXPECT_EQ(LogCount("entity:Destroyed"), 0) << "the copy still holds the rows";
    EXPECT_EQ(first->refCount, 1);
    copy->Activate(&world_, 1, 1);
    EXPECT_EQ(LogCount("entity:Activate 1 1"), 2);
}

TEST_P(DataTableTest, CutStreamsStopTheReaderWithoutOverrunningTheRows)
{
    DesignerDataWriter data(GetParam());
    data.Int(3);
    for (const char* row : {"rowa", "rowb", "rowc"})
        data.EntityInstance(row, kModeNew, 0, 0, 1).Int(1);
    const std::vector<uint8_t> bytes = data.Bytes();
    for (size_t length = 0; length < bytes.size(); ++length) {
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes.data(), length);
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        CQBehaviourDataTable* table = Attach(NewNode());
        table->ReadData(&world_);
        EXPECT_LE(table->RowCount(), 3u) << "length " << length;
        table->Activate(&world_, 0, 0);
        table->Deactivate();
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, DataTableTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

} // namespace
