// The designer data of controllers, cursors and cursor regions, the interface tuning, users,
// profiles, game saves and the online texts: every field of each class reset over a poisoned
// block to its default, and the class relations the readers rely on (their sizes are in the
// framework data class tests).

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <vector>

#include "engine/designer/entity_class.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_data_module.h"
#include "framework_data_probe.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"

namespace {

using namespace framework_data_probe;

enum class CursorStored { Byte, Word, Float, Node, Asset, Attribute, List };

struct Field {
    uint32_t key;
    CursorStored stored;
    uint32_t word;  // a byte or word, a Node's or Asset's name hash, an attribute's entry hash
    float number;
};

Field Byte(uint32_t key, uint32_t value) { return {key, CursorStored::Byte, value, 0}; }
Field Word(uint32_t key, uint32_t value) { return {key, CursorStored::Word, value, 0}; }
Field Real(uint32_t key, float value) { return {key, CursorStored::Float, 0, value}; }
Field Node(uint32_t key, uint32_t hash) { return {key, CursorStored::Node, hash, 0}; }
Field Asset(uint32_t key, uint32_t hash) { return {key, CursorStored::Asset, hash, 0}; }
Field Text(uint32_t key, uint32_t entry) { return {key, CursorStored::Attribute, entry, 0}; }
Field List(uint32_t key) { return {key, CursorStored::List, 0, 0}; }

struct ClassCase {
    const char* className;
    std::vector<Field> fields;  // every own field, in block order
};

void PrintTo(const ClassCase& c, std::ostream* os)
{
    *os << c.className << " (" << c.fields.size() << " fields)";
}

class ControllerCursorData : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

class ControllerCursorDefaults : public ControllerCursorData, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ControllerCursorDefaults, ResetWritesEveryFieldsDefaultOverPoison)
{
    const ClassCase& c = GetParam();
    const int32_t index = ClassIndex(c.className);
    ASSERT_GE(index, 0);
    EXPECT_EQ(PreparedFrameworkSchema().classes[index].fieldCount, c.fields.size()) << "own fields";
    CQEntityClass* instance = PoisonedThenReset(c.className);
    ASSERT_NE(instance, nullptr);
    for (size_t i = 0; i < c.fields.size(); ++i) {
        const Field& f = c.fields[i];
        SCOPED_TRACE(::testing::Message() << "field " << i + 1 << " key 0x" << std::hex << f.key);
        const int32_t offset = FieldOffset(c.className, f.key);
        ASSERT_GE(offset, 0);
        switch (f.stored) {
        case CursorStored::Byte:
            EXPECT_EQ(ValueAt<uint8_t>(instance, offset), f.word);
            break;
        case CursorStored::Word:
            EXPECT_EQ(ValueAt<uint32_t>(instance, offset), f.word);
            break;
        case CursorStored::Float:
            EXPECT_EQ(ValueAt<float>(instance, offset), f.number);
            break;
        case CursorStored::Node: {
            const NodeValue node = ValueAt<NodeValue>(instance, offset);
            EXPECT_EQ(node.nameHash, f.word);
            EXPECT_EQ(node.scope, 0);
            EXPECT_EQ(node.handle, nullptr);
            break;
        }
        case CursorStored::Asset: {
            const AssetValue asset = ValueAt<AssetValue>(instance, offset);
            EXPECT_EQ(asset.nameHash, f.word);
            EXPECT_EQ(asset.handle, nullptr);
            EXPECT_EQ(asset.mode, kAssetLookupFlags);
            break;
        }
        case CursorStored::Attribute: {
            const AssetAttributeValue text = ValueAt<AssetAttributeValue>(instance, offset);
            EXPECT_EQ(text.assetHash, kFrameworkStrings);
            EXPECT_EQ(text.attributeHash, f.word);
            break;
        }
        case CursorStored::List:
            EXPECT_EQ(ValueAt<void*>(instance, offset), nullptr);
            break;
        }
    }
    instance->Release();
}

std::vector<ClassCase> Classes()
{
    std::vector<Field> hci = {Asset(0x81eae82c, 0x0cffa80d), Word(0x8d5ec936, 1), Word(0x1a04622e, 1),
                              Real(0xdac859a8, 1.0f),        Word(0x8aeaf386, 0), Word(0xa4d93eea, 0)};
    // Fields 7 to 28: enumerations.
    const uint32_t enumKeys[] = {0xb8dd3929, 0xf659255a, 0xe7f7c84e, 0xb30626be, 0x0c89b331, 0xb02d25a1,
                                 0x7df15a31, 0x1c2c05ec, 0x323763f4, 0xc5203d2b, 0x627f7868, 0xa165a804,
                                 0x28a0bfc2, 0x41af686f, 0xab8223ca, 0x526792ff, 0xe37c3ecd, 0x8d40bf7e,
                                 0xef2e220a, 0x31799de2, 0xa0e81bcf, 0xe875a525};
    const uint32_t enumDefaults[] = {1, 0, 2, 0, 1, 0, 2, 0, 2, 0, 1, 0, 1, 0, 2, 0, 2, 0, 2, 0, 2, 0};
    for (size_t i = 0; i < sizeof enumKeys / sizeof enumKeys[0]; ++i)
        hci.push_back(Word(enumKeys[i], enumDefaults[i]));
    const std::vector<Field> hciRest = {
        Byte(0x409c5687, 0),     Real(0x2f3c2a66, 10.0f),  Byte(0x8054facf, 0),      Real(0x7b243272, 0.4f),
        Real(0x6a89f99f, 0.3f),  Real(0x252244d8, 0.4f),   Real(0xf04a401c, 1000.0f), Real(0x32136651, 1100.0f),
        Byte(0xc25e1151, 0),     Real(0xfe90a7a7, 160.0f), Real(0xb7fd3e5b, 160.0f), Real(0x079b926d, 160.0f),
        Real(0xf4fb15f6, 170.0f), Byte(0xe8281824, 0),     Word(0x2120a84e, 350),    Word(0x5c9423d8, 840),
        Word(0x3d8188f6, 2000),  Word(0x40350360, 75),     Byte(0xf72fb45e, 0),      Real(0x2331dc7e, 55.0f),
        Real(0x657ca7a7, 45.0f), Real(0x7a693d59, 15.0f),  Real(0x7d9fde5f, 20.0f),  Real(0x9759a4a6, 25.0f),
        Word(0xca1f3f92, 50),    Word(0x7f0e5548, 0),      Byte(0x6c7bcdee, 0),      Byte(0x6b3780ff, 1),
        Byte(0xba495249, 0),     Real(0xa2d3fc3f, 10.0f),  Real(0x70579262, 10.0f)};
    hci.insert(hci.end(), hciRest.begin(), hciRest.end());

    std::vector<Field> extended = {Byte(0xb018cd33, 0), Word(0x0c7b821b, 0)};
    for (uint32_t key : {0xa2f55666u, 0x7aa23864u, 0x286e56fdu, 0x38367dc9u, 0x54453ddbu, 0x441d16efu, 0x0973da87u,
                         0xd124b485u, 0xd1ad4784u, 0x4a23a745u, 0x5e194835u})
        extended.push_back(List(key));
    std::vector<Field> image = {Word(0x83e635db, 0)};
    for (uint32_t key : {0xa26d47c9u, 0xaf2e6110u, 0xabef7ca7u, 0xb5a82ca2u, 0xb1693115u, 0xbc2a17ccu, 0xb8eb0a7bu})
        image.push_back(Asset(key, 0));

    return {
        {"Framework_Controller_Properties",
         {Byte(0xd32a9cf7, 0),      Node(0x4a5c843e, 0x6359e76f), Node(0xa88e991f, 0xdf27bf11),
          Node(0xa1fa1b97, 0xe1efba6a), Real(0xe65d78ba, 7.0f),   Byte(0x95c2d1d9, 1),
          Word(0x786389af, 1),      Real(0xb158d092, 0.4f),       Real(0xfd41e542, 0.4f),
          Real(0xabd023b0, 0.25f),  Real(0x438322ea, 0.4f),       Real(0x6ab72097, 0.4f),
          Real(0x0fd307ec, 0.4f),   Real(0x11fc552c, 0.4f),       Real(0x8d5b8291, 0.4f),
          Word(0xc2bc73ad, 10),     Node(0x42132087, 0x3387cf6f), Node(0x03c702ec, 0x02877cff),
          Node(0x0e842435, 0x0fc45a26), Node(0x0a453982, 0),      Node(0x14026987, 0),
          Byte(0x6638210a, 1),      Byte(0xd79d0ad9, 0),          Byte(0xeea90667, 0),
          Byte(0x6a19b330, 0),      Byte(0x384d36d2, 0),          Byte(0x08876843, 0),
          Byte(0xd391f7cd, 1)}},
        {"Framework_UniversalController", {Word(0x4c6f08b9, 0)}},
        {"Framework_Cursor_Region", {}},
        {"Framework_Cursor_AwarenessRegion", {Word(0x6d975bb1, 0)}},
        {"Framework_Cursor_SelectionRegion", {Word(0x6d975bb1, 0)}},
        {"Framework_Cursor_ExtendedCursor", extended},
        {"Framework_Cursor_CursorImage", image},
        {"Framework_HCI_Properties", hci},
        {"Framework_User_Properties", {}},
        {"Framework_Profile_Name", {}},
        {"Framework_Profile_Picture", {}},
        {"Framework_Debug_UserProfileViewer", {}},
        {"Framework_Profile_Properties", {Asset(0xd3bbacda, 0x3012811d)}},
        {"Framework_GameSave_Properties",
         {Byte(0x17710d44, 0), List(0xb67a35c1), List(0xfeaa7492), List(0xedab914f), Asset(0xdbb1e130, 0x4b386a0f),
          Asset(0x0f736fc6, 0x529c25a7), Asset(0x126c03b8, 0x4777074c), Asset(0x9a17b365, 0x61f27cd9),
          Text(0x2ff7c6b0, 0xe1460fb2), Text(0x59e11641, 0x0da4aee7), Text(0x8182a8f8, 0x3fe0563b),
          Text(0xd249634d, 0x1c856aca), Real(0xd600cd8c, 1.0f), Real(0x436f255d, 1.0f)}},
        {"Framework_Online_Properties", {Text(0x4b5605af, 0xaf7b4b01), Text(0xf70cfc90, 0xb4d11488)}},
    };
}

INSTANTIATE_TEST_SUITE_P(Classes, ControllerCursorDefaults, ::testing::ValuesIn(Classes()),
                         test_support::CaseNameFrom(&ClassCase::className));

TEST_F(ControllerCursorData, TheReadersFindTheClassesByTheirListedHashes)
{
    const struct {
        uint32_t hash;
        const char* name;
    } listed[] = {{0xc0ad448a, "Framework_Controller_Properties"},
                  {0x260001e7, "Framework_UniversalController"},
                  {0xd35a2c12, "Framework_GameSave_Properties"}};
    for (const auto& l : listed) {
        const TypeDescriptor* descriptor = FindFrameworkDataClass(l.hash);
        ASSERT_NE(descriptor, nullptr) << l.name;
        EXPECT_STREQ(descriptor->className, l.name);
    }
}

// Both region classes are regions; neither is the other, though their one field shares a key.
TEST_F(ControllerCursorData, RegionClassesAreRegionsButNotEachOther)
{
    const uint32_t region = HashName("Framework_Cursor_Region");
    const uint32_t awareness = HashName("Framework_Cursor_AwarenessRegion");
    const uint32_t selection = HashName("Framework_Cursor_SelectionRegion");
    CQEntityClass* a = PoisonedThenReset("Framework_Cursor_AwarenessRegion");
    CQEntityClass* s = PoisonedThenReset("Framework_Cursor_SelectionRegion");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(a->IsKindOf(region));
    EXPECT_TRUE(s->IsKindOf(region));
    EXPECT_TRUE(a->IsKindOf(awareness));
    EXPECT_FALSE(a->IsKindOf(selection));
    EXPECT_FALSE(s->IsKindOf(awareness));
    // The universal controller and the controller properties are plain entity classes.
    CQEntityClass* u = PoisonedThenReset("Framework_UniversalController");
    ASSERT_NE(u, nullptr);
    EXPECT_FALSE(u->IsKindOf(region));
    EXPECT_FALSE(u->IsKindOf(0xc0ad448a));
    a->Release();
    s->Release();
    u->Release();
}

} // namespace
