// The parameter blocks of the menu item, component and overlay actions: each class's fields
// are the keys, types and width-4 offsets the designer tools gave them, in order; each lies in
// the block where the schema's view places it at the program's width; a reset writes the
// designers' defaults; and every class is a row of the framework's action table.

#include "framework/base/item_actions.h"
#include "framework/base/overlay_actions.h"

#include "engine/designer/feature_registry.h"
#include "framework/base/framework_schema.h"
#include "platform/kernel/base/name_hash.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kIoFloat = 0, kIoByteBool = 1, kIoInt8 = 2, kIoUInt8 = 3, kIoUInt16 = 5, kIoColour = 13,
                  kIoEnum = 15, kIoNode = 18, kIoEntityClass = 22, kIoAssetAttribute = 24;

struct IoField {
    uint32_t key;
    uint8_t type;
    uint16_t at4;
};

struct IoCase {
    const char* name;
    std::vector<IoField> fields;
};

void PrintTo(const IoCase& c, std::ostream* os) { *os << c.name; }

// Field keys.
constexpr uint32_t kIoTarget = 0x13b1857d, kIoClass = 0x92a85acd, kIoTime = 0xd38b5d87, kIoStart = 0xd48bd886,
                   kIoCurve = 0x00330205, kIoRepeat = 0xedde02f0, kIoRelative = 0x139e8690, kIoFromX = 0x033374a2,
                   kIoFromY = 0x07f26915, kIoToX = 0xb9ca28dd, kIoToY = 0xbd0b356a, kIoItem = 0x0b060d7d,
                   kIoIndexItem = 0x8320fdf5, kIoHandle = 0x9d32c1ff;

// The blocks as the designer tools lay them out: each field naturally aligned after the one
// before (a Node 12 bytes, an entity class and an asset attribute 8, a colour 4).
std::vector<IoCase> IoCases()
{
    const std::vector<IoField> head = {{kIoTarget, kIoNode, 0}, {kIoClass, kIoEntityClass, 12}};
    const auto with = [&](std::vector<IoField> rest) {
        std::vector<IoField> all = head;
        all.insert(all.end(), rest.begin(), rest.end());
        return all;
    };
    const auto pairFromTo = with({{kIoFromX, kIoFloat, 20},
                                  {kIoFromY, kIoFloat, 24},
                                  {kIoToX, kIoFloat, 28},
                                  {kIoToY, kIoFloat, 32},
                                  {kIoTime, kIoFloat, 36},
                                  {kIoStart, kIoFloat, 40},
                                  {kIoCurve, kIoEnum, 44},
                                  {kIoRepeat, kIoEnum, 48},
                                  {kIoRelative, kIoByteBool, 52}});
    const auto single = [&](uint32_t from, uint32_t to) {
        return with({{from, kIoFloat, 20},
                     {to, kIoFloat, 24},
                     {kIoTime, kIoFloat, 28},
                     {kIoStart, kIoFloat, 32},
                     {kIoCurve, kIoEnum, 36},
                     {kIoRepeat, kIoEnum, 40},
                     {kIoRelative, kIoByteBool, 44}});
    };
    const auto oneWay = [&](uint32_t key) {
        return with({{key, kIoFloat, 20}, {kIoTime, kIoFloat, 24}, {kIoCurve, kIoEnum, 28}, {kIoRelative, kIoByteBool, 32}});
    };
    const auto pairOneWay = [&](uint32_t x, uint32_t y) {
        return with({{x, kIoFloat, 20},
                     {y, kIoFloat, 24},
                     {kIoTime, kIoFloat, 28},
                     {kIoCurve, kIoEnum, 32},
                     {kIoRelative, kIoByteBool, 36}});
    };
    const auto colourFromTo = [&](uint32_t from, uint32_t to) {
        return with({{from, kIoColour, 20},
                     {to, kIoColour, 24},
                     {kIoTime, kIoFloat, 28},
                     {kIoStart, kIoFloat, 32},
                     {kIoCurve, kIoEnum, 36},
                     {kIoRepeat, kIoEnum, 40}});
    };
    const auto colourOne = [&](uint32_t key) {
        return with({{key, kIoColour, 20}, {kIoTime, kIoFloat, 24}, {kIoCurve, kIoEnum, 28}});
    };
    const auto alphaOne = [&](uint32_t key) {
        return with({{key, kIoUInt8, 20}, {kIoTime, kIoFloat, 24}, {kIoCurve, kIoEnum, 28}, {kIoRelative, kIoByteBool, 32}});
    };
    const std::vector<IoField> move = {
        {kIoTarget, kIoNode, 0}, {0x2f5aa7e5, kIoEnum, 12}, {0x1cd5725f, kIoFloat, 16}, {kIoCurve, kIoEnum, 20}};
    const std::vector<IoField> trigger = {{kIoHandle, kIoNode, 0}, {0x6ff18069, kIoNode, 12}};
    const std::vector<IoField> board = {{0x9e13e8e6, kIoNode, 0}, {0x682a84aa, kIoByteBool, 12}};
    const std::vector<IoField> slot = {{kIoHandle, kIoNode, 0}, {0xeecfca67, kIoNode, 12}, {0xdd0efee9, kIoUInt16, 24}};
    return {
        {"faFramework_AlterAlpha_OnRuntimeClass",
         with({{0xae1245a3, kIoUInt8, 20},
               {0xa58664ae, kIoUInt8, 21},
               {kIoTime, kIoFloat, 24},
               {kIoStart, kIoFloat, 28},
               {kIoCurve, kIoEnum, 32},
               {kIoRepeat, kIoEnum, 36},
               {kIoRelative, kIoByteBool, 40}})},
        {"faFramework_AlterFromAlpha_OnRuntimeClass", alphaOne(0xae1245a3)},
        {"faFramework_AlterToAlpha_OnRuntimeClass", alphaOne(0xa58664ae)},
        {"faFramework_AlterColour_OnRuntimeClass", colourFromTo(0xf9e0c569, 0x468a0308)},
        {"faFramework_AlterFromColour_OnRuntimeClass", colourOne(0xf9e0c569)},
        {"faFramework_AlterToColour_OnRuntimeClass", colourOne(0x468a0308)},
        {"faFramework_AlterRGB_OnRuntimeClass", colourFromTo(0x3b7c582b, 0xe0e99943)},
        {"faFramework_AlterFromRGB_OnRuntimeClass", colourOne(0x30eddda8)},
        {"faFramework_AlterToRGB_OnRuntimeClass", colourOne(0x30eddda8)},
        {"faFramework_AlterPosition_OnRuntimeClass", pairFromTo},
        {"faFramework_AlterFromPosition_OnRuntimeClass", pairOneWay(kIoFromX, kIoFromY)},
        {"faFramework_AlterToPosition_OnRuntimeClass", pairOneWay(kIoToX, kIoToY)},
        {"faFramework_AlterPosition_X_OnRuntimeClass", single(kIoFromX, kIoToX)},
        {"faFramework_AlterFromPosition_X_OnRuntimeClass", oneWay(kIoFromX)},
        {"faFramework_AlterToPosition_X_OnRuntimeClass", oneWay(kIoToX)},
        {"faFramework_AlterPosition_Y_OnRuntimeClass", single(kIoFromY, kIoToY)},
        {"faFramework_AlterFromPosition_Y_OnRuntimeClass", oneWay(kIoFromY)},
        {"faFramework_AlterToPosition_Y_OnRuntimeClass", oneWay(kIoToY)},
        {"faFramework_AlterScale_OnRuntimeClass", pairFromTo},
        {"faFramework_AlterFromScale_OnRuntimeClass", pairOneWay(kIoFromX, kIoFromY)},
        {"faFramework_AlterToScale_OnRuntimeClass", pairOneWay(kIoToX, kIoToY)},
        {"faFramework_AlterOrientation_OnRuntimeClass", single(0x887c075b, 0xec0d56c5)},
        {"faFramework_AlterFromOrientation_OnRuntimeClass", oneWay(0x887c075b)},
        {"faFramework_AlterToOrientation_OnRuntimeClass", oneWay(0xec0d56c5)},
        {"faFramework_Highlight_MenuItemHeader",
         {{0x8639986b, kIoNode, 0},
          {0x3b7c582b, kIoColour, 12},
          {0xe0e99943, kIoColour, 16},
          {kIoTime, kIoFloat, 20},
          {kIoStart, kIoFloat, 24},
          {kIoCurve, kIoEnum, 28},
          {kIoRepeat, kIoEnum, 32}}},
        {"faFramework_Reset_MenuItemHeader",
         {{0x8639986b, kIoNode, 0}, {0xe0e99943, kIoColour, 12}, {kIoTime, kIoFloat, 16}, {kIoCurve, kIoEnum, 20}}},
        {"faFramework_MoveOverlayOnScreen", move},
        {"faFramework_MoveOverlayOffScreen", move},
        {"faFramework_MoveOverlayPosition",
         {{kIoTarget, kIoNode, 0},
          {0x9b6d4007, kIoFloat, 12},
          {0xd43a2816, kIoFloat, 16},
          {0x1cd5725f, kIoFloat, 20},
          {kIoCurve, kIoEnum, 24}}},
        {"faFramework_SetStringOverlay",
         {{0xb7cb9016, kIoNode, 0},
          {0xe664bbec, kIoAssetAttribute, 12},
          {0xfe3d5014, kIoFloat, 20},
          {0xca759d7c, kIoEnum, 24},
          {0x29baeba6, kIoByteBool, 28}}},
        {"faFramework_MenuItem_SetLockedState", {{kIoItem, kIoNode, 0}, {0x0cb94dac, kIoByteBool, 12}}},
        {"faFramework_MenuItem_StateItem_SetState", {{kIoItem, kIoNode, 0}, {0x8965760c, kIoByteBool, 12}}},
        {"faFramework_MenuItem_ValueItem_SetValue", {{kIoItem, kIoNode, 0}, {0x6d76d26c, kIoFloat, 12}}},
        {"faFramework_MenuItem_SingleIndexItem_SetIndex", {{kIoIndexItem, kIoNode, 0}, {0x0482573a, kIoUInt8, 12}}},
        {"faFramework_MenuItem_SingleIndexItem_IncrementIndex",
         {{kIoIndexItem, kIoNode, 0}, {0x20066fb6, kIoUInt8, 12}}},
        {"faFramework_MenuItem_SingleIndexItem_DecrementIndex",
         {{kIoIndexItem, kIoNode, 0}, {0x2c9bcd37, kIoUInt8, 12}}},
        {"faFramework_MenuComponent_Handle_EnableTrigger", trigger},
        {"faFramework_MenuComponent_Handle_DisableTrigger", trigger},
        {"faFramework_MenuComponent_Handle_ResetHandle", {{0x7ba06a6d, kIoNode, 0}}},
        {"faFramework_MenuComponent_SlotListHandle_EnableSlot", slot},
        {"faFramework_MenuComponent_SlotListHandle_DisableSlot", slot},
        {"faFramework_MenuComponent_LeaderboardDisplay_SetProperties",
         {{0xbb93057d, kIoNode, 0}, {0xb56c95b2, kIoEnum, 12}, {0x29e63b4c, kIoEnum, 16}}},
        {"faFramework_Leaderboard_ChangeBoard", board},
        {"faFramework_Leaderboard_ChangeFilter", board},
        {"faFramework_Leaderboard_ChangePage", board},
        {"faFramework_Leaderboard_DisplayGamerCard", {{0x9e13e8e6, kIoNode, 0}, {0xd28e349b, kIoInt8, 12}}},
    };
}

const FixedField* IoViewEntries(const char* className, uint32_t* count)
{
    const FixedTable& table = PreparedFrameworkSchema().tables[kFrameworkActionTable];
    for (uint32_t v = 0; v < table.viewCount; ++v) {
        if (std::strcmp(table.views[v].className, className) == 0) {
            *count = table.views[v].end - table.views[v].first;
            return &table.entries[table.views[v].first];
        }
    }
    *count = 0;
    return nullptr;
}

CQFunctionActionParms* IoMake(const char* name)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    if (at == 0)
        return nullptr;
    CQFunctionActionParms* instance = table[at].create(nullptr);
    if (instance != nullptr)
        instance->ResetParams();
    return instance;
}

class ItemOverlayBlocks : public ::testing::TestWithParam<IoCase> {
protected:
    void SetUp() override { test_support::EnsureMemorySystem(); }
};

TEST_P(ItemOverlayBlocks, FieldsAreTheDesignersAndLieWhereTheViewPlacesThem)
{
    const IoCase& c = GetParam();
    uint32_t count = 0;
    const FixedField* entries = IoViewEntries(c.name, &count);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(count, c.fields.size());
    std::unique_ptr<CQFunctionActionParms> instance(IoMake(c.name));
    ASSERT_NE(instance, nullptr) << "a row of the action table";
    EXPECT_STREQ(instance->GetName(), c.name);
    const uint8_t* begin = reinterpret_cast<const uint8_t*>(instance.get());
    const uint8_t* block = begin + sizeof(CQActionListEntry);
    for (size_t i = 0; i < c.fields.size(); ++i) {
        const IoField& f = c.fields[i];
        SCOPED_TRACE(::testing::Message() << "field " << i);
        EXPECT_EQ(entries[i].key, f.key);
        EXPECT_EQ(entries[i].typeIndex, f.type);
        EXPECT_EQ(entries[i].at4, f.at4);
        PropertyRef ref = PropertyRef::Init();
        ASSERT_EQ(instance->FindProperty(f.key, &ref), 1);
        const uint8_t* at = static_cast<const uint8_t*>(ref.address);
        EXPECT_GE(at, block);
        // The block starts at the first field; each later one where the view puts it.
        PropertyRef first = PropertyRef::Init();
        ASSERT_EQ(instance->FindProperty(c.fields[0].key, &first), 1);
        EXPECT_EQ(size_t(at - static_cast<const uint8_t*>(first.address)), FixedOffset(entries[i], kNativePointerWidth));
        EXPECT_LE(at + 1, begin + instance->GetSize());
    }
    PropertyRef unknown = PropertyRef::Init();
    EXPECT_EQ(instance->FindProperty(0x12345678, &unknown), 0) << "an unknown key finds nothing";
    EXPECT_EQ(instance->NeedsActivate(), 1) << "every block holds a node";
}

INSTANTIATE_TEST_SUITE_P(Classes, ItemOverlayBlocks, ::testing::ValuesIn(IoCases()),
                         [](const ::testing::TestParamInfo<IoCase>& info) {
                             return std::string(info.param.name + std::strlen("faFramework_"));
                         });

template <class C>
std::unique_ptr<C> IoReset()
{
    test_support::EnsureMemorySystem();
    return std::unique_ptr<C>(static_cast<C*>(IoMake(C::kName)));
}

bool IoColour(const uint8_t* c, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    return c[0] == r && c[1] == g && c[2] == b && c[3] == a;
}

TEST(ItemOverlayDefaults, AResetWritesTheDesignersDefaults)
{
    auto lock = IoReset<faFramework_MenuItem_SetLockedState>();
    auto state = IoReset<faFramework_MenuItem_StateItem_SetState>();
    auto up = IoReset<faFramework_MenuItem_SingleIndexItem_IncrementIndex>();
    auto reset = IoReset<faFramework_MenuComponent_Handle_ResetHandle>();
    auto slot = IoReset<faFramework_MenuComponent_SlotListHandle_EnableSlot>();
    ASSERT_TRUE(lock && state && up && reset && slot);
    EXPECT_EQ(lock->params.itemNode.nameHash, 0u);
    EXPECT_EQ(lock->params.flag, 1);
    EXPECT_EQ(state->params.flag, 0);
    EXPECT_EQ(up->params.amount, 1);
    EXPECT_EQ(reset->params.resetHandleNode.nameHash, 0x8c17db9du);
    EXPECT_EQ(reset->params.resetHandleNode.scope, 6);
    EXPECT_EQ(slot->params.slotNumber, 0);

    auto colour = IoReset<faFramework_AlterColour_OnRuntimeClass>();
    auto rgb = IoReset<faFramework_AlterRGB_OnRuntimeClass>();
    auto toRgb = IoReset<faFramework_AlterToRGB_OnRuntimeClass>();
    auto scale = IoReset<faFramework_AlterScale_OnRuntimeClass>();
    auto alpha = IoReset<faFramework_AlterAlpha_OnRuntimeClass>();
    ASSERT_TRUE(colour && rgb && toRgb && scale && alpha);
    EXPECT_TRUE(IoColour(colour->params.from, 127, 127, 127, 127));
    EXPECT_TRUE(IoColour(colour->params.to, 127, 127, 127, 127));
    EXPECT_FLOAT_EQ(colour->params.time, 1.0f);
    EXPECT_TRUE(IoColour(rgb->params.from, 255, 255, 255, 255));
    EXPECT_FLOAT_EQ(rgb->params.time, 0.0f);
    EXPECT_TRUE(IoColour(toRgb->params.colour, 127, 127, 127, 0));
    EXPECT_FLOAT_EQ(scale->params.from[0], 1.0f);
    EXPECT_FLOAT_EQ(scale->params.to[1], 1.0f);
    EXPECT_EQ(alpha->params.target.targetNode.nameHash, 0u);
    EXPECT_EQ(alpha->params.target.runtimeClass.classHash, 0u);
    EXPECT_EQ(alpha->params.repeat, 0);

    auto pulse = IoReset<faFramework_Highlight_MenuItemHeader>();
    auto on = IoReset<faFramework_MoveOverlayOnScreen>();
    auto off = IoReset<faFramework_MoveOverlayOffScreen>();
    auto text = IoReset<faFramework_SetStringOverlay>();
    ASSERT_TRUE(pulse && on && off && text);
    EXPECT_EQ(pulse->params.itemNode.nameHash, 0xdc26d74au) << "\"$self\"";
    EXPECT_EQ(pulse->params.itemNode.scope, 1);
    EXPECT_FLOAT_EQ(pulse->params.time, 0.5f);
    EXPECT_EQ(pulse->params.repeat, 2);
    EXPECT_EQ(on->params.direction, 2);
    EXPECT_EQ(off->params.direction, 1);
    EXPECT_EQ(on->params.curve, 2);
    EXPECT_FLOAT_EQ(on->params.moveTime, 1.0f);
    EXPECT_FLOAT_EQ(text->params.fadeTime, 0.2f);
    EXPECT_EQ(text->params.forceUpdate, 0);
    EXPECT_EQ(text->params.stringOverlayNode.nameHash, 0u);
}

} // namespace
