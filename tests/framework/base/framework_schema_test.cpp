#include "framework/base/framework_schema.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/registry/property_types.h"
#include "framework_data_probe.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"

namespace {

using framework_data_probe::kWide;

constexpr uint32_t kPartClassCount = 129;
constexpr uint32_t kPartFieldCount = 1344;

// The engine's module is registered first: one framework class derives from an engine class.
class FrameworkSchemaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        RegisterFrameworkTypeModule();
    }
    void TearDown() override { ClearTypeModules(); }

    static const TypeDescriptor* Descriptor(const char* className, FieldDescriptor** fields = nullptr)
    {
        return FindTypeDescriptor(HashName(className), fields);
    }
    static int32_t ClassIndex(const char* className)
    {
        const FixedSchema& schema = PreparedFrameworkSchema();
        for (uint32_t i = 0; i < schema.classCount; ++i) {
            if (std::string(schema.classes[i].name) == className)
                return int32_t(i);
        }
        return -1;
    }
    static const PropertyView* View(const char* className) { return FindFrameworkView(HashName(className)); }
};

TEST_F(FrameworkSchemaTest, ModuleHoldsTheClassesAndFieldRunsInClassOrder)
{
    ASSERT_EQ(FrameworkTypeCount(), kPartClassCount);
    const TypeDescriptor* descriptors = FrameworkTypeDescriptors();
    uint32_t next = 0;
    for (uint32_t i = 0; i < kPartClassCount; ++i) {
        SCOPED_TRACE(descriptors[i].className);
        // Each run starts where the one before ended, empty runs included.
        EXPECT_EQ(descriptors[i].firstField, next);
        next += descriptors[i].fieldCount;
        EXPECT_EQ(descriptors[i].alignment, kNativePointerWidth > 4 ? kNativePointerWidth : 4u);
        EXPECT_NE(descriptors[i].factory, nullptr);
        EXPECT_EQ(descriptors[i].keyWord, 0u);
        EXPECT_EQ(descriptors[i].resourceHash, 0u);
        EXPECT_EQ(descriptors[i].sharedInstance, nullptr);
        EXPECT_EQ(FindTypeDescriptor(HashName(descriptors[i].className), nullptr), &descriptors[i]);
    }
    EXPECT_EQ(next, kPartFieldCount);

    // Field types by count, as tabled.
    const std::map<uint8_t, uint32_t> expected = {
        {kPropByteBool, 431}, {kPropEnum, 290},    {kPropActionList, 222},    {kPropNode, 133},
        {kPropFloat, 77},     {kPropAssetAttribute, 74}, {kPropPointer, 40}, {kPropAsset, 32},
        {kPropUInt8, 16},     {kPropUInt32, 13},   {kPropExpression, 9},      {kPropString, 2},
        {kPropUInt16, 2},     {kPropStringCrc, 1}, {kPropColour, 1},          {kPropInt32, 1}};
    std::map<uint8_t, uint32_t> counted;
    for (uint32_t f = 0; f < kPartFieldCount; ++f)
        ++counted[uint8_t(FrameworkFieldDescriptors()[f].typeIndex)];
    EXPECT_EQ(counted, expected);
}

struct SchemaClassCase {
    const char* name;
    const char* base;  // null: CQEntityClass
    uint16_t tabledSize;
    uint16_t firstField;
    uint16_t fieldCount;
    uint32_t firstKey;  // of its first own field, when it has one
    uint8_t firstType;
    uint16_t firstOffset;  // 32-bit
};

void PrintTo(const SchemaClassCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameworkClassTest : public FrameworkSchemaTest, public ::testing::WithParamInterface<SchemaClassCase> {};

TEST_P(FrameworkClassTest, DescriptorAndFirstFieldAreAsTabled)
{
    const SchemaClassCase& c = GetParam();
    FieldDescriptor* fields = nullptr;
    const TypeDescriptor* descriptor = Descriptor(c.name, &fields);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(fields, FrameworkFieldDescriptors());
    EXPECT_EQ(descriptor->firstField, c.firstField);
    EXPECT_EQ(descriptor->fieldCount, c.fieldCount);
    EXPECT_EQ(descriptor->parentHash, c.base != nullptr ? HashName(c.base) : 0u);

    const int32_t index = ClassIndex(c.name);
    ASSERT_GE(index, 0);
    const FixedClass& entry = PreparedFrameworkSchema().classes[index];
    EXPECT_EQ(entry.tabledSize, c.tabledSize);
    EXPECT_EQ(entry.size4, c.tabledSize);
    EXPECT_EQ(descriptor->size, FixedSize(entry, kNativePointerWidth));
    if (c.fieldCount == 0)
        return;
    const FieldDescriptor& first = fields[descriptor->firstField];
    const FixedField& record = PreparedFrameworkSchema().fields[descriptor->firstField];
    EXPECT_EQ(first.nameHash, c.firstKey);
    EXPECT_EQ(first.typeIndex, c.firstType);
    EXPECT_EQ(record.tabled, c.firstOffset);
    EXPECT_EQ(record.at4, c.firstOffset);
    EXPECT_EQ(first.offset, FixedOffset(record, kNativePointerWidth));
}

INSTANTIATE_TEST_SUITE_P(
    Classes, FrameworkClassTest,
    ::testing::Values(
        SchemaClassCase{"Framework_Base_Mode", nullptr, 24, 0, 2, 0xd11b1879, kPropAsset, 0},
        SchemaClassCase{"Framework_MenuItem", nullptr, 704, 690, 183, 0xa0135320, kPropEnum, 0},
        SchemaClassCase{"Framework_MenuItem_CheckBox", "Framework_MenuItem_StateItem", 716, 873, 0, 0, 0, 0},
        // Its base is tabled three rows below it.
        SchemaClassCase{"Framework_Cursor_AwarenessRegion", "Framework_Cursor_Region", 4, 60, 1, 0x6d975bb1, kPropEnum, 0},
        SchemaClassCase{"Framework_MenuComponent_AnalogueHandle", "Framework_MenuComponent_TriggerHandle", 216, 250, 2,
                  0xbaaa9606, kPropFloat, 208},
        SchemaClassCase{"Framework_MenuOnlineNode", "OnlineMenuBase", 72, 921, 1, 0x98923952, kPropByteBool, 68},
        SchemaClassCase{"Framework_Transition_Video", "Framework_Transition", 64, 1341, 2, 0x97c121f2, kPropString, 28},
        SchemaClassCase{"Framework_User_Properties", nullptr, 0, 1344, 0, 0, 0, 0}),
    test_support::CaseNameFrom(&SchemaClassCase::name));

// The rule that carries the 32-bit layout to width 8, worked out by hand from the tabled
// offsets: each value's 32-bit extent is the gap to the next, a Node grows by 4, an Asset by
// 12, an EntityClass and an Expression by 8, an ActionList by 4, and a grown value starts at
// a multiple of 8.
struct Placed {
    uint32_t key;
    uint16_t at4, at8;
};

struct RuleCase {
    const char* name;
    bool view;  // a feature class's parameter block rather than a designer-data class
    std::vector<Placed> values;
    uint16_t size4, size8;  // of a class's block
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameworkLayoutRuleTest : public FrameworkSchemaTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(FrameworkLayoutRuleTest, OffsetsAtWidthsFourAndEightAreTheHandWorkedOnes)
{
    const RuleCase& c = GetParam();
    const FixedSchema& schema = PreparedFrameworkSchema();
    const FixedField* all = nullptr;
    uint32_t first = 0;
    const PropertyView* view = nullptr;
    if (c.view) {
        view = View(c.name);
        ASSERT_NE(view, nullptr);
        for (uint32_t t = 0; t < schema.tableCount; ++t) {
            if (schema.tables[t].table == view->table)
                all = schema.tables[t].entries;
        }
        first = view->first;
        ASSERT_EQ(view->end - view->first, c.values.size());
    } else {
        const int32_t index = ClassIndex(c.name);
        ASSERT_GE(index, 0);
        const FixedClass& entry = schema.classes[index];
        EXPECT_EQ(entry.size4, c.size4);
        EXPECT_EQ(entry.size8, c.size8);
        EXPECT_EQ(FrameworkBlockSize(uint32_t(index)), kWide ? c.size8 : c.size4);
        all = schema.fields;
        first = entry.firstField;
        ASSERT_EQ(entry.fieldCount, c.values.size());
    }
    ASSERT_NE(all, nullptr);
    for (size_t i = 0; i < c.values.size(); ++i) {
        const FixedField& record = all[first + i];
        SCOPED_TRACE(::testing::Message() << "value " << i);
        EXPECT_EQ(record.key, c.values[i].key);
        EXPECT_EQ(record.at4, c.values[i].at4);
        EXPECT_EQ(record.at8, c.values[i].at8);
        const uint16_t native = kWide ? c.values[i].at8 : c.values[i].at4;
        if (view != nullptr)
            EXPECT_EQ(view->table->entries[first + i].offset, native);
        else
            EXPECT_EQ(FrameworkFieldDescriptors()[first + i].offset, native);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rule, FrameworkLayoutRuleTest,
    ::testing::Values(
        RuleCase{"Framework_Base_Mode", false, {{0xd11b1879, 0, 0}, {0x069a6fb4, 12, 24}}, 24, 48},
        RuleCase{"Framework_BootLoad_Mode",
                 false,
                 {{0xfc388cdf, 24, 48}, {0x154e84e6, 36, 64}, {0xb2a70c11, 40, 72}, {0xcf4204d5, 52, 88}},
                 56,
                 96},
        RuleCase{"Framework_BootSector_Ident",
                 false,
                 {{0xea9e8f1f, 0, 0}, {0x2ae5b119, 4, 4}, {0xac4f57e0, 8, 8}, {0x97c121f2, 20, 24}, {0xb99b0efd, 52, 56}},
                 56,
                 64},
        // Its base is the engine's OnlineMenuBase: 68 bytes at width 4, 72 at width 8.
        RuleCase{"Framework_MenuOnlineNode", false, {{0x98923952, 68, 72}}, 72, 80},
        RuleCase{"Framework_MenuPage_ScrollingCredits_Style",
                 false,
                 {{0x1a283b19, 0, 0},
                  {0xb33a264f, 4, 8},
                  {0xa1d12853, 16, 24},
                  {0x30eddda8, 20, 28},
                  {0x90b9be1f, 24, 32},
                  {0x13957e94, 28, 36}},
                 32,
                 40},
        RuleCase{"Framework_ScreenMessageString",
                 false,
                 {{0x3b9eefe6, 0, 0},
                  {0xfea3a7b4, 4, 4},
                  {0xf6a43dd6, 8, 8},
                  {0xfd840745, 32, 40},
                  {0xc3306ecd, 36, 48},
                  {0xc1c51177, 40, 56},
                  {0x82dc1213, 44, 64},
                  {0x5a7ca6ed, 48, 72},
                  {0x1bf98588, 52, 80}},
                 56,
                 88},
        RuleCase{"faFramework_AlterAlpha_OnRuntimeClass",
                 true,
                 {{0x13b1857d, 0, 0},
                  {0x92a85acd, 12, 16},
                  {0xae1245a3, 20, 32},
                  {0xa58664ae, 21, 33},
                  {0xd38b5d87, 24, 36},
                  {0xd48bd886, 28, 40},
                  {0x00330205, 32, 44},
                  {0xedde02f0, 36, 48},
                  {0x139e8690, 40, 52}},
                 0,
                 0},
        RuleCase{"faFramework_EvaluateExpression",
                 true,
                 {{0xc1ea953c, 0, 0}, {0x41c51ff4, 24, 32}, {0x57f850d6, 28, 40}, {0x29b896a2, 32, 48}},
                 0,
                 0}),
    test_support::CaseNameFrom(&RuleCase::name));

TEST_F(FrameworkSchemaTest, RuleAtWidthFourGivesTheTableBackUnchanged)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    for (uint32_t c = 0; c < schema.classCount; ++c)
        EXPECT_EQ(schema.classes[c].size4, schema.classes[c].tabledSize) << schema.classes[c].name;
    for (uint32_t f = 0; f < schema.fieldCount; ++f)
        EXPECT_EQ(schema.fields[f].at4, schema.fields[f].tabled) << "field " << f;
    for (uint32_t t = 0; t < schema.tableCount; ++t) {
        for (uint32_t e = 0; e < schema.tables[t].entryCount; ++e)
            EXPECT_EQ(schema.tables[t].entries[e].at4, schema.tables[t].entries[e].tabled) << "entry " << e;
    }
}

TEST_F(FrameworkSchemaTest, LayoutFiguresAgreeWithThePropertyTypesAndTheEngineBase)
{
    const FixedSchema& schema = PreparedFrameworkSchema();
    const PropertyTypeTable narrow = BuildPropertyTypes(4);
    const PropertyTypeTable wide = BuildPropertyTypes(8);
    ASSERT_GT(schema.shapeCount, 0u);
    for (uint32_t i = 0; i < schema.shapeCount; ++i) {
        const FixedTypeShape& shape = schema.shapes[i];
        SCOPED_TRACE(::testing::Message() << "type " << int(shape.typeIndex));
        EXPECT_EQ(shape.size4, narrow[shape.typeIndex].size);
        EXPECT_EQ(shape.align4, narrow[shape.typeIndex].alignment);
        EXPECT_EQ(shape.size8, wide[shape.typeIndex].size);
        EXPECT_EQ(shape.align8, wide[shape.typeIndex].alignment);
    }
    ASSERT_EQ(schema.externalCount, 1u);
    const FixedExternal& base = schema.externals[0];
    const uint32_t hash = HashName(base.name);
    // The tabled field of Framework_MenuOnlineNode starts where OnlineMenuBase ends.
    EXPECT_EQ(base.size4, 68u);
    EXPECT_EQ(EngineCatalogueShape(hash, 4).size, base.size4);
    EXPECT_EQ(EngineCatalogueShape(hash, 8).size, base.size8);
}

TEST_F(FrameworkSchemaTest, ParentOfTheOnlineNodeIsFoundInTheEngineModule)
{
    const TypeDescriptor* node = Descriptor("Framework_MenuOnlineNode");
    ASSERT_NE(node, nullptr);
    const TypeDescriptor* parent = FindTypeDescriptor(node->parentHash, nullptr);
    ASSERT_NE(parent, nullptr);
    EXPECT_STREQ(parent->className, "OnlineMenuBase");
    EXPECT_GE(parent, EngineTypeDescriptors());
    EXPECT_LT(parent, EngineTypeDescriptors() + EngineTypeCount());
}

TEST_F(FrameworkSchemaTest, InstancesKnowTheirClassAndEveryAncestor)
{
    struct Kind {
        const char* name;
        std::vector<const char*> ancestors;
        std::vector<const char*> others;
        bool resetWritesNothing;  // no default in the class or its bases
    };
    const Kind kinds[] = {
        {"Framework_MenuItem_CheckBox",
         {"Framework_MenuItem_StateItem", "Framework_MenuItem"},
         {"Framework_MenuItem_CheckBox", "Framework_MenuItem_ListBox", "Framework_MenuPage"},
         false},
        {"Framework_MenuOnlineNode", {"OnlineMenuBase", "OnlineBase"}, {"OnlineMenu", "Framework_MenuPage"}, false},
        {"Framework_Base_Mode", {}, {"Framework_BootLoad_Mode", "Framework_MenuItem"}, false},
        {"Framework_Cursor_Region", {}, {"Framework_Cursor_AwarenessRegion"}, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const TypeDescriptor* descriptor = Descriptor(kind.name);
        ASSERT_NE(descriptor, nullptr);
        CQEntityClass* instance = CreateEntityClassInstance(descriptor, nullptr, 1, nullptr);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->typeHash, HashName(kind.name));
        EXPECT_STREQ(instance->className, kind.name);
        EXPECT_TRUE(instance->IsKindOf(HashName(kind.name)));
        EXPECT_EQ(instance->GetInstanceSize(), sizeof(CQEntityClass) + descriptor->size);
        for (const char* ancestor : kind.ancestors)
            EXPECT_EQ(instance->IsDerivedFrom(HashName(ancestor)), 1) << ancestor;
        for (const char* other : kind.others)
            EXPECT_EQ(instance->IsDerivedFrom(HashName(other)), 0) << other;
        for (uint32_t i = 0; kind.resetWritesNothing && i < descriptor->size; ++i)
            ASSERT_EQ(instance->Attributes()[i], 0) << "byte " << i;
        instance->Release();
    }
}

TEST_F(FrameworkSchemaTest, UnknownClassesHaveNoDescriptorAndNoView)
{
    EXPECT_EQ(Descriptor("Framework_NoSuchClass"), nullptr);
    EXPECT_EQ(View("faFramework_NoSuchAction"), nullptr);
    // A designer-data class has a descriptor, not a view.
    EXPECT_EQ(View("Framework_MenuItem"), nullptr);
    // An action class the tables hold no window for: no view.
    EXPECT_EQ(View("faFramework_StopTransition"), nullptr);
}

TEST_F(FrameworkSchemaTest, TablesHoldTheirEntriesSlotsAndSharedRecords)
{
    struct TableCase {
        uint32_t entries, slots, records, views;
    };
    const TableCase expected[] = {{297, 512, 24, 81}, {12, 16, 2, 9}};
    const FixedSchema& schema = PreparedFrameworkSchema();
    ASSERT_EQ(schema.tableCount, 2u);
    for (uint32_t t = 0; t < 2; ++t) {
        SCOPED_TRACE(::testing::Message() << "table " << t);
        const FixedTable& table = schema.tables[t];
        EXPECT_EQ(table.entryCount, expected[t].entries);
        EXPECT_EQ(table.slotCount, expected[t].slots);
        EXPECT_EQ(table.recordCount, expected[t].records);
        EXPECT_EQ(table.viewCount, expected[t].views);
        EXPECT_EQ(table.table->mask, expected[t].slots - 1);

        // The windows cover the entries in order, without overlap, all but the gaps.
        std::set<uint32_t> covered;
        uint32_t previousEnd = 0;
        for (uint32_t v = 0; v < table.viewCount; ++v) {
            const PropertyView& view = table.propertyViews[v];
            EXPECT_EQ(view.table, table.table);
            EXPECT_GE(view.first, previousEnd);
            EXPECT_LT(view.first, view.end);
            previousEnd = view.end;
            for (uint32_t e = view.first; e < view.end; ++e)
                covered.insert(e);
        }
        const std::set<uint32_t> gaps = t == 0 ? std::set<uint32_t>{291} : std::set<uint32_t>{};
        EXPECT_EQ(covered.size() + gaps.size(), table.entryCount);
        for (uint32_t gap : gaps) {
            EXPECT_EQ(covered.count(gap), 0u);
            EXPECT_EQ(table.table->entries[gap].nameHash, 0u);
            EXPECT_EQ(table.table->entries[gap].size, 0u);
        }

        // Each slot holds one entry; each covered entry is reached from its key's slot.
        std::set<int16_t> slotted;
        for (uint32_t s = 0; s < table.slotCount; ++s) {
            const int16_t at = table.table->slots[s];
            if (at == kEmptySlot)
                continue;
            EXPECT_TRUE(slotted.insert(at).second) << "slot " << s;
            EXPECT_EQ(covered.count(uint32_t(at)), 1u) << "slot " << s;
        }
        EXPECT_EQ(slotted.size(), covered.size());
        std::set<uint16_t> records;
        for (uint32_t e : covered) {
            const PropertyEntry& entry = table.table->entries[e];
            uint32_t slot = entry.nameHash & table.table->mask;
            while (table.table->slots[slot] != int16_t(e) && table.table->slots[slot] != kEmptySlot)
                slot = (slot + 1) & table.table->mask;
            EXPECT_EQ(table.table->slots[slot], int16_t(e)) << "entry " << e;
            EXPECT_EQ(entry.size, PropertyTypes[entry.typeIndex].size);
            records.insert(entry.record);
            const AttributeRecord& record = table.table->records[entry.record];
            EXPECT_EQ(record.mask, kWholeValueMask);
            EXPECT_EQ(record.count, 1u);
            EXPECT_EQ(record.flags, kAttrStatic);
        }
        EXPECT_EQ(records.size(), expected[t].records);
    }

    // A parameter of one key shares its record across views; other keys have their own, and
    // values without a designer range share one.
    const PropertyEntry* first = schema.tables[0].table->entries;
    EXPECT_EQ(first[4].nameHash, 0xd38b5d87u);   // the alpha change's duration
    EXPECT_EQ(first[13].nameHash, 0xd38b5d87u);  // the colour change's
    EXPECT_EQ(first[4].record, first[13].record);
    EXPECT_NE(first[4].record, first[5].record);
    EXPECT_EQ(first[0].record, first[9].record);  // two Nodes
    EXPECT_EQ(first[0].record, first[6].record);  // a Node and an Enum
    EXPECT_NE(first[0].record, first[4].record);
    const PropertyEntry* second = schema.tables[1].table->entries;
    EXPECT_EQ(second[4].typeIndex, kPropInt8);
    EXPECT_NE(second[4].record, second[5].record);
}

struct LookupCase {
    const char* label;
    const char* view;
    uint32_t key;
    bool found;
    uint8_t type;
    uint16_t at4, at8;
};

void PrintTo(const LookupCase& c, std::ostream* os)
{
    *os << c.label;
}

class FrameworkViewLookupTest : public FrameworkSchemaTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(FrameworkViewLookupTest, FindsOnlyTheKeysOfItsOwnWindow)
{
    const LookupCase& c = GetParam();
    const PropertyView* view = View(c.view);
    ASSERT_NE(view, nullptr);
    uint8_t block[256] = {};
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(view->Find(&ref, c.key, block), c.found ? 1 : 0);
    if (!c.found)
        return;
    EXPECT_EQ(ref.nameHash, c.key);
    EXPECT_EQ(ref.address, block + (kWide ? c.at8 : c.at4));
    EXPECT_EQ(ref.type.typeHash, PropertyTypes[c.type].typeHash);
    EXPECT_EQ(ref.count, 1u);
    EXPECT_EQ(ref.flags, kAttrStatic);
    EXPECT_EQ(ref.mask, kWholeValueMask);
    EXPECT_EQ(ref.range, nullptr);
    EXPECT_EQ(ref.indirect, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, FrameworkViewLookupTest,
    ::testing::Values(
        LookupCase{"AlphaDuration", "faFramework_AlterAlpha_OnRuntimeClass", 0xd38b5d87, true, kPropFloat, 24, 36},
        LookupCase{"AlphaSeesNotTheColourOfItsNeighbour", "faFramework_AlterAlpha_OnRuntimeClass", 0xf9e0c569, false,
                   0, 0, 0},
        LookupCase{"ColourOfItsOwn", "faFramework_AlterColour_OnRuntimeClass", 0xf9e0c569, true, kPropColour, 20, 32},
        LookupCase{"ColourSeesNotTheFlagOfItsNeighbour", "faFramework_AlterColour_OnRuntimeClass", 0x139e8690, false,
                   0, 0, 0},
        LookupCase{"KeyNoViewHolds", "faFramework_AlterAlpha_OnRuntimeClass", 0xdeadbeef, false, 0, 0, 0},
        LookupCase{"AfterAnExpression", "faFramework_EvaluateExpression", 0x29b896a2, true, kPropByteBool, 32, 48},
        LookupCase{"AfterAnAssetAttribute", "faFramework_SetStringOverlay", 0x29baeba6, true, kPropByteBool, 28, 32},
        LookupCase{"RightAfterTheGap", "faFramework_ShowDialog", 0x0c7b821b, true, kPropEnum, 0, 0},
        LookupCase{"LastActionEntry", "faFramework_ValidateControllerSetUp", 0x6d44a271, true, kPropByteBool, 1, 1},
        LookupCase{"FunctionTable", "ffFramework_IsControllerSetUpValidate", 0xcf16e386, true, kPropByteBool, 1, 1},
        LookupCase{"FunctionTableNode", "ffFramework_MenuComponent_Handle_IsTriggerEnabled", 0x6ff18069, true,
                   kPropNode, 12, 16},
        LookupCase{"SharedKeyInTheOtherTable", "ffFramework_MenuComponent_Handle_IsHandleEnabled", 0x6ff18069,
                   false, 0, 0, 0}),
    test_support::CaseNameFrom(&LookupCase::label));

TEST_F(FrameworkSchemaTest, PositionalLookupWalksTheWindowInEntryOrder)
{
    struct Walk {
        const char* view;
        std::vector<uint32_t> keys;
    };
    const Walk walks[] = {
        {"faFramework_AlterAlpha_OnRuntimeClass",
         {0x13b1857d, 0x92a85acd, 0xae1245a3, 0xa58664ae, 0xd38b5d87, 0xd48bd886, 0x00330205, 0xedde02f0, 0x139e8690}},
        {"faFramework_SetStringOverlay", {0xb7cb9016, 0xe664bbec, 0xfe3d5014, 0xca759d7c, 0x29baeba6}},
        {"ffFramework_IsControllerSetUpValidate", {0x0858d589, 0xcf16e386, 0x6d44a271}},
    };
    uint8_t block[128] = {};
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.view);
        const PropertyView* view = View(walk.view);
        ASSERT_NE(view, nullptr);
        for (uint32_t i = 0; i < walk.keys.size(); ++i) {
            PropertyRef ref = PropertyRef::Init();
            uint32_t index = i;
            ASSERT_EQ(view->GetByIndex(&ref, &index, block), 1) << i;
            EXPECT_EQ(ref.nameHash, walk.keys[i]) << i;
        }
        // Past the window the index comes back less the view's count, for a base to go on.
        PropertyRef ref = PropertyRef::Init();
        uint32_t index = uint32_t(walk.keys.size()) + 2;
        EXPECT_EQ(view->GetByIndex(&ref, &index, block), 0);
        EXPECT_EQ(index, 2u);
    }
}

} // namespace
