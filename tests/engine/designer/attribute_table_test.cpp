// Entity-class resources: the checks of the stored record, the binding of its fields to the
// compiled class and its ancestors, the layout of the rest (at pointer width 4, where the
// designer tools' examples hold, and at the program's width 8), and the asset creators'
// defaults.

#include "engine/designer/entity_class_resource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/animation/actor_asset_creators.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/resource_creator.h"
#include "engine/registry/value_layout.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/message_capture.h"
#include "support/refd_writer.h"

namespace {

using test_support::MessageCapture;
using test_support::RefdCreator;
using test_support::RefdWriter;

constexpr uint32_t kSpeed = 0x5eed0001;
constexpr uint32_t kHealth = 0x5eed0002;
constexpr uint32_t kExtra = 0x5eed0003;
constexpr uint32_t kBase = 0x5eed0004;

const PropertyTypeTable kWidth4 = BuildPropertyTypes(4);
const PropertyTypeTable kWidth8 = BuildPropertyTypes(8);

// "Parent" declares kBase at 0 (Int32) and kSpeed at 4 (Float); "Child" (40 bytes) declares
// kSpeed again at 8, kHealth (Int32) at 12, and is derived from Parent.
class AttributeTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fields_[0] = {kSpeed, kPropFloat, 8};
        fields_[1] = {kHealth, kPropInt32, 12};
        fields_[2] = {kBase, kPropInt32, 0};
        fields_[3] = {kSpeed, kPropFloat, 4};
        types_[0] = TypeDescriptor{nullptr, 40, 4, "Child", 0, 2, HashName("Parent"), 0, 0, nullptr};
        types_[1] = TypeDescriptor{nullptr, 8, 4, "Parent", 2, 2, 0, 0, 0, nullptr};
        types_[2] = TypeDescriptor{nullptr, 41, 4, "Odd", 0, 0, 0, 0, 0, nullptr};
        RegisterTypeModule(3, types_, fields_);
    }
    void TearDown() override
    {
        for (EntityClassResource* record : made_)
            bkFreeResource(&record->header);
        ClearTypeModules();
    }
    EntityClassResource* Make(const std::vector<uint8_t>& bytes, const PropertyType* types = kWidth4.data())
    {
        EntityClassResource* record =
            MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), 0xabcdef, types);
        if (record != nullptr)
            made_.push_back(record);
        return record;
    }
    static const AttributeEntry* Entry(const EntityClassResource* record, uint32_t hash)
    {
        return record->table.FindEntry(hash);
    }

    FieldDescriptor fields_[4];
    TypeDescriptor types_[3];
    std::vector<EntityClassResource*> made_;
};

TEST_F(AttributeTableTest, CompiledFieldsTakeTheirOffsetsAndADesignerFloatFollowsTheBlock)
{
    const EntityClassResource* record = Make(RefdWriter(HashName("Child"), 0)
                                                 .Field(kSpeed, kPropFloat)
                                                 .Field(kHealth, kPropInt32)
                                                 .Field(kExtra, kPropFloat)
                                                 .Build());
    ASSERT_NE(record, nullptr);
    // kSpeed is declared by the child at 8 and by its parent at 4: the ancestor binds last.
    EXPECT_EQ(Entry(record, kSpeed)->offset, 4);
    EXPECT_EQ(Entry(record, kHealth)->offset, 12);
    EXPECT_EQ(Entry(record, kExtra)->offset, 40);
    EXPECT_EQ(record->size, 44u);
    EXPECT_EQ(record->alignment, 4u);
}

// The designer tools' layout examples, at width 4.
struct LayoutCase {
    const char* name;
    const char* className;
    uint8_t type;
    uint8_t count;
    uint16_t offset;
    uint32_t size;
};
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LayoutExamples : public AttributeTableTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutExamples, DesignerOnlyFieldLandsAfterTheCompiledBlock)
{
    const LayoutCase& c = GetParam();
    const EntityClassResource* record =
        Make(RefdWriter(HashName(c.className), 0).Field(kExtra, c.type, c.count).Build());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Entry(record, kExtra)->offset, c.offset);
    EXPECT_EQ(record->size, c.size);
}

INSTANTIATE_TEST_SUITE_P(Width4, LayoutExamples,
                         ::testing::Values(LayoutCase{"float after 40", "Child", kPropFloat, 1, 40, 44},
                                           LayoutCase{"vector after 41", "Odd", kPropVector3, 1, 44, 60},
                                           LayoutCase{"three bytes after 40", "Child", kPropUInt8, 3, 40, 44},
                                           LayoutCase{"string of 32 after 41", "Odd", kPropString, 32, 41, 76},
                                           LayoutCase{"no class: from 0", "Unregistered", kPropInt16, 1, 0, 4}),
                         test_support::CaseNameFrom(&LayoutCase::name));

// At the program's width pointer values align to 8 and take their wider size.
TEST_F(AttributeTableTest, AtWidthEightPointerValuesAreLaidOutWide)
{
    const EntityClassResource* record = Make(RefdWriter(HashName("Odd"), 0)
                                                 .Field(kExtra, kPropAsset)
                                                 .Field(kBase, kPropInt8)
                                                 .Field(kHealth, kPropEntityClass)
                                                 .Build(),
                                             kWidth8.data());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Entry(record, kExtra)->offset, 48);   // 41 rounded to 8
    EXPECT_EQ(Entry(record, kBase)->offset, 72);    // after the 24-byte Asset
    EXPECT_EQ(Entry(record, kHealth)->offset, 80);  // 73 rounded to 8
    EXPECT_EQ(record->size, 96u);
    EXPECT_EQ(record->alignment, 8u);
}

TEST_F(AttributeTableTest, AFieldOfAnotherTypeThanTheCompiledOneIsLaidOutBehind)
{
    const EntityClassResource* record =
        Make(RefdWriter(HashName("Child"), 0).Field(kHealth, kPropFloat).Build());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(Entry(record, kHealth)->offset, 40);
}

// A compiled plain Asset cannot hold the designer's form with detail levels: that field is
// laid out behind the compiled block instead of running over its neighbours.
TEST_F(AttributeTableTest, ACompiledFieldTooSmallForTheDesignersFormIsLaidOutBehind)
{
    fields_[1] = {kHealth, kPropAsset, 28};  // 12 bytes at width 4: ends at 40
    const EntityClassResource* plain = Make(RefdWriter(HashName("Child"), 0).Field(kHealth, kPropAsset).Build());
    const EntityClassResource* levels =
        Make(RefdWriter(HashName("Child"), 0).Field(kHealth, kPropAsset, 1, kAssetFlagLevels).Build());
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(levels, nullptr);
    EXPECT_EQ(Entry(plain, kHealth)->offset, 28);
    EXPECT_EQ(Entry(levels, kHealth)->offset, 40);
    EXPECT_EQ(levels->size, 96u);
}

TEST_F(AttributeTableTest, BitNumbersBecomeMasks)
{
    const EntityClassResource* record = Make(RefdWriter(HashName("Odd"), 0)
                                                 .Field(kBase, kPropBitfield)
                                                 .Field(kExtra, kPropBitfieldEntry, 1, 0, 5)
                                                 .Build());
    ASSERT_NE(record, nullptr);
    uint8_t block[64] = {};
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(record->table.Find(&ref, kBase, block), 1);
    EXPECT_EQ(ref.mask, kWholeValueMask);
    ASSERT_EQ(record->table.Find(&ref, kExtra, block), 1);
    EXPECT_EQ(ref.mask, 0x20u);
    EXPECT_EQ(ref.type.typeHash, kTypeBitfieldEntry);
}

TEST_F(AttributeTableTest, FixingUpTheSameBytesTwiceGivesTheSameRecordAndLeavesThemAlone)
{
    const std::vector<uint8_t> bytes = RefdWriter(HashName("Child"), kClassAcquires)
                                           .Field(kSpeed, kPropFloat)
                                           .Range(std::vector<uint8_t>(16, 1))
                                           .Field(kExtra, kPropAsset, 1, kAttrAcquire)
                                           .Creator(RefdCreator{})
                                           .Build();
    const std::vector<uint8_t> before = bytes;
    const EntityClassResource* first = Make(bytes);
    const EntityClassResource* second = Make(bytes);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(first->size, second->size);
    EXPECT_EQ(Entry(first, kExtra)->offset, Entry(second, kExtra)->offset);
    EXPECT_EQ(first->classFlags, kClassAcquires);
}

// Every word the stored record gives is checked against its bytes; a bad record is refused
// with a message and binds nothing.
struct BadRecord {
    const char* name;
    void (*damage)(std::vector<uint8_t>& bytes, const RefdWriter& writer);
    const char* message;
};
void PrintTo(const BadRecord& c, std::ostream* os) { *os << c.name; }

RefdWriter TwoFields()
{
    RefdWriter writer(HashName("Odd"), 0);
    writer.Field(kSpeed, kPropFloat).Field(kExtra, kPropAsset).Creator(RefdCreator{});
    return writer;
}

class BadRecords : public AttributeTableTest, public ::testing::WithParamInterface<BadRecord> {};

TEST_P(BadRecords, AreRefusedWithAMessage)
{
    const RefdWriter writer = TwoFields();
    std::vector<uint8_t> bytes = writer.Build();
    GetParam().damage(bytes, writer);
    MessageCapture messages;
    EXPECT_EQ(MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), 0x1234, kWidth4.data()), nullptr);
    EXPECT_TRUE(messages.Has(GetParam().message)) << (messages.Messages().empty() ? "" : messages.Messages()[0]);
}

void Put32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value) { bkWriteU32(bytes.data(), at, value); }

INSTANTIATE_TEST_SUITE_P(
    Refd, BadRecords,
    ::testing::Values(
        BadRecord{"short header", [](std::vector<uint8_t>& b, const RefdWriter&) { b.resize(80); },
                  "LoadEntityClassResource:"},
        BadRecord{"entries past the end",
                  [](std::vector<uint8_t>& b, const RefdWriter&) { Put32(b, kRefdEntryCount, 4000000000u); },
                  "LoadEntityClassResource:"},
        BadRecord{"no entry offset", [](std::vector<uint8_t>& b, const RefdWriter&) { Put32(b, kRefdEntries, 0); },
                  "LoadEntityClassResource:"},
        BadRecord{"slot count not a power of two",
                  [](std::vector<uint8_t>& b, const RefdWriter&) { Put32(b, kRefdSlotCount, 3); },
                  "LoadEntityClassResource:"},
        BadRecord{"no slots", [](std::vector<uint8_t>& b, const RefdWriter&) { Put32(b, kRefdSlotCount, 0); },
                  "LoadEntityClassResource:"},
        BadRecord{"slots past the end",
                  [](std::vector<uint8_t>& b, const RefdWriter&) { Put32(b, kRefdSlotCount, 1u << 20); },
                  "LoadEntityClassResource:"},
        BadRecord{"slot names a missing entry",
                  [](std::vector<uint8_t>& b, const RefdWriter& w) { bkWriteU16(b.data(), w.SlotsAt(), 2); },
                  "LoadEntityClassResource:"},
        BadRecord{"slot below -1",
                  [](std::vector<uint8_t>& b, const RefdWriter& w) { bkWriteU16(b.data(), w.SlotsAt(), 0xfffe); },
                  "LoadEntityClassResource:"},
        BadRecord{"type index past the table",
                  [](std::vector<uint8_t>& b, const RefdWriter&) { b[RefdWriter::kEntriesAt + kRefdEntryType] = 38; },
                  "LoadEntityClassResource:"},
        BadRecord{"bit 32",
                  [](std::vector<uint8_t>& b, const RefdWriter&) { b[RefdWriter::kEntriesAt + kRefdEntryBit] = 32; },
                  "LoadEntityClassResource:"},
        BadRecord{"range past the end",
                  [](std::vector<uint8_t>& b, const RefdWriter&) {
                      Put32(b, RefdWriter::kEntriesAt + kRefdEntrySize + kRefdEntryRange, uint32_t(b.size()) - 8);
                  },
                  "LoadEntityClassResource:"},
        BadRecord{"asset of two forms",
                  [](std::vector<uint8_t>& b, const RefdWriter&) {
                      Put32(b, RefdWriter::kEntriesAt + kRefdEntrySize + kRefdEntryFlags, 0xc0);
                  },
                  "LoadEntityClassResource:"},
        BadRecord{"stored offset past the block",
                  [](std::vector<uint8_t>& b, const RefdWriter&) {
                      bkWriteU16(b.data(), RefdWriter::kEntriesAt + kRefdEntryOffset, 0x200);
                  },
                  "LoadEntityClassResource:"},
        BadRecord{"stored offset inside the class's block",
                  [](std::vector<uint8_t>& b, const RefdWriter&) {
                      bkWriteU16(b.data(), RefdWriter::kEntriesAt + kRefdEntryOffset, 4);
                  },
                  "LoadEntityClassResource:"},
        BadRecord{"stored offset out of line",
                  [](std::vector<uint8_t>& b, const RefdWriter&) {
                      bkWriteU16(b.data(), RefdWriter::kEntriesAt + kRefdEntryOffset, 2);
                  },
                  "LoadEntityClassResource:"}),
    test_support::CaseNameFrom(&BadRecord::name));

TEST_F(AttributeTableTest, ABlockPastTheLargestOffsetIsRefused)
{
    RefdWriter writer(HashName("Odd"), 0);
    for (uint32_t i = 0; i < 300; ++i)
        writer.Field(0x1000 + i, kPropString, 255);
    MessageCapture messages;
    const std::vector<uint8_t> bytes = writer.Build();
    EXPECT_EQ(MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), 0x1234, kWidth4.data()), nullptr);
    EXPECT_TRUE(messages.Has("AttributeTable::Layout:"));
}

// A full slot table has no empty slot to end a probe: lookups end after one lap.
TEST_F(AttributeTableTest, ALookupInAFullSlotTableEnds)
{
    const EntityClassResource* record =
        Make(RefdWriter(HashName("Odd"), 0).Field(0x10, kPropFloat).Field(0x11, kPropFloat).Slots(2).Build());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->table.FindEntry(0x12), nullptr);
    EXPECT_NE(record->table.FindEntry(0x11), nullptr);
}

TEST_F(AttributeTableTest, AnEmptyRecordGivesAnEmptyTable)
{
    const EntityClassResource* record = Make(RefdWriter(HashName("Child"), 0).Build());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->table.count, 0u);
    EXPECT_EQ(record->size, 40u);
    PropertyRef ref = PropertyRef::Init();
    EXPECT_EQ(record->table.Find(&ref, kSpeed, nullptr), 0);
}

TEST_F(AttributeTableTest, DescriptorsThatNameEachOtherAsParentsAreRefused)
{
    types_[1].parentHash = HashName("Child");
    MessageCapture messages;
    const std::vector<uint8_t> bytes = RefdWriter(HashName("Child"), 0).Field(kExtra, kPropFloat).Build();
    EXPECT_EQ(MakeEntityClassResource(bytes.data(), uint32_t(bytes.size()), 1, kWidth4.data()), nullptr);
    EXPECT_TRUE(messages.Has("BuildAttributeTable:"));
}

// The model-instance creators default their creation flags and package mode; set values stay.
TEST(AssetAttributeDefaults, ModelInstanceCreatorsGetTheirFlagsAndModes)
{
    CreateAssetCreatorRegistry();
    RegisterEngineAssetCreators();
    RegisterResourceType(0x100, CreateActorInstanceAsset);
    RegisterResourceType(0x200, CreateAnimatedActorInstanceAsset);
    RegisterResourceType(0x300, CreateOwnTransformActorInstanceAsset);
    struct Case {
        uint32_t hash;
        uint32_t flags;
        int32_t mode;
        AssetCreator creator;
        uint32_t wantFlags;
        int32_t wantMode;
    };
    const Case cases[] = {
        {0x100, kCreatorUnset, -1, CreateActorInstanceAsset, 0x40414, 0},
        {0x200, kCreatorUnset, -1, CreateAnimatedActorInstanceAsset, 0x40408, 2},
        {0x300, kCreatorUnset, -1, CreateOwnTransformActorInstanceAsset, 0x40414, 0},
        {0x200, 0x7, 3, CreateAnimatedActorInstanceAsset, 0x7, 3},
        {kAssetTypeGeneric, kCreatorUnset, -1, CreateGenericAsset, kCreatorUnset, -1},
        {0x999, kCreatorUnset, -1, nullptr, kCreatorUnset, -1},
    };
    for (const Case& c : cases) {
        ResourceCreatorRecord record{0, 0, nullptr, c.flags, c.mode, c.hash};
        SetAssetAttributeDefaults(&record);
        EXPECT_EQ(record.creator, c.creator) << std::hex << c.hash;
        EXPECT_EQ(record.creationFlags, c.wantFlags) << std::hex << c.hash;
        EXPECT_EQ(record.packageMode, c.wantMode) << std::hex << c.hash;
    }
    DeleteAssetCreatorRegistry();
}

} // namespace
