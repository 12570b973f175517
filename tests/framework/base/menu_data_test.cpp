// The menu designer data: menu sets, highlight, flow, buttons and default actions, menu items,
// pages and online menus, menu components. Sizes at width 4, the class hashes the menus look
// for, the defaults each reset writes over a poisoned block (values typed from the designer
// tables), the fields some classes share with others, and what the subclasses change.

#include "framework/base/framework_schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/property_types.h"
#include "engine/registry/value_layout.h"
#include "framework/base/framework_data_module.h"
#include "framework_data_probe.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"

namespace {

using namespace framework_data_probe;

// A reset instance released when the test ends.
class Reset {
public:
    explicit Reset(const char* className) : name_(className), instance_(PoisonedThenReset(className)) {}
    ~Reset()
    {
        if (instance_ != nullptr)
            instance_->Release();
    }
    Reset(const Reset&) = delete;
    Reset& operator=(const Reset&) = delete;

    CQEntityClass* get() const { return instance_; }
    int32_t At(uint32_t key) const { return FieldOffset(name_, key); }
    uint8_t Byte(uint32_t key) const { return ValueAt<uint8_t>(instance_, At(key)); }
    uint32_t Word(uint32_t key) const { return ValueAt<uint32_t>(instance_, At(key)); }
    float Float(uint32_t key) const { return ValueAt<float>(instance_, At(key)); }
    void* Pointer(uint32_t key) const { return ValueAt<void*>(instance_, At(key)); }
    NodeValue Node(uint32_t key) const { return ValueAt<NodeValue>(instance_, At(key)); }
    AssetValue Asset(uint32_t key) const { return ValueAt<AssetValue>(instance_, At(key)); }
    AssetAttributeValue Attribute(uint32_t key) const { return ValueAt<AssetAttributeValue>(instance_, At(key)); }

private:
    const char* name_;
    CQEntityClass* instance_;
};

class MenuData : public ::testing::Test {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }

    // The class's own fields' keys in order, from the type module.
    static std::vector<uint32_t> OwnKeys(const char* className)
    {
        const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName(className));
        std::vector<uint32_t> keys;
        if (descriptor == nullptr)
            return keys;
        const FieldDescriptor* fields = FrameworkFieldDescriptors();
        for (uint32_t f = descriptor->firstField; f < uint32_t(descriptor->firstField) + descriptor->fieldCount; ++f)
            keys.push_back(fields[f].nameHash);
        return keys;
    }
};

// Sizes of the designer tools' 32-bit layout.
struct MenuSizeCase {
    const char* name;
    uint32_t block, instance;
};

void PrintTo(const MenuSizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuDataSizes : public MenuData, public ::testing::WithParamInterface<MenuSizeCase> {};

TEST_P(MenuDataSizes, BlockAndInstanceAtWidthFourAreTheToolsFigures)
{
    const MenuSizeCase& c = GetParam();
    const int32_t index = ClassIndex(c.name);
    ASSERT_GE(index, 0);
    const FixedClass& entry = PreparedFrameworkSchema().classes[index];
    EXPECT_EQ(FixedSize(entry, 4), c.block);
    EXPECT_EQ(kHeaderAtWidthFour + FixedSize(entry, 4), c.instance);
    // The program's own width: the instance answers the header and its block.
    Reset reset(c.name);
    ASSERT_NE(reset.get(), nullptr);
    EXPECT_EQ(reset.get()->GetInstanceSize(), sizeof(CQEntityClass) + FixedSize(entry, kNativePointerWidth));
}

INSTANTIATE_TEST_SUITE_P(Classes, MenuDataSizes,
                         ::testing::Values(MenuSizeCase{"Framework_MenuItem", 704, 760},
                                           MenuSizeCase{"Framework_MenuPage", 736, 792},
                                           MenuSizeCase{"Framework_MenuDefaultActions", 852, 908},
                                           MenuSizeCase{"Framework_MenuComponent_PartyMenuMonitor", 356, 412},
                                           MenuSizeCase{"Framework_MenuPage_DialogPage", 912, 968},
                                           MenuSizeCase{"Framework_Menu_ButtonMapping", 144, 200},
                                           MenuSizeCase{"Framework_MenuItem_SliderBar", 796, 852},
                                           MenuSizeCase{"Framework_MenuComponent_AnalogueHandle", 216, 272},
                                           MenuSizeCase{"Framework_MenuComponent_Handle", 184, 240},
                                           MenuSizeCase{"Framework_MenuComponent_TriggerHandle", 208, 264},
                                           MenuSizeCase{"Framework_MenuComponent_FixedGripHandle", 196, 252},
                                           MenuSizeCase{"Framework_MenuComponent_FreeFormHandle", 256, 312},
                                           MenuSizeCase{"Framework_MenuComponent_SlotListHandle", 224, 280},
                                           MenuSizeCase{"Framework_MenuComponent_Handle_Slot", 52, 108},
                                           MenuSizeCase{"Framework_MenuComponent_SwitchHandle", 212, 268},
                                           MenuSizeCase{"Framework_MenuComponent_Handle_Grip", 56, 112},
                                           MenuSizeCase{"Framework_MenuComponent_Handle_TriggerDestination", 12, 68},
                                           MenuSizeCase{"Framework_MenuOnlineNode", 72, 128},
                                           MenuSizeCase{"Framework_OnlineLobby_Speaking_Icon", 0, 56}),
                         test_support::CaseNameFrom(&MenuSizeCase::name));

// At width 8 every action slot's list grows to 8 bytes at a multiple of 8: the first slot
// takes 20 bytes (switch 0, list 8, enumeration 16), each later one 16 (its switch fills the
// gap before its list). 4 + 16 x 71 = 1140, rounded to 1144.
TEST_F(MenuData, DefaultActionsAtWidthEight)
{
    const int32_t index = ClassIndex("Framework_MenuDefaultActions");
    ASSERT_GE(index, 0);
    EXPECT_EQ(FixedSize(PreparedFrameworkSchema().classes[index], 8), 1144u);
}

// The hashes the menu manager, items, pages and components are found by.
TEST_F(MenuData, ClassesAreFoundByTheHashesTheMenusLookFor)
{
    const struct {
        uint32_t hash;
        const char* name;
    } classes[] = {
        {0x91324875, "Framework_Menu_Properties"},      {0xe3cc2ff2, "Framework_MenuButton_ImageList"},
        {0x01126852, "Framework_Menu_MenuFlow"},        {0x62649d09, "Framework_MenuItem"},
        {0x2d3d174b, "Framework_MenuPage"},             {0xead9f574, "Framework_MenuComponent"},
    };
    for (const auto& c : classes) {
        const TypeDescriptor* descriptor = FindFrameworkDataClass(c.hash);
        ASSERT_NE(descriptor, nullptr) << c.name;
        EXPECT_STREQ(descriptor->className, c.name);
    }
}

// Every default a reset writes for a sample of fields, typed from the designer tables.
enum class Stored { Byte, Word, Half, Float, Node, Asset, Attribute, Pointer, Colour };

struct DefaultCase {
    const char* label;
    const char* className;
    uint32_t key;
    Stored stored;
    uint32_t word;  // a byte or word, a Node's or Asset's name hash, an attribute's entry, a colour's bytes
    float number;
    int32_t scope;  // a Node's second word
};

void PrintTo(const DefaultCase& c, std::ostream* os)
{
    *os << c.label;
}

class MenuDataDefaults : public MenuData, public ::testing::WithParamInterface<DefaultCase> {};

TEST_P(MenuDataDefaults, ResetWritesTheDesignerDefault)
{
    const DefaultCase& c = GetParam();
    Reset reset(c.className);
    ASSERT_NE(reset.get(), nullptr);
    ASSERT_GE(reset.At(c.key), 0);
    switch (c.stored) {
    case Stored::Byte:
        EXPECT_EQ(reset.Byte(c.key), c.word);
        break;
    case Stored::Word:
        EXPECT_EQ(reset.Word(c.key), c.word);
        break;
    case Stored::Half:
        EXPECT_EQ(ValueAt<uint16_t>(reset.get(), reset.At(c.key)), c.word);
        // The 16-bit value leaves the byte pair behind it to the next field.
        break;
    case Stored::Float:
        EXPECT_EQ(reset.Float(c.key), c.number);
        break;
    case Stored::Node: {
        const NodeValue node = reset.Node(c.key);
        EXPECT_EQ(node.nameHash, c.word);
        EXPECT_EQ(node.scope, c.scope);
        EXPECT_EQ(node.handle, nullptr);
        break;
    }
    case Stored::Asset: {
        const AssetValue asset = reset.Asset(c.key);
        EXPECT_EQ(asset.nameHash, c.word);
        EXPECT_EQ(asset.handle, nullptr);
        EXPECT_EQ(asset.mode, kAssetLookupFlags);
        break;
    }
    case Stored::Attribute: {
        const AssetAttributeValue attribute = reset.Attribute(c.key);
        EXPECT_EQ(attribute.assetHash, c.word != 0 ? kFrameworkStrings : 0u);
        EXPECT_EQ(attribute.attributeHash, c.word);
        break;
    }
    case Stored::Pointer:
        EXPECT_EQ(reset.Pointer(c.key), nullptr);
        break;
    case Stored::Colour:
        EXPECT_EQ(reset.Word(c.key), c.word);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Defaults, MenuDataDefaults,
    ::testing::Values(
        // Menu set, sector, highlight, flow, buttons.
        DefaultCase{"PropertiesDefaultActionsNode", "Framework_Menu_Properties", 0xc438476f, Stored::Node, 0x7ff4ffe5, 0, 0},
        DefaultCase{"PropertiesHighlightNode", "Framework_Menu_Properties", 0xe8932615, Stored::Node, 0x89894484, 0, 0},
        DefaultCase{"PropertiesSecondCapacity", "Framework_Menu_Properties", 0xfc684faf, Stored::Word, 0, 0, 0},
        DefaultCase{"PropertiesSwitch", "Framework_Menu_Properties", 0x8e4b6be9, Stored::Byte, 1, 0, 0},
        DefaultCase{"SectorFirstSlotEnum", "Framework_Menu_Sector", 0xfa06f65d, Stored::Word, 1, 0, 0},
        DefaultCase{"SectorLastSlotList", "Framework_Menu_Sector", 0xbb2d92c0, Stored::Pointer, 0, 0, 0},
        DefaultCase{"SectorSwitch", "Framework_Menu_Sector", 0x1f25938b, Stored::Byte, 1, 0, 0},
        DefaultCase{"SectorAssetNone", "Framework_Menu_Sector", 0x74e0fcdb, Stored::Asset, 0, 0, 0},
        DefaultCase{"HighlightEnum", "Framework_Menu_HighLight", 0x4e63ae39, Stored::Word, 4, 0, 0},
        DefaultCase{"HighlightLastSlotSwitch", "Framework_Menu_HighLight", 0x08a5d7b0, Stored::Byte, 0, 0, 0},
        DefaultCase{"FlowEntryPage", "Framework_Menu_MenuFlow_Entry", 0xc9601229, Stored::Word, 0, 0, 0},
        DefaultCase{"ButtonMappingFirstLabel", "Framework_Menu_ButtonMapping", 0xf4032868, Stored::Attribute, 0x510a5193, 0, 0},
        DefaultCase{"ButtonMappingSecondLabel", "Framework_Menu_ButtonMapping", 0x2a0b6735, Stored::Attribute, 0xc583e3ef, 0, 0},
        DefaultCase{"ButtonMappingThirdLabelNone", "Framework_Menu_ButtonMapping", 0xab20b37f, Stored::Attribute, 0, 0, 0},
        DefaultCase{"ButtonMappingFirstEnum", "Framework_Menu_ButtonMapping", 0x45d2137c, Stored::Word, 2, 0, 0},
        DefaultCase{"ButtonMappingFifthEnum", "Framework_Menu_ButtonMapping", 0x7b2fffbc, Stored::Word, 6, 0, 0},
        DefaultCase{"ButtonMappingLastEnum", "Framework_Menu_ButtonMapping", 0xa3e5e64c, Stored::Word, 7, 0, 0},
        DefaultCase{"ButtonMappingLastPointer", "Framework_Menu_ButtonMapping", 0xc7f01567, Stored::Pointer, 0, 0, 0},
        DefaultCase{"ButtonNodeNone", "Framework_MenuButton", 0xe2633217, Stored::Node, 0, 0, 0},
        DefaultCase{"ButtonImageAssetNone", "Framework_MenuButton_Image", 0xb4469e50, Stored::Asset, 0, 0, 0},
        // Items.
        DefaultCase{"ItemFirstGroupSwitch", "Framework_MenuItem", 0xa3073f14, Stored::Byte, 1, 0, 0},
        DefaultCase{"ItemFourthGroupEnd", "Framework_MenuItem", 0x3285aa34, Stored::Byte, 0, 0, 0},
        DefaultCase{"ItemConditionFirstWordAsAllocated", "Framework_MenuItem", 0xc6e96100, Stored::Word, 0xcdcdcdcd, 0, 0},
        DefaultCase{"ItemTurnAngle", "Framework_MenuItem", 0xd1fe09f7, Stored::Float, 0, 0.087266f, 0},
        DefaultCase{"ItemOwnSwitches", "Framework_MenuItem", 0xa1d85427, Stored::Byte, 1, 0, 0},
        DefaultCase{"ItemLateSwitches", "Framework_MenuItem", 0xb98931c0, Stored::Byte, 0, 0, 0},
        DefaultCase{"ItemLastSlotEnum", "Framework_MenuItem", 0x44521770, Stored::Word, 1, 0, 0},
        DefaultCase{"ItemLastEnum", "Framework_MenuItem", 0x949b229f, Stored::Word, 0, 0, 0},
        DefaultCase{"SingleIndexValue", "Framework_MenuItem_SingleIndexItem", 0x7ace3d72, Stored::Byte, 0, 0, 0},
        DefaultCase{"SingleDisplaySliderSwitch", "Framework_MenuItem_SingleDisplaySlider", 0xc9affba8, Stored::Byte, 1, 0, 0},
        DefaultCase{"SliderBarStep", "Framework_MenuItem_SliderBar", 0xfaacf527, Stored::Float, 0, 0.2f, 0},
        DefaultCase{"SliderBarCount", "Framework_MenuItem_SliderBar", 0x44d45bde, Stored::Byte, 10, 0, 0},
        DefaultCase{"SliderBarSecondFloat", "Framework_MenuItem_SliderBar", 0xe6bdfe98, Stored::Float, 0, 0.3f, 0},
        DefaultCase{"OnlineLeaderboardRowGap", "Framework_MenuItem_OnlineLeaderboard", 0xb0bdaa9c, Stored::Float, 0, 25.0f, 0},
        // Pages.
        DefaultCase{"PageFirstFloat", "Framework_MenuPage", 0xb9b43234, Stored::Float, 0, 0.0f, 0},
        DefaultCase{"PageSecondFloat", "Framework_MenuPage", 0xbd752f83, Stored::Float, 0, 40.0f, 0},
        DefaultCase{"PageThirdFloat", "Framework_MenuPage", 0x735b41d3, Stored::Float, 0, 3.0f, 0},
        DefaultCase{"PageLastSwitchOfRun", "Framework_MenuPage", 0x2f8429d7, Stored::Byte, 0, 0, 0},
        DefaultCase{"PageLastNode", "Framework_MenuPage", 0xd74fde41, Stored::Node, 0, 0, 0},
        DefaultCase{"DialogPageSwitch", "Framework_MenuPage_DialogPage", 0x6353e803, Stored::Byte, 1, 0, 0},
        DefaultCase{"LocalLobbyPlayers", "Framework_MenuPage_LocalLobby", 0xc6564c07, Stored::Byte, 2, 0, 0},
        DefaultCase{"LocalUserListFirstNode", "Framework_MenuPage_LocalLobby_SimpleUserList", 0xfd824a1e, Stored::Node, 0x36c1ed28, 0, 0},
        DefaultCase{"LocalUserListText", "Framework_MenuPage_LocalLobby_SimpleUserList", 0xee79132f, Stored::Attribute, 0x34aa721a, 0, 0},
        DefaultCase{"OnlineLobbySwitch", "Framework_MenuPage_OnlineLobby", 0xc1d61922, Stored::Byte, 1, 0, 0},
        DefaultCase{"OnlineLobbyPlayers", "Framework_MenuPage_OnlineLobby", 0xc6564c07, Stored::Byte, 2, 0, 0},
        DefaultCase{"OnlineUserListSwitch", "Framework_MenuPage_OnlineLobby_SimpleUserList", 0x97a45664, Stored::Byte, 1, 0, 0},
        DefaultCase{"CreditsStyleNode", "Framework_MenuPage_ScrollingCredits_Style", 0xb33a264f, Stored::Node, 0xc4626434, 0, 0},
        DefaultCase{"CreditsStyleSpeed", "Framework_MenuPage_ScrollingCredits_Style", 0xa1d12853, Stored::Float, 0, 1.0f, 0},
        DefaultCase{"CreditsStyleColour", "Framework_MenuPage_ScrollingCredits_Style", 0x30eddda8, Stored::Colour, 127, 0, 0},
        DefaultCase{"CreditsStyleLastFloat", "Framework_MenuPage_ScrollingCredits_Style", 0x13957e94, Stored::Float, 0, 0.3f, 0},
        DefaultCase{"CreditsStyleText", "Framework_MenuPage_ScrollingCredits_Style", 0x1a283b19, Stored::Word, 0, 0, 0},
        DefaultCase{"OnlineNodeSwitch", "Framework_MenuOnlineNode", 0x98923952, Stored::Byte, 1, 0, 0},
        // Components.
        DefaultCase{"ComponentSwitch", "Framework_MenuComponent", 0x82896aa1, Stored::Byte, 1, 0, 0},
        DefaultCase{"HandleNodeResolvedInScopeTwo", "Framework_MenuComponent_Handle", 0x1c7b55f4, Stored::Node, 0x7527cb3c, 0, 2},
        DefaultCase{"HandleFloat", "Framework_MenuComponent_Handle", 0x8f04deb4, Stored::Float, 0, 0.5f, 0},
        DefaultCase{"SlotNodeResolvedInScopeSix", "Framework_MenuComponent_Handle_Slot", 0xdf2c3cd0, Stored::Node, 0x8c17db9d, 0, 6},
        DefaultCase{"SlotSecondSwitch", "Framework_MenuComponent_Handle_Slot", 0x2956d65c, Stored::Byte, 1, 0, 0},
        DefaultCase{"GripFirstFloat", "Framework_MenuComponent_Handle_Grip", 0xfe90a7a7, Stored::Float, 0, 160.0f, 0},
        DefaultCase{"GripFourthFloat", "Framework_MenuComponent_Handle_Grip", 0xf4fb15f6, Stored::Float, 0, 170.0f, 0},
        DefaultCase{"GripFirstWord", "Framework_MenuComponent_Handle_Grip", 0x2120a84e, Stored::Word, 350, 0, 0},
        DefaultCase{"GripThirdWord", "Framework_MenuComponent_Handle_Grip", 0x3d8188f6, Stored::Word, 2000, 0, 0},
        DefaultCase{"GripLastWord", "Framework_MenuComponent_Handle_Grip", 0x40350360, Stored::Word, 75, 0, 0},
        DefaultCase{"GripTenPixels", "Framework_MenuComponent_Handle_Grip", 0x97e029eb, Stored::Float, 0, 10.0f, 0},
        DefaultCase{"GripLastFloat", "Framework_MenuComponent_Handle_Grip", 0xe2623b0b, Stored::Float, 0, 0.25f, 0},
        DefaultCase{"SlotListBackOffset", "Framework_MenuComponent_SlotListHandle", 0xf583f7e4, Stored::Float, 0, -80.0f, 0},
        DefaultCase{"SlotListCount", "Framework_MenuComponent_SlotListHandle", 0xff2b07c1, Stored::Byte, 3, 0, 0},
        DefaultCase{"SlotListTriggerTime", "Framework_MenuComponent_SlotListHandle", 0x9db81b2a, Stored::Float, 0, 25.0f, 0},
        DefaultCase{"SwitchHandleSwitch", "Framework_MenuComponent_SwitchHandle", 0x49a4d965, Stored::Byte, 1, 0, 0},
        DefaultCase{"AchievementFirstAsset", "Framework_MenuComponent_AchievementDisplay", 0x5af6e6ec, Stored::Asset, 0xd9229001, 0, 0},
        DefaultCase{"AchievementText", "Framework_MenuComponent_AchievementDisplay", 0x50addee8, Stored::Attribute, 0x0746c603, 0, 0},
        DefaultCase{"AchievementFloat", "Framework_MenuComponent_AchievementDisplay", 0x3f2eab71, Stored::Float, 0, 0.7f, 0},
        DefaultCase{"PanelKeepsTheDisplaysFloat", "Framework_MenuComponent_AchievementDisplay_Panel", 0x3f2eab71, Stored::Float, 0, 0.7f, 0},
        DefaultCase{"CameraStateNode", "Framework_MenuComponent_CameraState", 0x366310e2, Stored::Node, 0xe501b28c, 0, 0},
        DefaultCase{"CameraStateLastText", "Framework_MenuComponent_CameraState", 0xf3b41f50, Stored::Attribute, 0x1314f369, 0, 0},
        DefaultCase{"LatencyFirstAssetNone", "Framework_MenuComponent_LatencyDisplay", 0x5ea6b4a3, Stored::Asset, 0, 0, 0},
        DefaultCase{"LatencyLastAsset", "Framework_MenuComponent_LatencyDisplay", 0xe633b161, Stored::Asset, 0x4b47d261, 0, 0},
        DefaultCase{"LatencyLowThreshold", "Framework_MenuComponent_LatencyDisplay", 0xf0a5cef3, Stored::Half, 50, 0, 0},
        DefaultCase{"LatencyHighThreshold", "Framework_MenuComponent_LatencyDisplay", 0x5e4b4334, Stored::Half, 150, 0, 0},
        DefaultCase{"LeaderboardFilter", "Framework_MenuComponent_LeaderboardDisplay", 0x29e63b4c, Stored::Word, 1, 0, 0},
        DefaultCase{"LeaderboardLastSwitch", "Framework_MenuComponent_LeaderboardDisplay", 0x5b3b3ceb, Stored::Byte, 1, 0, 0},
        DefaultCase{"FadeDisplayKeepsTheFilter", "Framework_MenuComponent_LeaderboardDisplay_FadeDisplay", 0x29e63b4c, Stored::Word, 1, 0, 0},
        DefaultCase{"BoardRowGap", "Framework_MenuComponent_LeaderboardDisplay_Board", 0xb0bdaa9c, Stored::Float, 0, 5.0f, 0},
        DefaultCase{"PartyFirstBlockSixthSwitch", "Framework_MenuComponent_PartyMenuMonitor", 0xfb10666a, Stored::Byte, 1, 0, 0},
        DefaultCase{"PartyFirstBlockFifthSwitch", "Framework_MenuComponent_PartyMenuMonitor", 0xb0b59064, Stored::Byte, 0, 0, 0},
        DefaultCase{"PartyFirstBlockSixthLabel", "Framework_MenuComponent_PartyMenuMonitor", 0x38468c41, Stored::Attribute, 0xfd665a6c, 0, 0},
        DefaultCase{"PartySecondBlockSixthLabel", "Framework_MenuComponent_PartyMenuMonitor", 0x876313b1, Stored::Attribute, 0x62ed4f36, 0, 0},
        DefaultCase{"PartySecondBlockFirstLabel", "Framework_MenuComponent_PartyMenuMonitor", 0x857f37ed, Stored::Attribute, 0x510a5193, 0, 0},
        DefaultCase{"PartySecondBlockSecondEnum", "Framework_MenuComponent_PartyMenuMonitor", 0xf2c6f268, Stored::Word, 3, 0, 0},
        DefaultCase{"PartySecondBlockSixthLateSwitch", "Framework_MenuComponent_PartyMenuMonitor", 0x1b1c0bd6, Stored::Byte, 1, 0, 0},
        DefaultCase{"PartyLastPointer", "Framework_MenuComponent_PartyMenuMonitor", 0xcdaed6e2, Stored::Pointer, 0, 0, 0},
        DefaultCase{"CreditsSpeed", "Framework_MenuComponent_ScrollingCredits", 0x13d83f36, Stored::Float, 0, 1.0f, 0},
        DefaultCase{"AnalogueTriggerEnum", "Framework_MenuComponent_Handle_AnalogueTrigger", 0xd1628e2b, Stored::Word, 0, 0, 0}),
    test_support::CaseNameFrom(&DefaultCase::label));

// The leaderboard display's string table is named by the program.
TEST_F(MenuData, LeaderboardDisplayNamesTheOnlineStrings)
{
    Reset display("Framework_MenuComponent_LeaderboardDisplay");
    ASSERT_NE(display.get(), nullptr);
    const AssetValue asset = display.Asset(0x0dc206f3);
    EXPECT_EQ(asset.nameHash, HashName("OnlineStrings"));
    EXPECT_EQ(asset.handle, nullptr);
    EXPECT_EQ(asset.mode, kAssetLookupFlags);
}

// A menu sector's asset has no resource: its name buffer is emptied, poison and all.
TEST_F(MenuData, SectorAssetNameBufferIsEmptied)
{
    Reset sector("Framework_Menu_Sector");
    ASSERT_NE(sector.get(), nullptr);
    const uint8_t* name = sector.get()->Attributes() + sector.At(0x74e0fcdb) +
                          AssetLayout(kNativePointerWidth, kAssetFlagName).name;
    for (uint32_t i = 0; i < kNameTextLength; ++i)
        EXPECT_EQ(name[i], 0) << i;
    // The buffer closes the block (up to the block's rounding at the wider width).
    const uint8_t* end = sector.get()->Attributes() + FrameworkBlockSize(uint32_t(ClassIndex("Framework_Menu_Sector")));
    EXPECT_LE(name + kNameTextLength, end);
    EXPECT_GT(name + kNameTextLength + kNativePointerWidth, end);
}

// The action slots: three fields (switch, list, enumeration) each.
struct SlotCase {
    const char* label;
    const char* className;
    uint32_t switchKey, listKey, enumKey;
    uint8_t on;
    uint32_t enumeration;
};

void PrintTo(const SlotCase& c, std::ostream* os)
{
    *os << c.label;
}

class MenuDataSlots : public MenuData, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(MenuDataSlots, SlotResetsToItsThreeDefaults)
{
    const SlotCase& c = GetParam();
    Reset reset(c.className);
    ASSERT_NE(reset.get(), nullptr);
    EXPECT_EQ(reset.Byte(c.switchKey), c.on);
    EXPECT_EQ(reset.Pointer(c.listKey), nullptr);
    EXPECT_EQ(reset.Word(c.enumKey), c.enumeration);
}

INSTANTIATE_TEST_SUITE_P(
    Slots, MenuDataSlots,
    ::testing::Values(
        SlotCase{"HandleSlotsSlot", "Framework_MenuComponent_Handle_Slot", 0xfca763a2, 0x7ea5d0f7, 0x781cfecc, 1, 0},
        SlotCase{"TriggerDestinationsSlot", "Framework_MenuComponent_Handle_TriggerDestination", 0x318cf07b, 0x7ea5d0f7,
                 0x781cfecc, 1, 0},
        SlotCase{"AnalogueTriggerKeepsItsBasesSlot", "Framework_MenuComponent_Handle_AnalogueTrigger", 0x318cf07b,
                 0x7ea5d0f7, 0x781cfecc, 1, 0},
        SlotCase{"FixedGripHandlesSlot", "Framework_MenuComponent_FixedGripHandle", 0xfca763a2, 0x7ea5d0f7, 0x781cfecc,
                 0, 0},
        SlotCase{"HandlesFirstSlot", "Framework_MenuComponent_Handle", 0x5c9298b1, 0x1ea840c3, 0x8e456876, 0, 1},
        SlotCase{"HandlesNinthSlot", "Framework_MenuComponent_Handle", 0x2e0e0d18, 0xa5b119c1, 0x1fca43cf, 0, 1},
        SlotCase{"FixedGripKeepsTheHandlesSlots", "Framework_MenuComponent_FixedGripHandle", 0x2e0e0d18, 0xa5b119c1,
                 0x1fca43cf, 0, 1},
        SlotCase{"ComponentsSecondSlot", "Framework_MenuComponent", 0xf1bf0af7, 0x1a38fe2d, 0x5526c0e3, 0, 1},
        SlotCase{"ItemsEighthSlot", "Framework_MenuItem", 0x351276a8, 0x36948a9a, 0xad8a30ff, 0, 1},
        SlotCase{"PagesLastSlot", "Framework_MenuPage", 0xbd492341, 0xb07c5f0b, 0xc6a81793, 0, 1},
        SlotCase{"DefaultActionsSlot25", "Framework_MenuDefaultActions", 0x351276a8, 0x36948a9a, 0xad8a30ff, 0, 1}),
    test_support::CaseNameFrom(&SlotCase::label));

// The default actions hold the six classes' action slots, hash for hash, in the manager's order.
TEST_F(MenuData, DefaultActionsRepeatTheSixClassesSlotsInOrder)
{
    std::vector<uint32_t> expected;
    const struct {
        const char* name;
        uint32_t first, last;  // own field numbers, from 1
    } groups[] = {
        {"Framework_Menu_HighLight", 2, 13},       {"Framework_MenuComponent", 2, 13},
        {"Framework_MenuComponent_Handle", 5, 31}, {"Framework_MenuItem", 108, 182},
        {"Framework_MenuPage", 125, 199},          {"Framework_Menu_Sector", 1, 12},
    };
    for (const auto& group : groups) {
        const std::vector<uint32_t> keys = OwnKeys(group.name);
        ASSERT_GE(keys.size(), group.last) << group.name;
        expected.insert(expected.end(), keys.begin() + (group.first - 1), keys.begin() + group.last);
    }
    EXPECT_EQ(expected.size(), 213u);
    EXPECT_EQ(OwnKeys("Framework_MenuDefaultActions"), expected);

    // Every slot resets to false, empty, 1.
    Reset actions("Framework_MenuDefaultActions");
    ASSERT_NE(actions.get(), nullptr);
    const std::vector<uint32_t> keys = OwnKeys("Framework_MenuDefaultActions");
    for (size_t i = 0; i + 2 < keys.size(); i += 3) {
        EXPECT_EQ(actions.Byte(keys[i]), 0) << "slot " << i / 3 + 1;
        EXPECT_EQ(actions.Pointer(keys[i + 1]), nullptr) << "slot " << i / 3 + 1;
        EXPECT_EQ(actions.Word(keys[i + 2]), 1u) << "slot " << i / 3 + 1;
    }
}

// Items and pages begin with the same 96 fields: same keys, same places, same reset bytes.
TEST_F(MenuData, ItemAndPageShareTheCommonBlock)
{
    const std::vector<uint32_t> item = OwnKeys("Framework_MenuItem");
    const std::vector<uint32_t> page = OwnKeys("Framework_MenuPage");
    ASSERT_EQ(item.size(), 183u);
    ASSERT_EQ(page.size(), 201u);
    EXPECT_EQ(std::vector<uint32_t>(item.begin(), item.begin() + 96), std::vector<uint32_t>(page.begin(), page.begin() + 96));
    EXPECT_NE(item[96], page[96]);

    Reset itemReset("Framework_MenuItem");
    Reset pageReset("Framework_MenuPage");
    ASSERT_NE(itemReset.get(), nullptr);
    ASSERT_NE(pageReset.get(), nullptr);
    // The block ends where field 97 starts (the same place in both).
    const int32_t end = itemReset.At(item[96]);
    ASSERT_EQ(end, pageReset.At(page[96]));
    EXPECT_EQ(std::memcmp(itemReset.get()->Attributes(), pageReset.get()->Attributes(), size_t(end)), 0);
    // A sample typed from the tables: group switches on, the labels, the enumerations, pointers.
    for (const Reset* reset : {&itemReset, &pageReset}) {
        EXPECT_EQ(reset->Byte(0xa3073f14), 1);
        EXPECT_EQ(reset->Byte(0x9e4cf2ed), 1);
        EXPECT_EQ(reset->Byte(0x7f9df879), 0);
        EXPECT_EQ(reset->Attribute(0xf4032868).attributeHash, 0x510a5193u);
        EXPECT_EQ(reset->Attribute(0x2a0b6735).attributeHash, 0xc583e3efu);
        EXPECT_EQ(reset->Attribute(0x1cd973a3).assetHash, 0u);
        EXPECT_EQ(reset->Word(0x45d2137c), 2u);
        EXPECT_EQ(reset->Word(0xdc23d31b), 7u);
        EXPECT_EQ(reset->Byte(0xa9d77b0e), 0);
        EXPECT_EQ(reset->Pointer(0x2f2a4eac), nullptr);
    }
    // The four condition trees: only their child counts are cleared, the rest stays poison.
    for (uint32_t key : {0xc6e96100u, 0xd94abe11u, 0xc45305b5u, 0xdbf0daa4u}) {
        const ConditionTreeValue tree = ValueAt<ConditionTreeValue>(itemReset.get(), itemReset.At(key));
        EXPECT_EQ(tree.childCount, 0u) << key;
    }
}

// A check box is a state item with nothing of its own: its reset writes exactly a state item's.
TEST_F(MenuData, CheckBoxResetsToAStateItemsDefaults)
{
    Reset box("Framework_MenuItem_CheckBox");
    Reset state("Framework_MenuItem_StateItem");
    ASSERT_NE(box.get(), nullptr);
    ASSERT_NE(state.get(), nullptr);
    const uint32_t size = FrameworkBlockSize(uint32_t(ClassIndex("Framework_MenuItem_CheckBox")));
    ASSERT_EQ(size, FrameworkBlockSize(uint32_t(ClassIndex("Framework_MenuItem_StateItem"))));
    EXPECT_EQ(std::memcmp(box.get()->Attributes(), state.get()->Attributes(), size), 0);
    EXPECT_EQ(box.Byte(0x2d83c705), 0);
    EXPECT_EQ(box.Pointer(0x9dce1fae), nullptr);
    EXPECT_EQ(box.Float(0xd1fe09f7), 0.087266f);
    EXPECT_EQ(box.get()->IsDerivedFrom(HashName("Framework_MenuItem_StateItem")), 1);
    EXPECT_EQ(box.get()->IsDerivedFrom(0x62649d09), 1);  // Framework_MenuItem
}

// Pages that change inherited defaults, and those that keep them.
struct PageCase {
    const char* name;
    std::vector<const char*> ancestors;
    uint8_t field200;
    uint8_t switch58, switch59, switch60;
    uint32_t label66, label67, label68;  // entries of the string table; 0 none
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class MenuDataPages : public MenuData, public ::testing::WithParamInterface<PageCase> {};

TEST_P(MenuDataPages, PageResetsItsInheritedFields)
{
    const PageCase& c = GetParam();
    Reset page(c.name);
    ASSERT_NE(page.get(), nullptr);
    for (const char* ancestor : c.ancestors)
        EXPECT_EQ(page.get()->IsDerivedFrom(HashName(ancestor)), 1) << ancestor;
    EXPECT_EQ(page.Byte(0xfdb5e131), c.field200);
    EXPECT_EQ(page.Byte(0xfd162452), c.switch58);
    EXPECT_EQ(page.Byte(0xcc6cdc9a), c.switch59);
    EXPECT_EQ(page.Byte(0xc4cb7e9e), c.switch60);
    // The switches around them keep the block's defaults.
    EXPECT_EQ(page.Byte(0x3775a1c8), 0);
    EXPECT_EQ(page.Byte(0xe8cc815a), 0);
    for (const auto& [key, entry] : {std::pair<uint32_t, uint32_t>{0x2a0b6735, c.label66},
                                     std::pair<uint32_t, uint32_t>{0xab20b37f, c.label67},
                                     std::pair<uint32_t, uint32_t>{0xe440d006, c.label68}}) {
        const AssetAttributeValue label = page.Attribute(key);
        EXPECT_EQ(label.assetHash, entry != 0 ? kFrameworkStrings : 0u) << key;
        EXPECT_EQ(label.attributeHash, entry) << key;
    }
    EXPECT_EQ(page.Attribute(0xf4032868).attributeHash, 0x510a5193u);
}

const char* const kPage = "Framework_MenuPage";
const char* const kOnlinePage = "Framework_MenuPage_OnlinePage";

INSTANTIATE_TEST_SUITE_P(
    Pages, MenuDataPages,
    ::testing::Values(
        PageCase{"Framework_MenuPage", {}, 1, 0, 0, 0, 0xc583e3ef, 0, 0},
        PageCase{"Framework_MenuPage_TitlePage", {kPage}, 1, 0, 0, 0, 0xc583e3ef, 0, 0},
        PageCase{"Framework_MenuPage_DialogPage", {kPage}, 0, 0, 0, 0, 0xc583e3ef, 0, 0},
        PageCase{"Framework_MenuPage_TransitionPage", {kPage}, 0, 0, 0, 0, 0xc583e3ef, 0, 0},
        PageCase{"Framework_MenuPage_OnlineLobby", {kOnlinePage, kPage}, 1, 0, 0, 0, 0xc583e3ef, 0, 0},
        PageCase{"Framework_MenuPage_OnlineLobby_SimpleUserList",
                 {"Framework_MenuPage_OnlineLobby", kOnlinePage, kPage},
                 1, 0, 1, 1, 0xc583e3ef, 0xf43d12e9, 0x23352a93},
        PageCase{"Framework_MenuPage_OnlinePostLobby_SimpleUserList",
                 {"Framework_MenuPage_OnlinePostLobby", kOnlinePage, kPage},
                 1, 1, 1, 1, 0x216896df, 0xf43d12e9, 0xb036569c},
        PageCase{"Framework_MenuPage_LocalLobby_SimpleUserList", {"Framework_MenuPage_LocalLobby", kPage}, 1, 0, 0, 0,
                 0xc583e3ef, 0, 0}),
    test_support::CaseNameFrom(&PageCase::name));

// An analogue handle: the trigger handle's fields 2 and 3 and its own first field.
TEST_F(MenuData, AnalogueHandleResetsItsTriggerTimesAndItsOwnFactor)
{
    Reset handle("Framework_MenuComponent_AnalogueHandle");
    ASSERT_NE(handle.get(), nullptr);
    EXPECT_EQ(handle.Float(0x7493bd31), 2.0f);
    EXPECT_EQ(handle.Float(0x9db81b2a), 25.0f);
    EXPECT_EQ(handle.Float(0xbaaa9606), 4.0f);
    EXPECT_EQ(handle.Byte(0x3d64532f), 1);
    EXPECT_EQ(handle.Byte(0x8d75568c), 0);
    EXPECT_EQ(handle.Node(0x642f98b6).nameHash, 0u);
    for (const char* ancestor :
         {"Framework_MenuComponent_TriggerHandle", "Framework_MenuComponent_Handle", "Framework_MenuComponent"})
        EXPECT_EQ(handle.get()->IsDerivedFrom(HashName(ancestor)), 1) << ancestor;
}

// A board entry and a column entry hold the same field but are different classes, and neither
// is a component.
TEST_F(MenuData, BoardEntryAndColumnEntryAreDifferentClasses)
{
    const TypeDescriptor* entry = FindFrameworkDataClass(HashName("Framework_MenuComponent_LeaderboardDisplay_Board_Entry"));
    const TypeDescriptor* column = FindFrameworkDataClass(HashName("Framework_OnlineLeaderboard_ColumnEntry"));
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(column, nullptr);
    EXPECT_NE(entry, column);
    EXPECT_EQ(OwnKeys("Framework_MenuComponent_LeaderboardDisplay_Board_Entry"), std::vector<uint32_t>{0x965bbdd5});
    EXPECT_EQ(OwnKeys("Framework_OnlineLeaderboard_ColumnEntry"), std::vector<uint32_t>{0x965bbdd5});
    for (const char* name : {"Framework_MenuComponent_LeaderboardDisplay_Board_Entry", "Framework_OnlineLeaderboard_ColumnEntry"}) {
        Reset reset(name);
        ASSERT_NE(reset.get(), nullptr);
        EXPECT_EQ(reset.Word(0x965bbdd5), 0u) << name;
        EXPECT_EQ(reset.get()->IsDerivedFrom(0xead9f574), 0) << name;  // Framework_MenuComponent
        EXPECT_FALSE(reset.get()->IsKindOf(HashName(name == std::string("Framework_OnlineLeaderboard_ColumnEntry")
                                                        ? "Framework_MenuComponent_LeaderboardDisplay_Board_Entry"
                                                        : "Framework_OnlineLeaderboard_ColumnEntry")))
            << name;
    }
}

// The lobby row markers: no block, found by class.
TEST_F(MenuData, LobbyRowMarkersHaveNoFields)
{
    for (const char* name : {"Framework_OnlineLobby_GamerName_String", "Framework_OnlineLobby_GamerPic_Icon",
                             "Framework_OnlineLobby_Headset_Icon", "Framework_OnlineLobby_PlayerReady_String",
                             "Framework_OnlineLobby_Speaking_Icon", "Framework_OnlineLobby_WaitForPlayer_String"}) {
        const TypeDescriptor* descriptor = FindFrameworkDataClass(HashName(name));
        ASSERT_NE(descriptor, nullptr) << name;
        EXPECT_EQ(descriptor->size, 0u) << name;
        EXPECT_EQ(descriptor->fieldCount, 0u) << name;
        EXPECT_EQ(descriptor->parentHash, 0u) << name;
    }
}

// The online menu node derives from the engine's online menu data: with the engine's module
// registered, it answers for both engine ancestors.
TEST_F(MenuData, OnlineMenuNodeIsAnOnlineMenuBaseAndAnOnlineBase)
{
    struct Modules {
        Modules()
        {
            RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
            RegisterFrameworkTypeModule();
        }
        ~Modules() { ClearTypeModules(); }
    } modules;
    Reset node("Framework_MenuOnlineNode");
    ASSERT_NE(node.get(), nullptr);
    EXPECT_EQ(node.get()->IsDerivedFrom(HashName("OnlineMenuBase")), 1);
    EXPECT_EQ(node.get()->IsDerivedFrom(HashName("OnlineBase")), 1);
    EXPECT_EQ(node.get()->IsDerivedFrom(0x2d3d174b), 0);  // Framework_MenuPage
    EXPECT_EQ(node.Byte(0x98923952), 1);
}

} // namespace
