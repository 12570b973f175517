// Overlay nodes in a world written by our world writer and loaded by the Global mode with the
// engine's own behaviour classes: a texture, a video-texture and a container overlay at the
// world's top level load, each with its overlay behaviour holding the values written.

#include "framework_world_session.h"

#include "engine/overlays/pie_chart_overlay.h"
#include "engine/overlays/splash_screen.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/resources/small_resources.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/screen_fade.h"
#include "framework/registration/framework_registration.h"
#include "platform/kernel/base/name_hash.h"

#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <ostream>
#include <string>
#include <vector>

namespace resource_tests {
namespace {

using korvex::framework::mode::Global;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkWorldRecord;

// A node of the kind with its designer data; the texture's part only for texture kinds.
struct OverlayKindCase {
    const char* kind;
    const char* behaviourClass;
    bool texture;
    bool ownPriority;
};

void PrintTo(const OverlayKindCase& c, std::ostream* os)
{
    *os << c.kind << (c.ownPriority ? " with its own priority" : "");
}

const OverlayKindCase kOverlayKinds[] = {
    {"textureoverlay", "korvex::overlay::BehaviourTextureOverlay", true, true},
    {"videotextureoverlay", "korvex::overlay::BehaviourVideoTextureOverlay", true, false},
    {"containeroverlay", "korvex::overlay::BehaviourOverlay", false, true},
};

constexpr int8_t kWrittenPriority = 20;
constexpr int8_t kNewOverlayPriority = 80;
// Colour r and the animation speed follow the parent overlay.
constexpr uint32_t kWrittenDisplayFlags = 0x1 | 0x40;

test_support::OverlayRecord WrittenOverlay(bool ownPriority)
{
    test_support::OverlayRecord overlay;
    overlay.ownPriority = ownPriority;
    overlay.renderPriority = kWrittenPriority;
    overlay.displayFlags = kWrittenDisplayFlags;
    overlay.animationSpeed = -1.0f;
    overlay.width = 320.0f;
    overlay.height = 240.0f;
    overlay.pivotX = 0.0f;
    overlay.pivotY = 1.0f;
    overlay.clipMode = 1;
    overlay.anchored = 1;
    overlay.anchorKind = 7;
    return overlay;
}

test_support::TextureOverlayRecord WrittenTexture()
{
    test_support::TextureOverlayRecord texture;
    texture.texture = "warning_one";
    texture.texturePackage = 2;
    texture.material = HashName("tinted");
    texture.materialPackage = 3;
    texture.layers = {HashName("layer_a"), HashName("layer_b")};
    texture.colour[0] = 10;
    texture.colour[1] = 127;
    texture.colour[2] = 200;
    texture.colour[3] = 64;
    texture.blendMode = 2;
    texture.uv[0] = 0.0f;
    texture.uv[1] = 2.0f;
    texture.uv[2] = 0.25f;
    texture.uv[3] = 1.0f;
    return texture;
}

// Overlay nodes loaded in the Global world; the behaviour classes a test registers go in a
// table of its own.
class OverlayGlobalWorldTest : public FrameworkWorldsTest {
protected:
    // The Global world with the nodes at its top level, once it is ready or stopped loading.
    Global* Start(const std::vector<FrameworkNodeRecord>& nodes)
    {
        FrameworkWorldRecord world = test_support::GlobalWorld();
        for (const FrameworkNodeRecord& node : nodes)
            world.sectors[0].nodes.push_back(node);
        AddWorlds({world});
        auto* global = new Global();
        Push(global);
        RunUntil([&] { return global->IsReady() || global->LoadState() == kWorldLoadStopped; });
        return global;
    }

    test_support::OwnBehaviourTable behaviours_{128};
};

class OverlayWorldTest : public OverlayGlobalWorldTest, public ::testing::WithParamInterface<OverlayKindCase> {
protected:
    void SetUp() override
    {
        OverlayGlobalWorldTest::SetUp();
        HashBehaviourKindTable();
        RegisterBehaviourRows(EngineBehaviourRows(), "OverlayWorldTest");
        RegisterModeRows(FrameworkModeRows(), "OverlayWorldTest");
    }
};

// The overlay's data is read to its end: the node after it loads too, with its name.
TEST_P(OverlayWorldTest, TopLevelOverlayNodeLoadsWithItsBehaviourAndItsData)
{
    const OverlayKindCase& c = GetParam();
    const test_support::OverlayRecord written = WrittenOverlay(c.ownPriority);
    const test_support::TextureOverlayRecord texture = WrittenTexture();
    FrameworkNodeRecord node;
    node.name = "Overlay";
    node.kind = c.kind;
    if (c.texture)
        node.behaviourData = [=](test_support::DesignerDataWriter& data) {
            test_support::WriteTextureOverlayData(data, written, texture);
        };
    else
        node.behaviourData = [=](test_support::DesignerDataWriter& data) {
            test_support::WriteOverlayData(data, written);
        };
    FrameworkNodeRecord after;
    after.name = "After";
    Global* global = Start({node, after});
    ASSERT_TRUE(global->IsReady()) << "load state " << global->LoadState() << ", reader flags 0x" << std::hex
                                   << global->reader.flags;

    CQWorldNode* loaded = global->FindNodeByName("Overlay", nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(global->FindNodeByName("After", nullptr), nullptr);
    CQBehaviour* behaviour = loaded->GetBehaviour(kBehaviourKindOverlay);
    ASSERT_NE(behaviour, nullptr);
    ASSERT_TRUE(behaviour->IsA(HashName(c.behaviourClass)));
    ASSERT_TRUE(behaviour->IsA(HashName("korvex::overlay::BehaviourOverlay")));
    auto* overlay = static_cast<BehaviourOverlay*>(behaviour);
    EXPECT_EQ(overlay->renderPriority, c.ownPriority ? kWrittenPriority : kNewOverlayPriority);
    EXPECT_EQ(overlay->displayFlags, kWrittenDisplayFlags);
    EXPECT_EQ(overlay->width, 320.0f);
    EXPECT_EQ(overlay->height, 240.0f);
    EXPECT_EQ(overlay->pivotX, 0.0f);
    EXPECT_EQ(overlay->pivotY, 1.0f);
    EXPECT_EQ(overlay->clipMode, 1);
    EXPECT_EQ(overlay->anchored, 1);
    EXPECT_EQ(overlay->anchorKind, 7);
    EXPECT_EQ(overlay->spaceMode, 0);
    // Channel B holds the speed and inherits (flag 0x40); channel A adds without inheriting
    // (no flag 0x10); colour r inherits, colour g does not.
    EXPECT_EQ(overlay->channels.channel[13].value, -1.0f);
    EXPECT_EQ(overlay->channels.channel[13].kind, 2);
    EXPECT_EQ(overlay->channels.channel[12].kind, 4);
    EXPECT_EQ(overlay->channels.channel[8].kind, 2);
    EXPECT_EQ(overlay->channels.channel[9].kind, 0);
    // Without a transform the overlay sits at the origin at scale 1.
    EXPECT_EQ(overlay->channels.channel[0].value, 0.0f);
    EXPECT_EQ(overlay->channels.channel[6].value, 1.0f);
    if (!c.texture) {
        EXPECT_EQ(overlay->colour[0], 127);
        return;
    }
    auto* textured = static_cast<BehaviourTextureOverlay*>(overlay);
    EXPECT_EQ(textured->textureHash, HashName("warning_one"));
    EXPECT_EQ(textured->texturePackage, 2);
    EXPECT_EQ(textured->materialHash, HashName("tinted"));
    EXPECT_EQ(textured->materialPackage, 3);
    // Activation handed the texture set's layers to the texture handle.
    EXPECT_EQ(textured->layerCount, 0);
    ASSERT_NE(textured->texture, nullptr);
    ASSERT_EQ(textured->texture->frameCount, 2);
    EXPECT_EQ(textured->texture->frameHashes[1], HashName("layer_b"));
    EXPECT_EQ(textured->colour[0], 10);
    EXPECT_EQ(textured->colour[2], 200);
    EXPECT_EQ(textured->colour[3], 64);
    EXPECT_FLOAT_EQ(textured->channels.channel[8].value, 10.0f / 127.0f);
    EXPECT_FLOAT_EQ(textured->channels.channel[11].value, 64.0f / 127.0f);
    EXPECT_EQ(textured->blendMode, 2);
    EXPECT_EQ(textured->u1, 2.0f);
    EXPECT_EQ(textured->v0, 0.25f);
    EXPECT_EQ(textured->displayTexture, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, OverlayWorldTest, ::testing::ValuesIn(kOverlayKinds),
                         test_support::CaseNameFrom(&OverlayKindCase::kind));

// A full screen fade over a cover, a pie chart and a text holder, each with its designer record
// in the world's reference data, loaded by the Global mode: the fade drives the cover below it
// and starts from its record's time and level through the overlay calls, the pie reads its
// angles and the text holder its text.
class SimpleOverlayWorldTest : public OverlayGlobalWorldTest {
protected:
    void SetUp() override
    {
        OverlayGlobalWorldTest::SetUp();
        HashBehaviourKindTable();
        RegisterBehaviourRows(EngineBehaviourRows(), "SimpleOverlayWorldTest");
        RegisterBehaviourRows(FrameworkScreenFadeRows(), "SimpleOverlayWorldTest");
        RegisterModeRows(FrameworkModeRows(), "SimpleOverlayWorldTest");
    }
};

TEST_F(SimpleOverlayWorldTest, AFullFadeDrivesTheCoverBelowItWithItsRecordsTimeAndLevel)
{
    test_support::OverlayRecord screen;
    screen.width = 640.0f;
    screen.height = 480.0f;
    FrameworkNodeRecord cover;
    cover.name = "Cover";
    cover.kind = "textureoverlay";
    cover.behaviourData = [=](test_support::DesignerDataWriter& data) {
        test_support::WriteTextureOverlayData(data, screen, test_support::TextureOverlayRecord{});
    };
    FrameworkNodeRecord fade;
    fade.name = "Fade";
    fade.kind = "overlayset";
    fade.className = test_support::kScreenFadeClass;
    fade.data.className = "Framework_ScreenFade_FullFade";
    fade.data.values = {{korvex::framework::utils::kFadeTimeKey, kPropFloat, 0, 0.25f},
                        {korvex::framework::utils::kFadeLevelKey, kPropFloat, 0, 0.5f}};
    fade.behaviourData = [=](test_support::DesignerDataWriter& data) { test_support::WriteOverlaySetData(data, screen); };
    fade.children = {cover};
    fade.allocationFlag = 1;  // the class's node carries render information
    Global* global = Start({fade});
    ASSERT_TRUE(global->IsReady()) << "load state " << global->LoadState() << ", reader flags 0x" << std::hex
                                   << global->reader.flags;
    CQWorldNode* fadeNode = global->FindNodeByName("Fade", nullptr);
    ASSERT_NE(fadeNode, nullptr);
    auto* loadedFade = korvex::framework::utils::ScreenFadeOf(fadeNode->GetBehaviour(kBehaviourKindOverlaySet));
    ASSERT_NE(loadedFade, nullptr);
    EXPECT_TRUE(loadedFade->IsA(korvex::framework::utils::CScreenFade_FullFade::GetTypeId()));
    CQWorldNode* coverNode = global->FindNodeByName("Cover", nullptr);
    ASSERT_NE(coverNode, nullptr);
    EXPECT_EQ(static_cast<korvex::framework::utils::CScreenFade_FullFade*>(loadedFade)->fadeOverlay,
              coverNode->GetBehaviour(kBehaviourKindOverlay));
    FrameworkOverlayCalls calls;
    calls.StartFade(loadedFade, 1, 0);
    EXPECT_TRUE(calls.IsFadeRunning(loadedFade));
    EXPECT_EQ(loadedFade->fadeRate, 4.0f) << "a quarter of a second";
    EXPECT_EQ(loadedFade->fadeTarget, 0.5f);
}

TEST_F(SimpleOverlayWorldTest, APieReadsItsAnglesFromItsRecord)
{
    test_support::OverlayRecord dial;
    dial.width = 64.0f;
    dial.height = 64.0f;
    FrameworkNodeRecord pie;
    pie.name = "Pie";
    pie.kind = "textureoverlay";
    pie.className = test_support::kPieChartOverlayClass;
    pie.data.className = "PieChartOverlay";
    pie.data.values = {{0x12827f55, kPropFloat, 0, 30.0f}, {0x8d0ae194, kPropFloat, 0, 200.0f}};
    pie.behaviourData = [=](test_support::DesignerDataWriter& data) {
        test_support::WriteTextureOverlayData(data, dial, test_support::TextureOverlayRecord{});
    };
    Global* global = Start({pie});
    ASSERT_TRUE(global->IsReady()) << "load state " << global->LoadState() << ", reader flags 0x" << std::hex
                                   << global->reader.flags;
    CQWorldNode* pieNode = global->FindNodeByName("Pie", nullptr);
    ASSERT_NE(pieNode, nullptr);
    CQBehaviour* pieBehaviour = pieNode->GetBehaviour(kBehaviourKindOverlay);
    ASSERT_NE(pieBehaviour, nullptr);
    ASSERT_TRUE(pieBehaviour->IsA(korvex::overlay::BehaviourPieChartOverlay::GetTypeId()));
    float start = 0.0f;
    float end = 0.0f;
    ASSERT_TRUE(korvex::overlay::BehaviourPieChartOverlay::ReadAngles(pieBehaviour->GetEntityInstance(true), &start,
                                                                      &end));
    EXPECT_EQ(start, 30.0f);
    EXPECT_EQ(end, 200.0f);
}

TEST_F(SimpleOverlayWorldTest, ATextHolderHoldsItsRecordsText)
{
    FrameworkNodeRecord holder;
    holder.name = "Holder";
    holder.kind = "refpoint";
    holder.className = CQBehaviourTextHolderRefPoint::kClassName;
    holder.data.className = CQBehaviourTextHolderRefPoint::kDataClassName;
    holder.data.values = {{0xdace19da, kPropString, 128, 0.0f, 0, "Lap 3"}};
    holder.allocationFlag = 1;  // the class's node carries render information
    Global* global = Start({holder});
    ASSERT_TRUE(global->IsReady()) << "load state " << global->LoadState() << ", reader flags 0x" << std::hex
                                   << global->reader.flags;
    CQWorldNode* holderNode = global->FindNodeByName("Holder", nullptr);
    ASSERT_NE(holderNode, nullptr);
    CQBehaviour* first = holderNode->GetBehaviourAt(0);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->IsA(CQBehaviourTextHolderRefPoint::GetTypeId()));
    auto* text = static_cast<CQBehaviourTextHolderRefPoint*>(first);
    EXPECT_EQ(std::wcscmp(text->text, L"Lap 3"), 0);
    EXPECT_NE(holderNode->Flags() & kNodeShown, 0u) << "enabled, so shown";
}

} // namespace
} // namespace resource_tests
