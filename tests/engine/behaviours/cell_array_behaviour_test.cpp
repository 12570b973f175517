// The cell-array behaviour: cells counted from the bounds, the nine flag integers packed into
// each cell's flag word, a shared template handed to every cell, per-cell instances reading
// their own value blocks or skipping another class's, the load stages passed to the cells,
// copies that share the instances, and streams that cannot hold their cells.

#include "engine/behaviours/cell_array_behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine/behaviours/data_behaviours.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_ref.h"
#include "engine/registry/property_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/entity_class_support.h"
#include "support/instance_store.h"
#include "support/logging_behaviour.h"
#include "support/refd_writer.h"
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
using test_support::kModeShared;
using test_support::kSentinel;

constexpr uint32_t kFieldCount = 0xc0000001;
constexpr uint32_t kCellResource = 0x7e57ce11;
using Flags = std::vector<int32_t>;  // the nine flag integers of one cell

// The flag word the nine integers give: bit k from bit 0 of integer k (k = 1 to 9).
uint32_t FlagWordOf(const Flags& flags)
{
    uint32_t word = 0;
    for (size_t k = 1; k <= 9; ++k)
        word |= uint32_t(flags[k - 1] % 2 != 0) << k;
    return word;
}

int32_t FieldCountOf(CQEntityClass* instance)
{
    PropertyRef ref = PropertyRef::Init();
    if (instance->FindProperty(kFieldCount, &ref) == 0)
        return -1;
    return *static_cast<int32_t*>(ref.address);
}

class CellArrayTest : public testing::Test {
protected:
    CellArrayTest()
    {
        RegisterDataBehaviours();
        world_.referenceData = &store_;
        store_.Add("cellclass", [this] { return resource_.NewInstance(EntityClassBaseDescriptor()); });
        store_.Add("sharedcell", [] {
            LoggingEntity* entity = LoggingEntity::Make(0x0ce11);
            entity->flags |= CQEntityClass::kFlagShared;
            return entity;
        });
        CQEntityClass* probe = resource_.NewInstance(EntityClassBaseDescriptor());
        cellType_ = probe->typeHash;
        probe->Release();
    }
    ~CellArrayTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        world_.referenceData = nullptr;
    }

    CQWorldNode* NewNode()
    {
        CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled | kNodeShown);
        nodes_.push_back(node);
        return node;
    }
    CQBehaviourCellArray* Attach(CQWorldNode* node)
    {
        auto* cells = static_cast<CQBehaviourCellArray*>(
            CQBehaviour::Create(CQBehaviourCellArray::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(cells, nullptr);
        if (cells != nullptr)
            node->AddBehaviour(cells);
        return cells;
    }
    // The floats and bounds; the class record follows from the caller.
    static void Head(DesignerDataWriter& data, int32_t minX, int32_t maxX, int32_t minY, int32_t maxY)
    {
        data.Float(0.25f).Float(-8.0f).Int(minX).Int(maxX).Int(minY).Int(maxY);
    }
    static void CellFlags(DesignerDataWriter& data, const Flags& flags)
    {
        for (int32_t value : flags)
            data.Int(value);
    }
    CQBehaviourCellArray* Read(const DesignerDataWriter& data)
    {
        bytes_.push_back(data.Bytes());
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.back().data(), bytes_.back().size());
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
        CQBehaviourCellArray* cells = Attach(NewNode());
        cells->ReadData(&world_);
        return cells;
    }

    OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    test_support::TestEntityClassResource resource_{
        test_support::RefdWriter(HashName("CellData"), 0).Field(kFieldCount, kPropInt32).Build(), kCellResource};
    NamedInstanceStore store_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
    uint32_t cellType_ = 0;
};

struct CellFlagCase {
    const char* name;
    bool binary;
    int32_t minX, maxX, minY, maxY;
    std::vector<Flags> cells;
};
void PrintTo(const CellFlagCase& c, std::ostream* os)
{
    *os << c.name;
}
class CellFlagsRead : public CellArrayTest, public testing::WithParamInterface<CellFlagCase> {};

TEST_P(CellFlagsRead, TakeBitZeroOfEachIntegerInStreamOrder)
{
    const CellFlagCase& c = GetParam();
    DesignerDataWriter data(c.binary);
    Head(data, c.minX, c.maxX, c.minY, c.maxY);
    data.NoEntityInstance();
    for (const Flags& flags : c.cells)
        CellFlags(data, flags);
    data.Int(kSentinel);
    CQBehaviourCellArray* array = Read(data);

    EXPECT_EQ(world_.reader.status, 0);
    EXPECT_EQ(world_.reader.ReadInt(), kSentinel) << "nothing but the flags is read per cell";
    EXPECT_EQ(array->floatParam0, 0.25f);
    EXPECT_EQ(array->floatParam1, -8.0f);
    EXPECT_EQ(array->minY, c.minY);
    EXPECT_EQ(array->maxY, c.maxY);
    ASSERT_EQ(array->cellCount, int32_t(c.cells.size()));
    for (size_t i = 0; i < c.cells.size(); ++i) {
        EXPECT_EQ(array->cells[i].flags, FlagWordOf(c.cells[i])) << "cell " << i;
        EXPECT_EQ(array->cells[i].instance, nullptr);
    }
}

const CellFlagCase kFlagCases[] = {
    {"SixCellsBinary", true, 0, 2, 0, 1,
     {{1, 0, 3, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1},
      {2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 0, 1, 0, 1, 0, 1, 0}, {-1, 0, 0, 0, 0, 0, 0, 0, 5}}},
    {"SixCellsText", false, 0, 2, 0, 1,
     {{1, 0, 3, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1},
      {2, 2, 2, 2, 2, 2, 2, 2, 2}, {0, 1, 0, 1, 0, 1, 0, 1, 0}, {-1, 0, 0, 0, 0, 0, 0, 0, 5}}},
    {"NegativeBounds", true, -1, 0, -3, -3, {{0, 0, 0, 0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 0, 0, 0, 0}}},
    {"MaximumBelowMinimumBuildsNoCells", true, 3, 2, 0, 4, {}},
    {"BothSidesInvertedBuildNoCells", false, 0, -2, 0, -2, {}},
};
INSTANTIATE_TEST_SUITE_P(Cases, CellFlagsRead, testing::ValuesIn(kFlagCases),
                         test_support::CaseNameFrom(&CellFlagCase::name));

TEST_F(CellArrayTest, TheFlagWordOfTheListedIntegersIs0x20A)
{
    DesignerDataWriter data(true);
    Head(data, 0, 0, 0, 0);
    data.NoEntityInstance();
    CellFlags(data, {1, 0, 3, 0, 0, 0, 0, 0, 1});
    CQBehaviourCellArray* array = Read(data);
    ASSERT_EQ(array->cellCount, 1);
    EXPECT_EQ(array->cells[0].flags, 0x20Au);
}

TEST_F(CellArrayTest, ASharedTemplateGoesToEveryCellWithOneReferenceEach)
{
    for (bool binary : {true, false}) {
        DesignerDataWriter data(binary);
        Head(data, 0, 1, 0, 1);
        data.EntityInstance("sharedcell", kModeShared, 0, kCellResource, 0);
        for (int i = 0; i < 4; ++i)
            CellFlags(data, {0, 0, 0, 0, 0, 0, 0, 0, i});
        data.Int(kSentinel);
        CQBehaviourCellArray* array = Read(data);
        EXPECT_EQ(world_.reader.ReadInt(), kSentinel) << "no value blocks follow a shared template";
        ASSERT_EQ(array->cellCount, 4);
        CQEntityClass* shared = array->cells[0].instance;
        ASSERT_NE(shared, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(array->cells[i].instance, shared);
        EXPECT_EQ(shared->refCount, 1 + 4) << "the store's and one per cell";

        BehaviourLog().clear();
        array->Notify(&world_, 5);
        EXPECT_EQ(std::count(BehaviourLog().begin(), BehaviourLog().end(), "entity:ResolveReferences 5"), 4);

        CQWorldNode* owner = array->node;
        nodes_.erase(std::find(nodes_.begin(), nodes_.end(), owner));
        owner->Release();
        EXPECT_EQ(shared->refCount, 1);
    }
}

TEST_F(CellArrayTest, EachCellReadsItsOwnBlockOrSkipsAnotherClasssBlock)
{
    for (bool binary : {true, false}) {
        store_.made = 0;
        DesignerDataWriter data(binary);
        Head(data, 0, 2, 0, 0);
        data.EntityInstance("cellclass", kModeNew, 0, kCellResource, 0);
        const Flags none = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        CellFlags(data, none);
        data.Hash(0x1111).Hash(cellType_).Int(1).Int(41);
        CellFlags(data, {1, 0, 0, 0, 0, 0, 0, 0, 0});
        data.Hash(0x2222).Hash(0xbadc1a55).Int(3).Int(7).String("x").Float(2.0f);
        CellFlags(data, none);
        data.Hash(0x3333).Hash(cellType_).Int(1).Int(-6);
        data.Int(kSentinel);
        CQBehaviourCellArray* array = Read(data);
        EXPECT_EQ(world_.reader.status, 0);
        EXPECT_EQ(world_.reader.ReadInt(), kSentinel);
        ASSERT_EQ(array->cellCount, 3);
        for (int i = 0; i < 3; ++i)
            ASSERT_NE(array->cells[i].instance, nullptr) << "cell " << i;
        EXPECT_NE(array->cells[0].instance, array->cells[1].instance) << "each cell has an instance of its own";
        EXPECT_EQ(FieldCountOf(array->cells[0].instance), 41);
        EXPECT_EQ(FieldCountOf(array->cells[1].instance), 0) << "another class's values are skipped";
        EXPECT_EQ(FieldCountOf(array->cells[2].instance), -6);
        EXPECT_EQ(array->cells[1].flags, 0x2u);
        EXPECT_EQ(store_.made, 1) << "only the template comes from the store";
    }
}

TEST_F(CellArrayTest, AMissingTemplateStillPassesOverEveryCellsBlock)
{
    DesignerDataWriter data(true);
    Head(data, 0, 1, 0, 0);
    data.EntityInstance("unknownclass", kModeNew, 0, kCellResource, 0);
    for (int i = 0; i < 2; ++i) {
        CellFlags(data, {0, 0, 0, 0, 0, 0, 0, 0, 1});
        data.Hash(0x10 + i).Hash(cellType_).Int(2).Int(1).Int(2);
    }
    data.Int(kSentinel);
    CQBehaviourCellArray* array = Read(data);
    EXPECT_EQ(world_.reader.missing, 1);
    EXPECT_EQ(world_.reader.ReadInt(), kSentinel);
    ASSERT_EQ(array->cellCount, 2);
    EXPECT_EQ(array->cells[0].instance, nullptr);
    EXPECT_EQ(array->cells[1].instance, nullptr);
    EXPECT_EQ(array->cells[1].flags, 0x200u);
    BehaviourLog().clear();
    array->Notify(&world_, 0);
    EXPECT_TRUE(BehaviourLog().empty());
}

TEST_F(CellArrayTest, ACopyHasTheBoundsAndKeepsTheInstancesWhenTheSourceGoes)
{
    DesignerDataWriter data(true);
    Head(data, 2, 3, -4, -4);
    data.EntityInstance("cellclass", kModeNew, 0, kCellResource, 0);
    CellFlags(data, {1, 1, 0, 0, 0, 0, 0, 0, 0});
    data.Hash(1).Hash(cellType_).Int(1).Int(12);
    CellFlags(data, {0, 0, 0, 0, 0, 0, 0, 0, 0});
    data.Hash(2).Hash(cellType_).Int(1).Int(13);
    CQBehaviourCellArray* source = Read(data);
    ASSERT_EQ(source->cellCount, 2);
    CQEntityClass* first = source->cells[0].instance;

    CQWorldNode* copyNode = NewNode();
    CQBehaviourCellArray* copy = Attach(copyNode);
    source->CopyTo(copy, sector_, copyNode, nullptr);
    EXPECT_EQ(copy->minX, 2);
    EXPECT_EQ(copy->maxX, 3);
    EXPECT_EQ(copy->minY, -4);
    EXPECT_EQ(copy->maxY, -4);
    EXPECT_EQ(copy->floatParam0, 0.25f);
    EXPECT_EQ(copy->floatParam1, -8.0f);
    ASSERT_EQ(copy->cellCount, 2);
    ASSERT_NE(copy->cells, source->cells);
    EXPECT_EQ(copy->cells[0].flags, 0x6u);
    EXPECT_EQ(copy->cells[0].instance, first);
    EXPECT_EQ(first->refCount, 2);

    CQWorldNode* owner = source->node;
    nodes_.erase(std::find(nodes_.begin(), nodes_.end(), owner));
    owner->Release();
    EXPECT_EQ(first->refCount, 1);
    EXPECT_EQ(FieldCountOf(copy->cells[0].instance), 12);
    EXPECT_EQ(FieldCountOf(copy->cells[1].instance), 13);
}

TEST_F(CellArrayTest, CreationDataGivesEmptyCellsFromItsBounds)
{
    struct Bounds {
        int32_t minX, maxX, minY, maxY;
        int32_t cells;
    };
    for (const Bounds& b : {Bounds{0, 3, 1, 2, 8}, Bounds{-2, -2, 5, 5, 1}, Bounds{4, 3, 0, 0, 0}, Bounds{1, 0, 1, 0, 0}}) {
        CellArrayCreationRecord record;
        record.minX = b.minX;
        record.maxX = b.maxX;
        record.minY = b.minY;
        record.maxY = b.maxY;
        record.floatParam0 = 3.5f;
        record.floatParam1 = -1.0f;
        CQBehaviourCellArray* array = Attach(NewNode());
        array->ReadEntityData(&record, 0);
        EXPECT_EQ(array->cellCount, b.cells);
        EXPECT_EQ(array->minY, b.minY);
        EXPECT_EQ(array->floatParam0, 3.5f);
        EXPECT_EQ(array->floatParam1, -1.0f);
        EXPECT_EQ(array->cells != nullptr, b.cells > 0);
        for (int32_t i = 0; i < b.cells; ++i) {
            EXPECT_EQ(array->cells[i].flags, 0u);
            EXPECT_EQ(array->cells[i].instance, nullptr);
        }
    }
}

TEST_F(CellArrayTest, BoundsTheDataCannotHoldStopTheReader)
{
    DesignerDataWriter data(true);
    Head(data, 0, 99999, 0, 99999);
    data.NoEntityInstance();
    CellFlags(data, {1, 1, 1, 1, 1, 1, 1, 1, 1});
    CQBehaviourCellArray* array = Read(data);
    EXPECT_EQ(world_.reader.status, 2);
    EXPECT_EQ(array->cells, nullptr);
    EXPECT_EQ(array->cellCount, 0);
}

TEST_F(CellArrayTest, CutStreamsInBothEncodingsEndQuietly)
{
    for (bool binary : {true, false}) {
        DesignerDataWriter data(binary);
        Head(data, 0, 1, 0, 0);
        data.EntityInstance("cellclass", kModeNew, 0, kCellResource, 0);
        for (int i = 0; i < 2; ++i) {
            CellFlags(data, {1, 0, 1, 0, 1, 0, 1, 0, 1});
            data.Hash(uint32_t(i)).Hash(cellType_).Int(1).Int(i);
        }
        const std::vector<uint8_t> bytes = data.Bytes();
        for (size_t length = 0; length < bytes.size(); ++length) {
            world_.reader = CQDataReader();
            world_.reader.StartStream(bytes.data(), length);
            world_.reader.flags |= CQDataReader::kFlagHashedNames;
            CQBehaviourCellArray* array = Attach(NewNode());
            array->ReadData(&world_);
            EXPECT_LE(array->cellCount, 2) << "length " << length;
            array->Notify(&world_, 0);
            CQWorldNode* copyNode = NewNode();
            array->CopyTo(Attach(copyNode), sector_, copyNode, nullptr);
        }
    }
}

} // namespace
