// The overlay actions of menu lists, made from the framework's action table with their blocks
// filled by the designers' field keys and run on a menu page's runner (or all at once for the
// instant cases). The runtime-class tweens reach only the direct children of the class (derived
// classes included; other classes and grandchildren untouched), each through its own overlay,
// else its overlay set's; each calls its one overlay operation with the block's values in the
// order of the operation; run at once, the plain and To forms land on their end values and
// the From forms change nothing; a there-and-back repeat takes half the time each way. The
// header actions reach an item's headers only; the moves follow the direction table with the
// display's half sizes and find an unresolved target by name in the current world; the string
// change goes through the main menus' queue once unless forced.

#include "framework/base/overlay_actions.h"

#include "engine/core/application.h"
#include "engine/core/current_world.h"
#include "engine/designer/action_list.h"
#include "engine/designer/feature_registry.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/behaviour_overlay.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/world_node.h"
#include "framework/actions/action_list_runner.h"
#include "framework/base/alloc_table.h"
#include "framework/base/framework_features.h"
#include "framework/menu/main_menu_system.h"
#include "framework/menu/menu_request_queue.h"
#include "framework/menu/menu_user_hooks.h"
#include "framework/menu/string_overlay_action.h"
#include "maths/animated_float.h"
#include "platform/kernel/base/name_hash.h"
#include "support/menu_fixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using test_support::MenuScene;

constexpr uint32_t kOaItemClass = 0x62649d09;  // Framework_MenuItem
// Keys of the blocks' fields.
constexpr uint32_t kOaTargetNode = 0x13b1857d, kOaRuntimeClass = 0x92a85acd, kOaTime = 0xd38b5d87,
                   kOaStartTime = 0xd48bd886, kOaCurve = 0x00330205, kOaRepeat = 0xedde02f0,
                   kOaRelative = 0x139e8690, kOaFromAlpha = 0xae1245a3, kOaToAlpha = 0xa58664ae,
                   kOaFromColour = 0xf9e0c569, kOaToColour = 0x468a0308, kOaFromRGB = 0x3b7c582b,
                   kOaToRGB = 0xe0e99943, kOaRGB = 0x30eddda8, kOaFromX = 0x033374a2, kOaFromY = 0x07f26915,
                   kOaToX = 0xb9ca28dd, kOaToY = 0xbd0b356a, kOaFromAngle = 0x887c075b, kOaToAngle = 0xec0d56c5,
                   kOaItemNode = 0x8639986b, kOaDirection = 0x2f5aa7e5, kOaMoveTime = 0x1cd5725f,
                   kOaOffsetX = 0x9b6d4007, kOaOffsetY = 0xd43a2816, kOaStringNode = 0xb7cb9016,
                   kOaText = 0xe664bbec, kOaFadeTime = 0xfe3d5014, kOaFadeMode = 0xca759d7c,
                   kOaForceUpdate = 0x29baeba6;

std::string OaNumber(float v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", double(v));
    return text;
}

template <class... T>
std::string OaLine(const char* operation, T... values)
{
    std::string line = operation;
    ((line += " " + OaNumber(float(values))), ...);
    return line;
}

// An overlay that records the tween operations it is asked for, one line each: the operation
// and its arguments in order.
class RecordingOverlay : public BehaviourOverlay {
public:
    using BehaviourOverlay::BehaviourOverlay;

    void AlterColour(float r0, float g0, float b0, float a0, float r1, float g1, float b1, float a1, float d,
                     float s, int e, int l, int rel) override
    {
        calls.push_back(OaLine("Colour", r0, g0, b0, a0, r1, g1, b1, a1, d, s, e, l, rel));
    }
    void AlterRGB(float r0, float g0, float b0, float r1, float g1, float b1, float d, float s, int e, int l,
                  int rel) override
    {
        calls.push_back(OaLine("RGB", r0, g0, b0, r1, g1, b1, d, s, e, l, rel));
    }
    void AlterAlpha(float a0, float a1, float d, float s, int e, int l, int rel) override
    {
        calls.push_back(OaLine("Alpha", a0, a1, d, s, e, l, rel));
    }
    void AlterPosition(float x0, float y0, float x1, float y1, float d, float s, int e, int l, int rel) override
    {
        calls.push_back(OaLine("Position", x0, y0, x1, y1, d, s, e, l, rel));
    }
    void AlterPosition_X(float x0, float x1, float d, float s, int e, int l, int rel) override
    {
        calls.push_back(OaLine("PositionX", x0, x1, d, s, e, l, rel));
    }
    void AlterPosition_Y(float y0, float y1, float d, float s, int e, int l, int rel) override
    {
        calls.push_back(OaLine("PositionY", y0, y1, d, s, e, l, rel));
    }
    void AlterScale(float x0, float y0, float x1, float y1, float d, float s, int e, int l, int rel) override
    {
        calls.push_back(OaLine("Scale", x0, y0, x1, y1, d, s, e, l, rel));
    }
    void AlterOrientation(float a0, float a1, float d, float s, int e, int l, int rel) override
    {
        calls.push_back(OaLine("Orientation", a0, a1, d, s, e, l, rel));
    }
    void AlterFromColour(float r, float g, float b, float a, float d, int e, int i) override
    {
        calls.push_back(OaLine("FromColour", r, g, b, a, d, e, i));
    }
    void AlterFromRGB(float r, float g, float b, float d, int e, int i) override
    {
        calls.push_back(OaLine("FromRGB", r, g, b, d, e, i));
    }
    void AlterFromAlpha(float a, float d, int e, int i) override { calls.push_back(OaLine("FromAlpha", a, d, e, i)); }
    void AlterFromPosition(float x, float y, float d, int e, int rel) override
    {
        calls.push_back(OaLine("FromPosition", x, y, d, e, rel));
    }
    void AlterFromPosition_X(float x, float d, int e, int rel) override
    {
        calls.push_back(OaLine("FromPositionX", x, d, e, rel));
    }
    void AlterFromPosition_Y(float y, float d, int e, int rel) override
    {
        calls.push_back(OaLine("FromPositionY", y, d, e, rel));
    }
    void AlterFromScale(float x, float y, float d, int e, int rel) override
    {
        calls.push_back(OaLine("FromScale", x, y, d, e, rel));
    }
    void AlterFromOrientation(float a, float d, int e, int rel) override
    {
        calls.push_back(OaLine("FromOrientation", a, d, e, rel));
    }
    void AlterToColour(float r, float g, float b, float a, float d, int e, int i) override
    {
        calls.push_back(OaLine("ToColour", r, g, b, a, d, e, i));
    }
    void AlterToRGB(float r, float g, float b, float d, int e, int i) override
    {
        calls.push_back(OaLine("ToRGB", r, g, b, d, e, i));
    }
    void AlterToAlpha(float a, float d, int e, int i) override { calls.push_back(OaLine("ToAlpha", a, d, e, i)); }
    void AlterToPosition(float x, float y, float d, int e, int rel) override
    {
        calls.push_back(OaLine("ToPosition", x, y, d, e, rel));
    }
    void AlterToPosition_X(float x, float d, int e, int rel) override
    {
        calls.push_back(OaLine("ToPositionX", x, d, e, rel));
    }
    void AlterToPosition_Y(float y, float d, int e, int rel) override
    {
        calls.push_back(OaLine("ToPositionY", y, d, e, rel));
    }
    void AlterToScale(float x, float y, float d, int e, int rel) override
    {
        calls.push_back(OaLine("ToScale", x, y, d, e, rel));
    }
    void AlterToOrientation(float a, float d, int e, int rel) override
    {
        calls.push_back(OaLine("ToOrientation", a, d, e, rel));
    }

    std::vector<std::string> calls;
};

CQActionListEntry* OaMakeAction(const char* name)
{
    uint32_t count = 0;
    const FeatureTableEntry* table = FrameworkFeatureActions(&count);
    const uint32_t at = SearchFeatureTable(table, count, HashName(name));
    if (at == 0)
        return nullptr;
    auto* entry = static_cast<CQActionListEntry*>(table[at].create(nullptr));
    entry->ResetParams();
    entry->feature = &table[at];
    entry->repeatCount = 1;
    ResetActionList(entry);
    return entry;
}

// A field of the block by its designer key (the test fails when the block has none).
uint8_t* OaField(CQFunctionActionParms* action, uint32_t key)
{
    PropertyRef ref = PropertyRef::Init();
    if (action->FindProperty(key, &ref) != 1) {
        ADD_FAILURE() << "no field 0x" << std::hex << key << " in " << action->GetName();
        return nullptr;
    }
    return static_cast<uint8_t*>(ref.address);
}

template <class T>
void OaSet(CQFunctionActionParms* action, uint32_t key, T value)
{
    if (uint8_t* field = OaField(action, key))
        std::memcpy(field, &value, sizeof value);
}

void OaSetColour(CQFunctionActionParms* action, uint32_t key, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    const uint8_t bytes[4] = {r, g, b, a};
    if (uint8_t* field = OaField(action, key))
        std::memcpy(field, bytes, sizeof bytes);
}

void OaSetNode(CQFunctionActionParms* action, uint32_t key, CQWorldNode* node)
{
    if (uint8_t* field = OaField(action, key))
        PointNodeValueAt(reinterpret_cast<NodeValue*>(field), node);
}

void OaSetClass(CQFunctionActionParms* action, uint32_t classHash)
{
    if (uint8_t* field = OaField(action, kOaRuntimeClass))
        reinterpret_cast<EntityClassValue*>(field)->classHash = classHash;
}

class OverlayActionScene : public ::testing::Test {
protected:
    OverlayActionScene()
    {
        RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
        savedApp_ = g_application;
        app_.halfWidth = 320.0f;
        app_.halfHeight = 240.0f;
        g_application = &app_;
        pageNode_ = scene_.Page("Page");
    }
    ~OverlayActionScene() override { g_application = savedApp_; }

    RecordingOverlay* Recording(CQWorldNode* parent, const char* name, const char* designerClass, float x = 0.0f,
                                float y = 0.0f)
    {
        CQWorldNode* node = scene_.Node(parent, name, x, y, designerClass);
        auto* overlay = new RecordingOverlay(node);
        node->AddBehaviour(overlay);
        return overlay;
    }
    BehaviourOverlay* Plain(CQWorldNode* parent, const char* name, const char* designerClass)
    {
        CQWorldNode* node = scene_.Node(parent, name, 0.0f, 0.0f, designerClass);
        auto* overlay = new BehaviourOverlay(node);
        node->AddBehaviour(overlay);
        return overlay;
    }
    void Run(CQActionListEntry* action, CQWorldNode* actingNode)
    {
        ASSERT_NE(action, nullptr);
        scene_.runner.Run(action, CQFrameworkActionContext(&scene_.runner, nullptr, actingNode, nullptr, nullptr), 1);
    }
    // The whole list at once, as a list executed in one pass runs it.
    void RunAtOnce(CQActionListEntry* action, CQWorldNode* actingNode)
    {
        ASSERT_NE(action, nullptr);
        CQFrameworkActionContext context(&scene_.runner, nullptr, actingNode, nullptr, nullptr);
        ExecuteActionList(action, &context, 1);
    }

    CQApplication app_;
    CQApplication* savedApp_ = nullptr;
    MenuScene scene_;
    CQWorldNode* pageNode_ = nullptr;
};

// ---- the runtime-class tweens: each operation with the block's values ----

struct OaTweenCase {
    const char* name;
    const char* action;
    std::function<void(CQFunctionActionParms*)> fill;
    std::string call;
};

void PrintTo(const OaTweenCase& c, std::ostream* os) { *os << c.name; }

class OverlayActionTweens : public OverlayActionScene, public ::testing::WithParamInterface<OaTweenCase> {};

// The target's children: two of the class (one of a derived class), one of another class, one
// of the class without an overlay, and a grandchild of the class.
TEST_P(OverlayActionTweens, EachChildOfTheClassGetsTheOperationWithTheBlocksValues)
{
    const OaTweenCase& c = GetParam();
    CQWorldNode* target = scene_.Node(pageNode_, "Target");
    RecordingOverlay* item = Recording(target, "Item", "Framework_MenuItem");
    RecordingOverlay* derived = Recording(target, "Toggle", "Framework_MenuItem_StateItem");
    RecordingOverlay* other = Recording(target, "Other", "Framework_MenuComponent");
    scene_.Node(target, "Bare", 0.0f, 0.0f, "Framework_MenuItem");
    RecordingOverlay* deeper = Recording(item->node, "Deeper", "Framework_MenuItem");

    std::unique_ptr<CQActionListEntry> action(OaMakeAction(c.action));
    ASSERT_NE(action, nullptr);
    OaSetNode(action.get(), kOaTargetNode, target);
    OaSetClass(action.get(), kOaItemClass);
    c.fill(action.get());
    Run(action.get(), pageNode_);
    EXPECT_EQ(item->calls, std::vector<std::string>{c.call});
    EXPECT_EQ(derived->calls, std::vector<std::string>{c.call}) << "a derived class matches";
    EXPECT_TRUE(other->calls.empty()) << "another class is never touched";
    EXPECT_TRUE(deeper->calls.empty()) << "only direct children";
}

// Values chosen apart from every default, so that a field read from the wrong place shows.
void OaFillFromTo(CQFunctionActionParms* a, uint32_t from, uint32_t to, float f, float t)
{
    OaSet(a, from, f);
    OaSet(a, to, t);
}
void OaFillTiming(CQFunctionActionParms* a, bool start, bool repeat, bool relative)
{
    OaSet(a, kOaTime, 2.5f);
    if (start)
        OaSet(a, kOaStartTime, 0.25f);
    OaSet(a, kOaCurve, int32_t(3));
    if (repeat)
        OaSet(a, kOaRepeat, int32_t(1));
    if (relative)
        OaSet<uint8_t>(a, kOaRelative, 1);
}

const OaTweenCase kOaTweenCases[] = {
    {"Alpha", "faFramework_AlterAlpha_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet<uint8_t>(a, kOaFromAlpha, 10);
         OaSet<uint8_t>(a, kOaToAlpha, 90);
         OaFillTiming(a, true, true, true);
     },
     "Alpha 10 90 2.5 0.25 3 1 1"},
    {"FromAlpha", "faFramework_AlterFromAlpha_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet<uint8_t>(a, kOaFromAlpha, 33);
         OaFillTiming(a, false, false, true);
     },
     "FromAlpha 33 2.5 3 1"},
    {"ToAlpha", "faFramework_AlterToAlpha_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet<uint8_t>(a, kOaToAlpha, 44);
         OaFillTiming(a, false, false, false);
     },
     "ToAlpha 44 2.5 3 0"},
    {"Colour", "faFramework_AlterColour_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSetColour(a, kOaFromColour, 1, 2, 3, 4);
         OaSetColour(a, kOaToColour, 5, 6, 7, 8);
         OaFillTiming(a, true, true, false);
     },
     "Colour 1 2 3 4 5 6 7 8 2.5 0.25 3 1 0"},
    {"FromColour", "faFramework_AlterFromColour_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSetColour(a, kOaFromColour, 9, 10, 11, 12);
         OaFillTiming(a, false, false, false);
     },
     "FromColour 9 10 11 12 2.5 3 0"},
    {"ToColour", "faFramework_AlterToColour_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSetColour(a, kOaToColour, 13, 14, 15, 16);
         OaFillTiming(a, false, false, false);
     },
     "ToColour 13 14 15 16 2.5 3 0"},
    {"RGB", "faFramework_AlterRGB_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSetColour(a, kOaFromRGB, 20, 21, 22, 23);
         OaSetColour(a, kOaToRGB, 24, 25, 26, 27);
         OaFillTiming(a, true, true, false);
     },
     "RGB 20 21 22 24 25 26 2.5 0.25 3 1 0"},
    {"FromRGB", "faFramework_AlterFromRGB_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSetColour(a, kOaRGB, 30, 31, 32, 33);
         OaFillTiming(a, false, false, false);
     },
     "FromRGB 30 31 32 2.5 3 0"},
    {"ToRGB", "faFramework_AlterToRGB_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSetColour(a, kOaRGB, 40, 41, 42, 43);
         OaFillTiming(a, false, false, false);
     },
     "ToRGB 40 41 42 2.5 3 0"},
    {"Position", "faFramework_AlterPosition_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaFromX, kOaToX, -10.0f, 30.0f);
         OaFillFromTo(a, kOaFromY, kOaToY, -20.0f, 40.0f);
         OaFillTiming(a, true, true, true);
     },
     "Position -10 -20 30 40 2.5 0.25 3 1 1"},
    {"FromPosition", "faFramework_AlterFromPosition_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaFromX, kOaFromY, 5.0f, 6.0f);
         OaFillTiming(a, false, false, true);
     },
     "FromPosition 5 6 2.5 3 1"},
    {"ToPosition", "faFramework_AlterToPosition_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaToX, kOaToY, 7.0f, 8.0f);
         OaFillTiming(a, false, false, true);
     },
     "ToPosition 7 8 2.5 3 1"},
    {"PositionX", "faFramework_AlterPosition_X_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaFromX, kOaToX, 11.0f, 12.0f);
         OaFillTiming(a, true, true, true);
     },
     "PositionX 11 12 2.5 0.25 3 1 1"},
    {"FromPositionX", "faFramework_AlterFromPosition_X_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet(a, kOaFromX, 13.0f);
         OaFillTiming(a, false, false, false);
     },
     "FromPositionX 13 2.5 3 0"},
    {"ToPositionX", "faFramework_AlterToPosition_X_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet(a, kOaToX, 14.0f);
         OaFillTiming(a, false, false, true);
     },
     "ToPositionX 14 2.5 3 1"},
    {"PositionY", "faFramework_AlterPosition_Y_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaFromY, kOaToY, 15.0f, 16.0f);
         OaFillTiming(a, true, true, false);
     },
     "PositionY 15 16 2.5 0.25 3 1 0"},
    {"FromPositionY", "faFramework_AlterFromPosition_Y_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet(a, kOaFromY, 17.0f);
         OaFillTiming(a, false, false, true);
     },
     "FromPositionY 17 2.5 3 1"},
    {"ToPositionY", "faFramework_AlterToPosition_Y_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet(a, kOaToY, 18.0f);
         OaFillTiming(a, false, false, false);
     },
     "ToPositionY 18 2.5 3 0"},
    {"Scale", "faFramework_AlterScale_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaFromX, kOaToX, 0.5f, 2.0f);
         OaFillFromTo(a, kOaFromY, kOaToY, 0.75f, 3.0f);
         OaFillTiming(a, true, true, true);
     },
     "Scale 0.5 0.75 2 3 2.5 0.25 3 1 1"},
    {"FromScale", "faFramework_AlterFromScale_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaFromX, kOaFromY, 4.0f, 5.0f);
         OaFillTiming(a, false, false, false);
     },
     "FromScale 4 5 2.5 3 0"},
    {"ToScale", "faFramework_AlterToScale_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaToX, kOaToY, -1.0f, -2.0f);
         OaFillTiming(a, false, false, true);
     },
     "ToScale -1 -2 2.5 3 1"},
    {"Orientation", "faFramework_AlterOrientation_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaFillFromTo(a, kOaFromAngle, kOaToAngle, 90.0f, -180.0f);
         OaFillTiming(a, true, true, true);
     },
     "Orientation 90 -180 2.5 0.25 3 1 1"},
    {"FromOrientation", "faFramework_AlterFromOrientation_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet(a, kOaFromAngle, 45.0f);
         OaFillTiming(a, false, false, false);
     },
     "FromOrientation 45 2.5 3 0"},
    {"ToOrientation", "faFramework_AlterToOrientation_OnRuntimeClass",
     [](CQFunctionActionParms* a) {
         OaSet(a, kOaToAngle, 720.0f);
         OaFillTiming(a, false, false, true);
     },
     "ToOrientation 720 2.5 3 1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OverlayActionTweens, ::testing::ValuesIn(kOaTweenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Run at once, every tween takes no time, the colour groups too.
TEST_P(OverlayActionTweens, RunAtOnceATweenTakesNoTime)
{
    const OaTweenCase& c = GetParam();
    CQWorldNode* target = scene_.Node(pageNode_, "Target");
    RecordingOverlay* item = Recording(target, "Item", "Framework_MenuItem");
    std::unique_ptr<CQActionListEntry> action(OaMakeAction(c.action));
    ASSERT_NE(action, nullptr);
    OaSetNode(action.get(), kOaTargetNode, target);
    OaSetClass(action.get(), kOaItemClass);
    c.fill(action.get());
    RunAtOnce(action.get(), pageNode_);
    ASSERT_EQ(item->calls.size(), 1u);
    // The time is the first argument after the values: the same line with 2.5 as 0.
    std::string expected = c.call;
    expected.replace(expected.find(" 2.5 "), 5, " 0 ");
    EXPECT_EQ(item->calls[0], expected);
}

// ---- the tweens on real overlays ----

float OaChannel(const BehaviourOverlay* overlay, int channel)
{
    return overlay->channels.channel[channel].value;
}

TEST_F(OverlayActionScene, RunAtOnceAToTweenLandsOnItsEndAndAFromTweenChangesNothing)
{
    CQWorldNode* target = scene_.Node(pageNode_, "Target");
    BehaviourOverlay* overlay = Plain(target, "Item", "Framework_MenuItem");
    overlay->AlterToPosition_X(12.0f, 0.0f, 0, 0);
    AdvanceOverlayChannels(&overlay->channels, 0.0f);
    ASSERT_FLOAT_EQ(OaChannel(overlay, kOverlayPositionX), 12.0f);

    std::unique_ptr<CQActionListEntry> to(OaMakeAction("faFramework_AlterToPosition_X_OnRuntimeClass"));
    std::unique_ptr<CQActionListEntry> from(OaMakeAction("faFramework_AlterFromPosition_X_OnRuntimeClass"));
    std::unique_ptr<CQActionListEntry> plain(OaMakeAction("faFramework_AlterPosition_X_OnRuntimeClass"));
    for (CQActionListEntry* a : {to.get(), from.get(), plain.get()}) {
        ASSERT_NE(a, nullptr);
        OaSetNode(a, kOaTargetNode, target);
        OaSetClass(a, kOaItemClass);
        OaSet(a, kOaTime, 4.0f);
    }
    OaSet(from.get(), kOaFromX, -50.0f);
    RunAtOnce(from.get(), pageNode_);
    AdvanceOverlayChannels(&overlay->channels, 0.0f);
    EXPECT_FLOAT_EQ(OaChannel(overlay, kOverlayPositionX), 12.0f) << "a From tween at once changes nothing";

    OaSet(to.get(), kOaToX, 80.0f);
    RunAtOnce(to.get(), pageNode_);
    AdvanceOverlayChannels(&overlay->channels, 0.0f);
    EXPECT_FLOAT_EQ(OaChannel(overlay, kOverlayPositionX), 80.0f);

    OaSet(plain.get(), kOaFromX, 0.0f);
    OaSet(plain.get(), kOaToX, -30.0f);
    RunAtOnce(plain.get(), pageNode_);
    AdvanceOverlayChannels(&overlay->channels, 0.0f);
    EXPECT_FLOAT_EQ(OaChannel(overlay, kOverlayPositionX), -30.0f);
}

// A there-and-back tween of one second goes out in half a second and back in the other half;
// the overlay of a child that has only an overlay set is the set's own.
TEST_F(OverlayActionScene, ThereAndBackTakesHalfTheTimeEachWayOnASetsOwnOverlay)
{
    CQWorldNode* target = scene_.Node(pageNode_, "Target");
    CQWorldNode* setNode = scene_.Node(target, "Set", 0.0f, 0.0f, "Framework_MenuItem");
    auto* set = new korvex::overlay::BehaviourOverlaySet(setNode);
    setNode->AddBehaviour(set);
    set->Notify(nullptr, 0);
    BehaviourOverlay* root = set->rootOverlay;
    ASSERT_NE(root, nullptr);

    std::unique_ptr<CQActionListEntry> action(OaMakeAction("faFramework_AlterPosition_X_OnRuntimeClass"));
    ASSERT_NE(action, nullptr);
    OaSetNode(action.get(), kOaTargetNode, target);
    OaSetClass(action.get(), kOaItemClass);
    OaSet(action.get(), kOaFromX, 0.0f);
    OaSet(action.get(), kOaToX, 100.0f);
    OaSet(action.get(), kOaTime, 1.0f);
    OaSet(action.get(), kOaRepeat, int32_t(2));
    Run(action.get(), pageNode_);
    // An advance places the channel where the time before it left it: a step of nothing reads
    // each quarter second's value.
    const auto at = [&](float dt) {
        AdvanceOverlayChannels(&root->channels, dt);
        AdvanceOverlayChannels(&root->channels, 0.0f);
        return OaChannel(root, kOverlayPositionX);
    };
    at(0.0f);
    EXPECT_NEAR(at(0.25f), 50.0f, 0.01f);
    EXPECT_NEAR(at(0.25f), 100.0f, 0.01f) << "out in half the time";
    EXPECT_NEAR(at(0.25f), 50.0f, 0.01f);
    EXPECT_NEAR(at(0.25f), 0.0f, 0.01f) << "and back in the other half";
}

TEST_F(OverlayActionScene, ATargetWithoutChildrenOrOfNoNodeTouchesNothing)
{
    CQWorldNode* target = scene_.Node(pageNode_, "Target");
    RecordingOverlay* own = Recording(pageNode_, "Own", "Framework_MenuItem");
    std::unique_ptr<CQActionListEntry> action(OaMakeAction("faFramework_AlterAlpha_OnRuntimeClass"));
    ASSERT_NE(action, nullptr);
    OaSetClass(action.get(), kOaItemClass);
    Run(action.get(), pageNode_);  // no target named
    OaSetNode(action.get(), kOaTargetNode, target);
    Run(action.get(), pageNode_);  // a target without children
    OaSetNode(action.get(), kOaTargetNode, own->node);
    Run(action.get(), pageNode_);  // the overlay of the target itself is not a child's
    EXPECT_TRUE(own->calls.empty());
}

// ---- the item headers ----

TEST_F(OverlayActionScene, TheHeaderActionsReachTheHeadersOfAnItemOnly)
{
    RecordingOverlay* item = Recording(pageNode_, "Item", "Framework_MenuItem");
    RecordingOverlay* header = Recording(item->node, "Header", "Framework_MenuItem_ItemHeader");
    RecordingOverlay* label = Recording(item->node, "Label", "Framework_MenuItem");
    RecordingOverlay* stranger = Recording(pageNode_, "Stranger", "Framework_MenuComponent");
    RecordingOverlay* strangerHeader = Recording(stranger->node, "Header", "Framework_MenuItem_ItemHeader");

    std::unique_ptr<CQActionListEntry> pulse(OaMakeAction("faFramework_Highlight_MenuItemHeader"));
    std::unique_ptr<CQActionListEntry> reset(OaMakeAction("faFramework_Reset_MenuItemHeader"));
    ASSERT_TRUE(pulse != nullptr && reset != nullptr);
    // By default a pulse of white to white over half a second, there and back.
    OaSetNode(pulse.get(), kOaItemNode, item->node);
    Run(pulse.get(), pageNode_);
    OaSetNode(pulse.get(), kOaItemNode, stranger->node);
    Run(pulse.get(), pageNode_);
    EXPECT_EQ(header->calls, std::vector<std::string>{"Colour 255 255 255 255 255 255 255 255 0.5 0 0 2 0"});
    EXPECT_TRUE(strangerHeader->calls.empty()) << "a component is no item";
    header->calls.clear();

    OaSetColour(reset.get(), kOaToRGB, 100, 110, 120, 127);
    OaSet(reset.get(), kOaTime, 0.75f);
    OaSet(reset.get(), kOaCurve, int32_t(2));
    OaSetNode(reset.get(), kOaItemNode, item->node);
    RunAtOnce(reset.get(), pageNode_);
    EXPECT_EQ(header->calls, std::vector<std::string>{"ToColour 100 110 120 127 0.75 2 0"})
        << "the instant flag is not consulted";
    EXPECT_TRUE(label->calls.empty()) << "only headers";
    EXPECT_TRUE(item->calls.empty());
}

// ---- the moves ----

struct OaMoveCase {
    const char* name;
    const char* action;
    int32_t direction;
    std::string call;
};

void PrintTo(const OaMoveCase& c, std::ostream* os) { *os << c.name; }

class OverlayActionMoves : public OverlayActionScene, public ::testing::WithParamInterface<OaMoveCase> {};

// A node at (20, -30) on a display of half sizes 320 x 240.
TEST_P(OverlayActionMoves, TheOffsetFollowsTheDirectionTable)
{
    const OaMoveCase& c = GetParam();
    RecordingOverlay* overlay = Recording(pageNode_, "Panel", nullptr, 20.0f, -30.0f);
    std::unique_ptr<CQActionListEntry> action(OaMakeAction(c.action));
    ASSERT_NE(action, nullptr);
    OaSet(action.get(), kOaDirection, c.direction);
    OaSet(action.get(), kOaMoveTime, 0.5f);
    OaSetNode(action.get(), kOaTargetNode, overlay->node);
    RunAtOnce(action.get(), pageNode_);  // moves do not consult the instant flag
    EXPECT_EQ(overlay->calls, std::vector<std::string>{c.call});
}

const OaMoveCase kOaMoveCases[] = {
    {"OffUp", "faFramework_MoveOverlayOffScreen", 0, "ToPosition 0 270 0.5 2 1"},
    {"OffLeft", "faFramework_MoveOverlayOffScreen", 1, "ToPosition -300 0 0.5 2 1"},
    {"OffRight", "faFramework_MoveOverlayOffScreen", 2, "ToPosition 300 0 0.5 2 1"},
    {"OffDown", "faFramework_MoveOverlayOffScreen", 3, "ToPosition 0 -270 0.5 2 1"},
    {"OffFour", "faFramework_MoveOverlayOffScreen", 4, "ToPosition -300 270 0.5 2 1"},
    {"OffFive", "faFramework_MoveOverlayOffScreen", 5, "ToPosition 300 270 0.5 2 1"},
    {"OffSix", "faFramework_MoveOverlayOffScreen", 6, "ToPosition -300 -270 0.5 2 1"},
    {"OffSeven", "faFramework_MoveOverlayOffScreen", 7, "ToPosition 300 -270 0.5 2 1"},
    {"OffEightMovesNothing", "faFramework_MoveOverlayOffScreen", 8, "ToPosition 0 0 0.5 2 1"},
    {"OffNegativeMovesNothing", "faFramework_MoveOverlayOffScreen", -1, "ToPosition 0 0 0.5 2 1"},
    {"OnLeft", "faFramework_MoveOverlayOnScreen", 1, "FromPosition -300 0 0.5 2 1"},
    {"OnRight", "faFramework_MoveOverlayOnScreen", 2, "FromPosition 300 0 0.5 2 1"},
};

INSTANTIATE_TEST_SUITE_P(Cases, OverlayActionMoves, ::testing::ValuesIn(kOaMoveCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Moving off by direction 2 ends at x = W, by direction 1 at 2x - W.
TEST_F(OverlayActionScene, MovingOffRightEndsAtTheHalfWidthAndLeftAtTwiceXLessIt)
{
    for (int32_t direction : {1, 2}) {
        SCOPED_TRACE(direction);
        CQWorldNode* node = scene_.Node(pageNode_, direction == 1 ? "Left" : "Right", 40.0f, 0.0f);
        auto* overlay = new BehaviourOverlay(node);
        node->AddBehaviour(overlay);
        overlay->AlterToPosition(40.0f, 0.0f, 0.0f, 0, 0);
        AdvanceOverlayChannels(&overlay->channels, 0.0f);
        std::unique_ptr<CQActionListEntry> action(OaMakeAction("faFramework_MoveOverlayOffScreen"));
        ASSERT_NE(action, nullptr);
        OaSet(action.get(), kOaDirection, direction);
        OaSetNode(action.get(), kOaTargetNode, node);
        Run(action.get(), node);
        AdvanceOverlayChannels(&overlay->channels, 5.0f);
        AdvanceOverlayChannels(&overlay->channels, 0.0f);
        EXPECT_NEAR(OaChannel(overlay, kOverlayPositionX), direction == 2 ? 320.0f : 2.0f * 40.0f - 320.0f, 0.01f);
    }
}

TEST_F(OverlayActionScene, TheOffsetMoveSlidesByItsOffsetAndAnUnresolvedTargetIsFoundByName)
{
    RecordingOverlay* overlay = Recording(pageNode_, "Banner", nullptr);
    CQWorldNode* actor = scene_.Node(nullptr, "Actor");
    std::unique_ptr<CQActionListEntry> action(OaMakeAction("faFramework_MoveOverlayPosition"));
    ASSERT_NE(action, nullptr);
    NodeValue* target = reinterpret_cast<NodeValue*>(OaField(action.get(), kOaTargetNode));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->nameHash, 0xdc26d74au) << "\"$self\"";
    EXPECT_EQ(target->scope, 1);
    OaSet(action.get(), kOaOffsetX, 15.0f);
    OaSet(action.get(), kOaOffsetY, -25.0f);
    Run(action.get(), actor);
    EXPECT_TRUE(overlay->calls.empty()) << "no node is named \"$self\"";

    PointNodeValueAt(target, overlay->node);
    Run(action.get(), actor);
    EXPECT_EQ(overlay->calls, std::vector<std::string>{"ToPosition 15 -25 1 2 1"});
    overlay->calls.clear();

    // A child of the childless acting node is none: the name is looked up in the current world
    // and the reference keeps what it found, with its scope.
    PushCurrentWorld(&scene_.World());
    *target = NodeValue{HashName("Banner"), 8, nullptr};
    Run(action.get(), actor);
    EXPECT_EQ(overlay->calls, std::vector<std::string>{"ToPosition 15 -25 1 2 1"});
    EXPECT_EQ(target->scope, 8);
    EXPECT_EQ(target->nameHash, HashName("Banner"));
    *target = NodeValue{HashName("Nowhere"), 8, nullptr};
    overlay->calls.clear();
    Run(action.get(), actor);
    PopCurrentWorld();
    EXPECT_TRUE(overlay->calls.empty());
}

// ---- the string change ----

class OaStringTables : public MenuUserHooks {
public:
    CQResource* StringTable(uint32_t nameHash) override
    {
        for (CQResource* table : tables)
            if (table->nameHash == nameHash)
                return table;
        return nullptr;
    }
    std::vector<CQResource*> tables;
};

class OverlayActionStrings : public OverlayActionScene {
protected:
    OverlayActionStrings()
    {
        previousStrings_ = SetStringOverlayHooks(StringOverlayActionWork());
        previousUsers_ = SetMenuUserHooks(&tables_);
        for (const char* name : {"MenuStrings", "OtherStrings"})
            tables_.tables.push_back(new StringTableResource(0, HashName(name)));
        text_ = scene_.StringOverlay(pageNode_, "Title");
        text_->SetText(u"Old");
    }
    ~OverlayActionStrings() override
    {
        delete menus_;
        text_->SetStringTable(nullptr, 0, 0);
        for (CQResource* table : tables_.tables)
            table->Release();
        SetMenuUserHooks(previousUsers_);
        SetStringOverlayHooks(previousStrings_);
    }
    void MakeMainMenus() { menus_ = new (kFrameworkAllocMainMenu) MainMenuSystem(nullptr); }
    std::unique_ptr<CQActionListEntry> Change(CQWorldNode* node, const char* table, uint32_t entry, uint8_t force)
    {
        std::unique_ptr<CQActionListEntry> action(OaMakeAction("faFramework_SetStringOverlay"));
        if (action == nullptr)
            return action;
        OaSetNode(action.get(), kOaStringNode, node);
        OaSet(action.get(), kOaText, AssetAttributeValue{HashName(table), entry});
        OaSet(action.get(), kOaFadeTime, 0.4f);
        OaSet(action.get(), kOaFadeMode, int32_t(3));
        OaSet(action.get(), kOaForceUpdate, force);
        return action;
    }
    uint32_t Queued() { return menus_ != nullptr ? menus_->Requests().TextRequests().Count() : 0; }

    OaStringTables tables_;
    MenuUserHooks* previousUsers_ = nullptr;
    StringOverlayHooks* previousStrings_ = nullptr;
    MainMenuSystem* menus_ = nullptr;
    BehaviourStringOverlay* text_ = nullptr;
};

TEST_F(OverlayActionStrings, WithoutTheMainMenusNothingIsQueued)
{
    auto change = Change(text_->node, "MenuStrings", 7, 1);
    ASSERT_NE(change, nullptr);
    Run(change.get(), pageNode_);
    EXPECT_EQ(text_->channels.channel[kOverlayAlpha].interpolator, kNoInterpolator) << "no fade started";
}

TEST_F(OverlayActionStrings, TheChangeIsQueuedWithItsFadeAndTheTablesEntry)
{
    MakeMainMenus();
    auto change = Change(text_->node, "MenuStrings", 7, 0);
    ASSERT_NE(change, nullptr);
    Run(change.get(), pageNode_);
    ASSERT_EQ(Queued(), 1u);
    const MenuTextRequest& request = menus_->Requests().TextRequests()[0];
    EXPECT_EQ(request.overlay, text_);
    EXPECT_EQ(request.table, tables_.tables[0]);
    EXPECT_EQ(request.entry, 7u);
    ASSERT_EQ(menus_->Requests().Fades().Count(), 1u);
    const MenuFadeEntry& fade = menus_->Requests().Fades()[0];
    EXPECT_FLOAT_EQ(fade.fadeTime, 0.4f);
    EXPECT_EQ(fade.tweenMode, 3);
    EXPECT_EQ(fade.finalAlpha, 127);
}

struct OaStringCase {
    const char* name;
    const char* table;
    uint32_t entry;
    uint8_t force;
    bool queued;
};

void PrintTo(const OaStringCase& c, std::ostream* os) { *os << c.name; }

class OverlayActionStringCases : public OverlayActionStrings,
                                 public ::testing::WithParamInterface<OaStringCase> {};

// The overlay shows entry 7 of "MenuStrings" and is not fading.
TEST_P(OverlayActionStringCases, TheSameEntryIsQueuedOnlyWhenForced)
{
    const OaStringCase& c = GetParam();
    MakeMainMenus();
    text_->SetStringTable(static_cast<StringTableResource*>(tables_.tables[0]), 7, 0);
    auto change = Change(text_->node, c.table, c.entry, c.force);
    ASSERT_NE(change, nullptr);
    Run(change.get(), pageNode_);
    EXPECT_EQ(Queued(), c.queued ? 1u : 0u);
}

const OaStringCase kOaStringCases[] = {
    {"SameEntry", "MenuStrings", 7, 0, false},
    {"SameEntryForced", "MenuStrings", 7, 1, true},
    {"OtherEntry", "MenuStrings", 8, 0, true},
    {"OtherTable", "OtherStrings", 7, 0, true},
    {"UnknownTable", "NoStrings", 8, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, OverlayActionStringCases, ::testing::ValuesIn(kOaStringCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OverlayActionStrings, ANodeWithoutAStringOverlayQueuesNothing)
{
    MakeMainMenus();
    RecordingOverlay* plain = Recording(pageNode_, "Plain", nullptr);
    auto change = Change(plain->node, "MenuStrings", 7, 1);
    ASSERT_NE(change, nullptr);
    Run(change.get(), pageNode_);
    EXPECT_EQ(Queued(), 0u);
}

TEST(OverlayActionDirections, EveryDirectionOfTheTableAndNoneBeyond)
{
    struct Row {
        int32_t direction;
        float dx, dy;
    };
    // x = 5, y = 7, W = 100, H = 50.
    const Row rows[] = {{0, 0, 43},   {1, -95, 0},   {2, 95, 0},   {3, 0, -43}, {4, -95, 43},
                        {5, 95, 43},  {6, -95, -43}, {7, 95, -43}, {8, 0, 0},   {-3, 0, 0}};
    for (const Row& row : rows) {
        float out[2] = {-1.0f, -1.0f};
        OverlayMoveOffset(row.direction, 5.0f, 7.0f, 100.0f, 50.0f, out);
        EXPECT_FLOAT_EQ(out[0], row.dx) << row.direction;
        EXPECT_FLOAT_EQ(out[1], row.dy) << row.direction;
    }
}

} // namespace
