// The framework's designer-data classes as instances: their sizes at both pointer widths,
// what each constructor stamps into the header, the defaults a reset writes (bases first,
// then the class's own, then the inherited ones it changes), ancestry, and the factory's
// room for sizes that come from package data.

#include "framework/base/framework_schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "engine/designer/engine_type_module.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_data_module.h"
#include "framework_data_probe.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/heap_backend.h"
#include "support/case_names.h"
#include "support/memory_system.h"

namespace {

using namespace framework_data_probe;

uint32_t WordAt(const uint8_t* at)
{
    uint32_t word = 0;
    std::memcpy(&word, at, sizeof(word));
    return word;
}

class FrameworkDataClassTest : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

// Sizes: the designer tools' figures at width 4, the layout rule's at width 8 worked by hand
// (ProjectSettings has no pointer and only rounds to 8; BootLoad_Mode's two Assets grow to 24
// and its two Nodes to 16 at multiples of 8; StrapsWarning's Node grows to 16, its named Asset
// keeps its 32 bytes of name behind the 24-byte value, the four other Assets take 24 each).
struct SizeCase {
    const char* name;
    uint32_t blockAtFour, instanceAtFour, blockAtEight;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameworkDataSizeTest : public FrameworkDataClassTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FrameworkDataSizeTest, BlocksAreTheToolsFiguresAtWidthFourAndTheRulesAtWidthEight)
{
    const SizeCase& c = GetParam();
    const int32_t index = ClassIndex(c.name);
    ASSERT_GE(index, 0);
    const FixedClass& entry = PreparedFrameworkSchema().classes[index];
    EXPECT_EQ(FixedSize(entry, 4), c.blockAtFour);
    EXPECT_EQ(kHeaderAtWidthFour + FixedSize(entry, 4), c.instanceAtFour);
    EXPECT_EQ(FixedSize(entry, 8), c.blockAtEight);

    const uint32_t native = kWide ? c.blockAtEight : c.blockAtFour;
    const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName(c.name));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->size, native);
    CQEntityClass* instance = PoisonedThenReset(c.name);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetInstanceSize(), sizeof(CQEntityClass) + native);
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(Classes, FrameworkDataSizeTest,
                         ::testing::Values(SizeCase{"Framework_ProjectSettings", 20, 76, 24},
                                           SizeCase{"Framework_BootLoad_Mode", 56, 112, 96},
                                           SizeCase{"Framework_BootState_StrapsWarning", 124, 180, 192},
                                           SizeCase{"Framework_User_Properties", 0, 56, 0},
                                           // Transitions, the fade and the screen: no pointer in
                                           // the first two (28 rounds to 32; the video class's name
                                           // at the base's 32, its switch at 64, 65 rounds to 72);
                                           // the screen-render class's two Nodes grow to 16 at 0
                                           // and 24.
                                           SizeCase{"Framework_Transition", 28, 84, 32},
                                           SizeCase{"Framework_Transition_Video", 64, 120, 72},
                                           SizeCase{"Framework_ScreenRender_Properties", 28, 84, 40},
                                           SizeCase{"Framework_StateReporter", 24, 80, 32},
                                           SizeCase{"Framework_ScreenFade_FullFade", 12, 68, 16},
                                           // Controllers, cursors, the interface tuning, saves:
                                           // the controller class's five Nodes grow to 16 at 8,
                                           // 24, 40 (after the byte at 0) and its last five at
                                           // 104 to 168, seven bytes close at 191 and round to
                                           // 192; the tuning's leading Asset grows by 12 and
                                           // shifts the rest (252 rounds to 256); eleven action
                                           // lists of 8 from 8; seven Assets of 24 from 8; the
                                           // save class's lists at 8, 16, 24, its Assets from 32
                                           // to 128, its attributes keep their size.
                                           SizeCase{"Framework_Controller_Properties", 156, 212, 192},
                                           SizeCase{"Framework_UniversalController", 4, 60, 8},
                                           SizeCase{"Framework_Cursor_Region", 0, 56, 0},
                                           SizeCase{"Framework_Cursor_AwarenessRegion", 4, 60, 8},
                                           SizeCase{"Framework_Cursor_SelectionRegion", 4, 60, 8},
                                           SizeCase{"Framework_Cursor_ExtendedCursor", 52, 108, 96},
                                           SizeCase{"Framework_Cursor_CursorImage", 88, 144, 176},
                                           SizeCase{"Framework_HCI_Properties", 240, 296, 256},
                                           SizeCase{"Framework_Profile_Name", 0, 56, 0},
                                           SizeCase{"Framework_Profile_Picture", 0, 56, 0},
                                           SizeCase{"Framework_Debug_UserProfileViewer", 0, 56, 0},
                                           SizeCase{"Framework_Profile_Properties", 12, 68, 24},
                                           SizeCase{"Framework_GameSave_Properties", 104, 160, 168},
                                           SizeCase{"Framework_Online_Properties", 16, 72, 16}),
                         test_support::CaseNameFrom(&SizeCase::name));

// What each constructor stamps into the header.
struct IdentityCase {
    const char* name;
    uint32_t identification;
    const char* runtimeClass;  // null: none
};

void PrintTo(const IdentityCase& c, std::ostream* os)
{
    *os << c.name;
}

class FrameworkDataIdentityTest : public FrameworkDataClassTest,
                                  public ::testing::WithParamInterface<IdentityCase> {};

TEST_P(FrameworkDataIdentityTest, ConstructorStampsNameIdentificationRuntimeClassAndHash)
{
    const IdentityCase& c = GetParam();
    CQEntityClass* instance = PoisonedThenReset(c.name);
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->className, c.name);
    EXPECT_EQ(instance->flags, 0u);
    EXPECT_EQ(instance->layoutHash, c.identification);
    EXPECT_EQ(instance->companionClassHash, c.runtimeClass != nullptr ? HashName(c.runtimeClass) : 0u);
    EXPECT_EQ(instance->typeHash, HashName(c.name));
    EXPECT_EQ(instance->refCount, 1);
    EXPECT_EQ(instance->resource, nullptr);
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Classes, FrameworkDataIdentityTest,
    ::testing::Values(
        IdentityCase{"Framework_BootState_Static", 0x1b184b65, "korvex::framework::boot::BootLoadState_Static"},
        IdentityCase{"Framework_DefaultSettings", 0x136e2e1b, nullptr},
        IdentityCase{"Framework_MenuItem_ListBox", 0x40a362b1, "korvex::framework::menu::MenuItem_ListBox"},
        IdentityCase{"Framework_Transition_Video", 0xab5afbc0, "korvex::framework::transition::CTransition_Video"},
        IdentityCase{"Framework_User_Properties", 0x244ce443, nullptr}),
    test_support::CaseNameFrom(&IdentityCase::name));

// Defaults after a reset over a poisoned block: each value, zeros included, was written.
enum class ResetStored { Byte, Word, Float, Node, Asset };

struct ResetCase {
    const char* label;
    const char* className;
    uint32_t key;
    ResetStored stored;
    uint32_t word;  // a byte, word, or the name hash of a Node or an Asset
    float number;
};

void PrintTo(const ResetCase& c, std::ostream* os)
{
    *os << c.label;
}

class FrameworkDataResetTest : public FrameworkDataClassTest, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(FrameworkDataResetTest, ResetWritesTheDesignerDefault)
{
    const ResetCase& c = GetParam();
    CQEntityClass* instance = PoisonedThenReset(c.className);
    ASSERT_NE(instance, nullptr);
    const int32_t offset = FieldOffset(c.className, c.key);
    ASSERT_GE(offset, 0);
    const uint8_t* at = instance->Attributes() + offset;
    switch (c.stored) {
    case ResetStored::Byte:
        EXPECT_EQ(*at, c.word);
        break;
    case ResetStored::Word:
        EXPECT_EQ(WordAt(at), c.word);
        break;
    case ResetStored::Float: {
        float value = 0;
        std::memcpy(&value, at, sizeof(value));
        EXPECT_EQ(value, c.number);
        break;
    }
    case ResetStored::Node: {
        NodeValue node{};
        std::memcpy(&node, at, sizeof(node));
        EXPECT_EQ(node.nameHash, c.word);
        EXPECT_EQ(node.scope, 0);
        EXPECT_EQ(node.handle, nullptr);
        break;
    }
    case ResetStored::Asset: {
        AssetValue asset{};
        std::memcpy(&asset, at, sizeof(asset));
        EXPECT_EQ(asset.nameHash, c.word);
        EXPECT_EQ(asset.handle, nullptr);
        EXPECT_EQ(asset.mode, kAssetLookupFlags);
        break;
    }
    }
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, FrameworkDataResetTest,
    ::testing::Values(
        ResetCase{"BootStateSwitchIsOff", "Framework_BootState", 0xfb7c9e24, ResetStored::Byte, 0, 0},
        ResetCase{"StaticTurnsTheInheritedSwitchOn", "Framework_BootState_Static", 0xfb7c9e24, ResetStored::Byte, 1, 0},
        ResetCase{"StaticKeepsTheInheritedEnum", "Framework_BootState_Static", 0xcf4204d5, ResetStored::Word, 0, 0},
        ResetCase{"StaticMessageValue", "Framework_BootState_Static", 0xf10c9f57, ResetStored::Word, 1, 0},
        ResetCase{"StaticSkippable", "Framework_BootState_Static", 0x2dee0747, ResetStored::Byte, 1, 0},
        ResetCase{"StaticSectorNone", "Framework_BootState_Static", 0xfd5a27ee, ResetStored::Node, 0, 0},
        ResetCase{"StaticSeconds", "Framework_BootState_Static", 0x6ebd31ed, ResetStored::Float, 0, 3.0f},
        ResetCase{"IdentsSkippable", "Framework_BootState_Idents", 0xdaa4a065, ResetStored::Byte, 1, 0},
        ResetCase{"StrapsSwitchStaysOff", "Framework_BootState_StrapsWarning", 0xfb7c9e24, ResetStored::Byte, 0, 0},
        ResetCase{"StrapsImageSeconds", "Framework_BootState_StrapsWarning", 0x282c3435, ResetStored::Float, 0, 5.0f},
        ResetCase{"StrapsEndSeconds", "Framework_BootState_StrapsWarning", 0x1914e25e, ResetStored::Float, 0, 20.0f},
        ResetCase{"StrapsFirstImage", "Framework_BootState_StrapsWarning", 0x09bd4d97, ResetStored::Asset, 0x9a6873ad, 0},
        ResetCase{"StrapsSecondImage", "Framework_BootState_StrapsWarning", 0x04fe6b4e, ResetStored::Asset, 0xb45bb9e8, 0},
        ResetCase{"StrapsFourthImageNone", "Framework_BootState_StrapsWarning", 0x1e7826fc, ResetStored::Asset, 0, 0},
        ResetCase{"IdentMessageValue", "Framework_BootSector_Ident", 0xea9e8f1f, ResetStored::Word, 6, 0},
        ResetCase{"IdentOverlayNode", "Framework_BootSector_Ident", 0xac4f57e0, ResetStored::Node, 0x0a1d11cf, 0},
        ResetCase{"IdentVideoNameEmpty", "Framework_BootSector_Ident", 0x97c121f2, ResetStored::Byte, 0, 0},
        ResetCase{"IdentSeconds", "Framework_BootSector_Ident", 0xb99b0efd, ResetStored::Float, 0, 3.0f},
        ResetCase{"BootLoadInheritsAssetNone", "Framework_BootLoad_Mode", 0xd11b1879, ResetStored::Asset, 0, 0},
        ResetCase{"BootLoadOverlayNode", "Framework_BootLoad_Mode", 0xfc388cdf, ResetStored::Node, 0x4ad548ef, 0},
        ResetCase{"BootLoadModeChange", "Framework_BootLoad_Mode", 0x154e84e6, ResetStored::Word, 3, 0},
        ResetCase{"BootLoadSecondValue", "Framework_BootLoad_Mode", 0xcf4204d5, ResetStored::Word, 2, 0},
        ResetCase{"FrontEndThirdEnum", "Framework_FrontEnd_Mode", 0x5ff940ba, ResetStored::Word, 8, 0},
        ResetCase{"FrontEndAddsMenuPages", "Framework_FrontEnd_Mode", 0x3e1a034e, ResetStored::Byte, 1, 0},
        ResetCase{"GameLevelAddsMenuPages", "Framework_GameLevel_Mode", 0x3e1a034e, ResetStored::Byte, 1, 0},
        ResetCase{"GameFirstEnum", "Framework_Game_Mode", 0x0f9eae7c, ResetStored::Word, 5, 0},
        ResetCase{"GlobalAssetNone", "Framework_Global_Mode", 0xa568a4ad, ResetStored::Asset, 0, 0},
        ResetCase{"ProjectArcadeOff", "Framework_ProjectSettings", 0x53405697, ResetStored::Byte, 0, 0},
        ResetCase{"ProjectGameLevelOn", "Framework_ProjectSettings", 0xe89e295a, ResetStored::Byte, 1, 0},
        ResetCase{"ProjectValueWord", "Framework_ProjectSettings", 0x44b29868, ResetStored::Word, 10, 0},
        ResetCase{"ProjectUnappliedCount", "Framework_ProjectSettings", 0x691a9ddf, ResetStored::Byte, 32, 0},
        ResetCase{"ProjectScriptedControllerOff", "Framework_ProjectSettings", 0x3220af56, ResetStored::Byte, 0, 0},
        ResetCase{"ProjectLastFlagOn", "Framework_ProjectSettings", 0x6b3780ff, ResetStored::Byte, 1, 0},
        ResetCase{"DefaultColourRed", "Framework_DefaultSettings", 0xe28e57e0, ResetStored::Float, 0, 0.8f},
        ResetCase{"DefaultColourBlue", "Framework_DefaultSettings", 0x30c24387, ResetStored::Float, 0, 0.6f},
        ResetCase{"DefaultSwitch", "Framework_DefaultSettings", 0x37ba245d, ResetStored::Byte, 1, 0},
        ResetCase{"DefaultLastEnum", "Framework_DefaultSettings", 0x4c173b3b, ResetStored::Word, 2, 0},
        ResetCase{"DebugModeChange", "Framework_DebugSettings", 0xc9ddf856, ResetStored::Word, 9, 0},
        ResetCase{"DebugPlayerCount", "Framework_DebugSettings", 0x0c3c2981, ResetStored::Byte, 1, 0},
        ResetCase{"DebugLastSwitch", "Framework_DebugSettings", 0x2c149841, ResetStored::Byte, 0, 0}),
    test_support::CaseNameFrom(&ResetCase::label));

// Nodes and Assets the program names by text are stored as the text's hash.
TEST_F(FrameworkDataClassTest, NamedDefaultsStoreTheHashOfTheirName)
{
    CQEntityClass* mode = PoisonedThenReset("Framework_BootLoad_Mode");
    ASSERT_NE(mode, nullptr);
    NodeValue node{};
    std::memcpy(&node, mode->Attributes() + FieldOffset("Framework_BootLoad_Mode", 0xb2a70c11), sizeof(node));
    EXPECT_EQ(node.nameHash, HashName("controller"));
    mode->Release();

    CQEntityClass* straps = PoisonedThenReset("Framework_BootState_StrapsWarning");
    ASSERT_NE(straps, nullptr);
    const uint8_t* images = straps->Attributes() + FieldOffset("Framework_BootState_StrapsWarning", 0x08a7447d);
    AssetValue asset{};
    std::memcpy(&asset, images, sizeof(asset));
    EXPECT_EQ(asset.nameHash, HashName("WiiStrapImages"));
    EXPECT_EQ(asset.handle, nullptr);
    EXPECT_EQ(asset.mode, kAssetLookupFlags);
    // The name buffer follows the value: 32 + 12 at width 4; 40 + 20 at width 8, where the
    // Asset starts at a multiple of 8 and its handle is 8 bytes.
    const uint32_t nameAt = kWide ? 60 : 44;
    EXPECT_EQ(images + AssetLayout(kNativePointerWidth, kAssetFlagName).name, straps->Attributes() + nameAt);
    EXPECT_STREQ(reinterpret_cast<const char*>(straps->Attributes() + nameAt), "WiiStrapImages");
    // The whole buffer is written: nothing of the poison is left behind the terminator.
    for (uint32_t i = sizeof("WiiStrapImages"); i < kNameTextLength; ++i)
        EXPECT_EQ(straps->Attributes()[nameAt + i], 0) << i;
    straps->Release();
}

// The value conventions no class of the settings, boot and mode data shows, each over a
// poisoned value: which bytes the default writes and which it leaves.
struct ConventionCase {
    const char* label;
    uint8_t typeIndex;
    uint16_t count;
    uint8_t written;
    CatalogueValue value;
    std::vector<uint8_t> expected;  // the value's bytes after the write; kPoison where left
};

void PrintTo(const ConventionCase& c, std::ostream* os)
{
    *os << c.label;
}

std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t word : words) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(word >> (8 * i)));
    }
    return bytes;
}

std::vector<ConventionCase> ConventionCases()
{
    const uint32_t poison = 0xcdcdcdcd;
    std::vector<ConventionCase> cases;
    ConventionCase tree{"ConditionTreeClearsOnlyItsChildCount", kPropExpression, 1, 1, {}, {}};
    // {combinator, N, child count, result mode, state, children}: the third word only.
    tree.expected = Bytes({poison, poison, 0, poison, poison, poison});
    if (kWide)
        tree.expected.resize(32, kPoison);
    cases.push_back(tree);
    ConventionCase text{"StringIsCutAndTerminatedInItsBuffer", kPropString, 6, 1, {}, {}};
    text.value.text = "Longer than six";
    text.expected = {'L', 'o', 'n', 'g', 'e', 0};
    cases.push_back(text);
    ConventionCase empty{"EmptyStringClearsTheWholeBuffer", kPropString, 4, 1, {}, {0, 0, 0, 0}};
    empty.value.text = "";
    cases.push_back(empty);
    ConventionCase pointer{"PointerIsNull", kPropPointer, 1, 1, {}, std::vector<uint8_t>(kNativePointerWidth, 0)};
    cases.push_back(pointer);
    ConventionCase list{"ActionListIsNull", kPropActionList, 1, 1, {}, std::vector<uint8_t>(kNativePointerWidth, 0)};
    cases.push_back(list);
    ConventionCase attribute{"AssetAttributeIsAnEntryOfTheFrameworkStrings", kPropAssetAttribute, 1, 1, {}, {}};
    attribute.value.integer = 0xa3199c66;
    attribute.value.words[0] = 0x1234abcd;
    attribute.expected = Bytes({0xa3199c66, 0x1234abcd});
    cases.push_back(attribute);
    ConventionCase half{"UInt16IsTwoBytes", kPropUInt16, 1, 1, {}, {0x34, 0x12, kPoison, kPoison}};
    half.value.integer = 0x1234;
    cases.push_back(half);
    ConventionCase colour{"ColourBytesInStorageOrder", kPropColour, 1, 1, {}, {10, 20, 30, 40}};
    colour.value.bytes[0] = 10;
    colour.value.bytes[1] = 20;
    colour.value.bytes[2] = 30;
    colour.value.bytes[3] = 40;
    cases.push_back(colour);
    return cases;
}

class FrameworkDataConventionTest : public FrameworkDataClassTest,
                                    public ::testing::WithParamInterface<ConventionCase> {};

TEST_P(FrameworkDataConventionTest, DefaultWritesItsBytesAndLeavesTheRest)
{
    const ConventionCase& c = GetParam();
    FixedField field{};
    field.typeIndex = c.typeIndex;
    field.count = c.count;
    field.written = c.written;
    field.value = c.value;
    // Room past the value shows that nothing is written beyond it.
    std::vector<uint8_t> block(c.expected.size() + 8, kPoison);
    WriteFrameworkDefault(block.data(), field);
    std::vector<uint8_t> expected = c.expected;
    expected.resize(block.size(), kPoison);
    EXPECT_EQ(block, expected);
}

INSTANTIATE_TEST_SUITE_P(Values, FrameworkDataConventionTest, ::testing::ValuesIn(ConventionCases()),
                         test_support::CaseNameFrom(&ConventionCase::label));

// Ancestry counts proper ancestors only: not the class itself and not CQEntityClass.
struct AncestryCase {
    const char* name;
    const char* asked;
    int expected;
};

void PrintTo(const AncestryCase& c, std::ostream* os)
{
    *os << c.name << " asked " << c.asked;
}

class FrameworkDataAncestryTest : public FrameworkDataClassTest,
                                  public ::testing::WithParamInterface<AncestryCase> {};

TEST_P(FrameworkDataAncestryTest, IsDerivedFromAnswersForProperAncestorsOnly)
{
    const AncestryCase& c = GetParam();
    CQEntityClass* instance = PoisonedThenReset(c.name);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->IsDerivedFrom(HashName(c.asked)), c.expected);
    instance->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Classes, FrameworkDataAncestryTest,
    ::testing::Values(AncestryCase{"Framework_MenuItem_ListBox", "Framework_MenuItem_SingleIndexItem", 1},
                      AncestryCase{"Framework_MenuItem_ListBox", "Framework_MenuItem", 1},
                      AncestryCase{"Framework_MenuItem_ListBox", "Framework_MenuItem_ListBox", 0},
                      AncestryCase{"Framework_MenuItem_ListBox", "Framework_MenuPage", 0},
                      AncestryCase{"Framework_MenuItem_ListBox", "Framework_MenuItem_SliderBar", 0},
                      AncestryCase{"Framework_MenuItem_ListBox", "CQEntityClass", 0},
                      AncestryCase{"Framework_BootState_Static", "Framework_BootState", 1},
                      AncestryCase{"Framework_User_Properties", "Framework_User_Properties", 0},
                      AncestryCase{"Framework_User_Properties", "CQEntityClass", 0}),
    [](const ::testing::TestParamInfo<AncestryCase>& info) {
        return test_support::CaseName(std::string(info.param.name) + "_" + info.param.asked);
    });

// A marker class: no block, a reset that writes nothing, found by its hash all the same.
TEST_F(FrameworkDataClassTest, UserPropertiesIsAFieldlessMarker)
{
    const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName("Framework_User_Properties"));
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor->size, 0u);
    EXPECT_EQ(descriptor->fieldCount, 0u);
    EXPECT_EQ(descriptor->parentHash, 0u);
    // Room behind the header, as package data may ask for, is left as it was.
    constexpr uint32_t kTail = 16;
    CQEntityClass* instance =
        descriptor->factory(nullptr, alignof(CQEntityClass), uint32_t(sizeof(CQEntityClass)) + kTail);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->GetInstanceSize(), sizeof(CQEntityClass));
    std::memset(instance->Attributes(), kPoison, kTail);
    instance->InitDefaults(nullptr);
    for (uint32_t i = 0; i < kTail; ++i)
        EXPECT_EQ(instance->Attributes()[i], kPoison) << i;
    for (uint32_t hash : {HashName("Framework_User_Properties"), HashName("CQEntityClass"), 0u, 0xffffffffu})
        EXPECT_EQ(instance->IsDerivedFrom(hash), 0) << hash;
    instance->Release();
}

// The factory's room: the requested size when larger than the class's own, never less than
// it when package data asks for less; null when the heap has no room.
struct FactoryCase {
    const char* label;
    int32_t requestedMoreThanOwn;  // bytes, negative for less
};

void PrintTo(const FactoryCase& c, std::ostream* os)
{
    *os << c.label;
}

class FrameworkDataFactoryTest : public FrameworkDataClassTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FrameworkDataFactoryTest, InstanceHasAtLeastTheRequestedAndItsOwnSize)
{
    const FactoryCase& c = GetParam();
    constexpr const char* kClass = "Framework_BootState_StrapsWarning";
    const uint32_t own = OwnSize(kClass);
    const uint32_t requested = uint32_t(int32_t(own) + c.requestedMoreThanOwn);
    test_support::ScopedHeap heap(1u << 20, false);
    const AllocParams params{heap.get(), "Tests", 0, kAllocTagDefault, kPlaceBySize, nullptr};
    const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName(kClass));
    ASSERT_NE(descriptor, nullptr);
    const uint32_t blocksBefore = heap->blocksUsed;
    CQEntityClass* instance = descriptor->factory(&params, alignof(CQEntityClass), requested);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(bkFindBlockHeap(instance, nullptr), heap.get());
    const uint32_t room = bkGetBlockSize(instance, 1);
    EXPECT_GE(room, requested);
    EXPECT_GE(room, own);
    instance->InitDefaults(&params);
    // The reset's last value lies at the end of the class's own block.
    AssetValue last{};
    std::memcpy(&last, instance->Attributes() + FieldOffset(kClass, 0x1e7826fc), sizeof(last));
    EXPECT_EQ(last.mode, kAssetLookupFlags);
    EXPECT_EQ(bkCheckHeap(heap.get()), 1);
    instance->Release();
    EXPECT_EQ(heap->blocksUsed, blocksBefore);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameworkDataFactoryTest,
                         ::testing::Values(FactoryCase{"MoreBytesThanItsOwn", 200},
                                           FactoryCase{"ExactlyItsOwn", 0},
                                           FactoryCase{"PackageDataAsksForLess", -100},
                                           FactoryCase{"PackageDataAsksForTheHeaderOnly",
                                                       -int32_t(kWide ? 192 : 124)}),
                         test_support::CaseNameFrom(&FactoryCase::label));

TEST_F(FrameworkDataClassTest, FactoryAnswersNullWhenTheHeapHasNoRoom)
{
    test_support::FullHeap full;
    const AllocParams params = full.Params();
    const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName("Framework_ProjectSettings"));
    ASSERT_NE(descriptor, nullptr);
    test_support::AllocatorMessageCapture messages;
    EXPECT_EQ(descriptor->factory(&params, alignof(CQEntityClass), OwnSize("Framework_ProjectSettings")), nullptr);
}

} // namespace
