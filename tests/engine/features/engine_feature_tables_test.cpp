#include "engine/features/engine_features.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <set>
#include <utility>

#include "engine/designer/feature_property_table.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/placement/placement_features.h"
#include "engine/registry/data_reader.h"
#include "engine/registry/property_types.h"
#include "engine_feature_fixture.h"
#include "support/designer_data_writer.h"

namespace {

TEST(EngineFeatureTables, EveryRecordIsFoundByItsHashAndNamesAClass)
{
    for (auto [table, count] : {std::pair{EngineFeatureFunctions(), EngineFeatureFunctionCount()},
                                std::pair{EngineFeatureActions(), EngineFeatureActionCount()}}) {
        std::set<uint32_t> seen;
        for (uint32_t i = 1; i < count; ++i) {
            SCOPED_TRACE(table[i].name);
            EXPECT_TRUE(seen.insert(table[i].nameHash).second) << "one record a hash";
            EXPECT_NE(table[i].create, nullptr);
            EXPECT_EQ(SearchFeatureTable(table, count, table[i].nameHash), i);
        }
    }
}

// The views tile the shared table: each class's entries follow the previous class's, and the
// classes with parameters cover every entry once.
TEST(EngineFeatureTables, TheClassViewsTileTheSharedParameterTable)
{
    const FeaturePropertyTable& properties = EngineFeatureProperties();
    uint32_t next = 0;
    for (uint32_t c = 0; c < kEngineFeatureClassCount; ++c) {
        const PropertyView& view = properties.View(c);
        EXPECT_EQ(view.table, &properties.Table()) << "class " << c;
        EXPECT_EQ(view.first, next) << "class " << c;
        EXPECT_LE(view.first, view.end) << "class " << c;
        next = view.end;
    }
    // The whole table: at most 40 percent of the slots in use.
    EXPECT_LE(uint64_t(next) * 10, uint64_t(properties.Table().mask + 1) * 4);
}

} // namespace
namespace {

// With every family in, the engine's tables hold 22 feature functions and 200 feature
// actions, each behind the empty record.
TEST(EngineFeatureTables, HoldEveryFeatureFunctionAndActionBehindTheEmptyRecord)
{
    EXPECT_EQ(EngineFeatureFunctionCount(), 23u);
    EXPECT_EQ(EngineFeatureActionCount(), 201u);
    EXPECT_EQ(uint32_t(kEngineFeatureClassCount), 22u + 200u) << "one class view per feature";
}

// What the shared parameter table holds, counted by type over the class views.
struct TableCounts {
    uint32_t entries = 0;
    uint32_t viewsWithParameters = 0;
    std::map<uint8_t, uint32_t> byType;
    std::map<uint32_t, uint32_t> stringsByLength;
    uint32_t flaggedNodes = 0;
};

TableCounts CountEngineParameters()
{
    const FeaturePropertyTable& properties = EngineFeatureProperties();
    const PropertyTable& table = properties.Table();
    TableCounts counts;
    for (uint32_t c = 0; c < kEngineFeatureClassCount; ++c) {
        const PropertyView& view = properties.View(c);
        if (view.end > view.first)
            ++counts.viewsWithParameters;
        for (uint32_t i = view.first; i < view.end; ++i) {
            const PropertyEntry& entry = table.entries[i];
            const AttributeRecord& record = table.records[entry.record];
            ++counts.entries;
            ++counts.byType[entry.typeIndex];
            if (entry.typeIndex == kPropString)
                ++counts.stringsByLength[record.count];
            if (entry.typeIndex == kPropNode && (record.flags & 0x40) != 0)
                ++counts.flaggedNodes;
        }
    }
    return counts;
}

struct TypeCount {
    const char* type;
    uint8_t index;
    uint32_t count;
};

// The parameters the feature families list, by type, with the catalogue's summary of the
// engine table (782 entries) less its four Pointer entries: the run-time fields of
// faSetNodeToLookAt (its turn and observed node) and faUpdateTrackingCamera (its behaviour)
// are never read from designer data, and their classes keep them outside the parameter list.
TEST(EngineFeatureTables, TheParameterTableHoldsWhatTheFamiliesList)
{
    const TableCounts counts = CountEngineParameters();
    EXPECT_EQ(counts.viewsWithParameters, 194u);
    EXPECT_EQ(counts.entries, 778u);
    const TypeCount expected[] = {
        {"Float", kPropFloat, 212},           {"Node", kPropNode, 199},
        {"ByteBool", kPropByteBool, 105},     {"Enum", kPropEnum, 94},
        {"UInt8", kPropUInt8, 32},            {"String", kPropString, 28},
        {"BitfieldEntry", kPropBitfieldEntry, 26}, {"Int32", kPropInt32, 18},
        {"Colour", kPropColour, 13},          {"Asset", kPropAsset, 11},
        {"Bitfield", kPropBitfield, 9},       {"AssetAttribute", kPropAssetAttribute, 9},
        {"Vector3", kPropVector3, 8},         {"StringCrc", kPropStringCrc, 6},
        {"Int8", kPropInt8, 3},               {"ActionList", kPropActionList, 2},
        {"EnumSet", kPropEnumSet, 1},         {"UInt32", kPropUInt32, 1},
        {"Expression", kPropExpression, 1},   {"Pointer", kPropPointer, 0},
    };
    uint32_t listed = 0;
    for (const TypeCount& t : expected) {
        const auto found = counts.byType.find(t.index);
        EXPECT_EQ(found != counts.byType.end() ? found->second : 0u, t.count) << t.type;
        listed += t.count;
    }
    EXPECT_EQ(listed, counts.entries) << "no entry of a type not listed";
    EXPECT_EQ(counts.stringsByLength, (std::map<uint32_t, uint32_t>{{32, 11}, {64, 9}, {128, 7}, {256, 1}}));
    EXPECT_EQ(counts.flaggedNodes, 7u);
    EXPECT_EQ(EngineFeatureProperties().Table().mask + 1, 2048u);
}

// Each bit of a Bitfield is stored as a value of its own: a class that lists no entries for
// its bits would read them as its following parameters.
struct BitsCase {
    const char* feature;
    std::vector<uint32_t> masks;
};

TEST(EngineFeatureTables, EveryBitfieldIsFollowedByAnEntryForEachOfItsBits)
{
    const BitsCase cases[] = {
        {"faExecuteActionList", {0x1, 0x2}},
        {"ffIsNearNodeOfType", {0x1, 0x2}},
        {"faAttachNode", {0x1, 0x2, 0x4, 0x8}},
        {"faEnableNode", {0x1, 0x2}},
        {"faShowNode", {0x1, 0x2}},
        {"faFollowSpline", {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40}},
        {"faEnableCollision", {0x1, 0x2}},
        {"faUpdateTrackingCamera", {0x1, 0x2}},
        {"faAlterAlongSpline", {0x1, 0x2, 0x4}},
    };
    for (const BitsCase& c : cases) {
        SCOPED_TRACE(c.feature);
        const bool function = c.feature[1] == 'f';
        std::unique_ptr<CQFunctionActionParms> block = feature_test::BlockFromEngineRecord(c.feature, function, false);
        ASSERT_NE(block, nullptr);
        std::vector<PropertyRef> refs;
        uint32_t index = 0;
        for (PropertyRef ref = PropertyRef::Init(); block->GetPropertyAt(&index, &ref) != 0; ++index)
            refs.push_back(ref);
        size_t at = 0;
        while (at < refs.size() && refs[at].type.typeHash != kTypeBitfield)
            ++at;
        ASSERT_LT(at, refs.size()) << "a Bitfield";
        ASSERT_LE(at + 1 + c.masks.size(), refs.size());
        for (size_t b = 0; b < c.masks.size(); ++b) {
            const PropertyRef& entry = refs[at + 1 + b];
            EXPECT_EQ(entry.type.typeHash, kTypeBitfieldEntry) << b;
            EXPECT_EQ(entry.mask, c.masks[b]) << b;
            EXPECT_EQ(entry.address, refs[at].address) << "bits of the same word " << b;
        }
        if (at + 1 + c.masks.size() < refs.size()) {
            EXPECT_NE(refs[at + 1 + c.masks.size()].type.typeHash, kTypeBitfieldEntry) << "no more bits";
        }
    }
}

// Stored positionally: the bits come between the moving node and the speed.
TEST(EngineFeatureTables, StoredBitsFillTheWordAndTheParametersAfterThemKeepTheirPlaces)
{
    test_support::DesignerDataWriter data(true);
    data.Hash(0x5A1E).Int(0).Hash(0x3071).Int(0);  // spline node, moving node
    for (int bit : {1, 0, 1, 0, 0, 1, 0})
        data.Int(bit);
    data.Float(250.0f).Int(1).Int(2).Float(3.0f).Float(400.0f).Float(0.0f).Int(0);
    const std::vector<uint8_t> bytes = data.Bytes();
    CQDataReader reader = feature_test::ReaderOver(bytes);
    faFollowSpline step;
    step.ResetParams();
    step.ReadDesignerData(&reader);
    EXPECT_EQ(step.params.mode, kFollowByDistance | kFollowRestartSplineTimer | kFollowFaceAlong);
    EXPECT_EQ(step.params.speed, 250.0f);
    EXPECT_EQ(step.params.parametrisation, 1);
    EXPECT_EQ(step.params.endBehaviour, 2);
    EXPECT_EQ(step.params.offset, 3.0f);
    EXPECT_EQ(step.params.maxSpeed, 400.0f);
}

} // namespace
