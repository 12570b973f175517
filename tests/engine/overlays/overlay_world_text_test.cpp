// Overlay nodes written by the world writer's text form and loaded by a world on the mode
// stack: each kind gets its overlay behaviour with the size written, its placement channels
// from the node's position, and the nodes after it still load; bad overlay lines are named.

#include "../world/world_modes_fixture.h"

#include "engine/animation/actor_instance.h"
#include "engine/overlays/mesh_overlay.h"
#include "engine/overlays/moving_string_overlays.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/pie_chart_overlay.h"
#include "engine/overlays/splash_screen.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_box_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/resources/resource.h"
#include "engine/resources/small_resources.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/engine_services.h"
#include "support/logging_behaviour.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace resource_tests {
namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using korvex::overlay::BehaviourVideoTextureOverlay;

class OverlayWorldText : public WorldModesTest {
protected:
    void SetUp() override
    {
        WorldModesTest::SetUp();
        classes_ = std::make_unique<test_support::OwnBehaviourTable>(8);
        HashBehaviourKindTable();
    }
    // The overlay classes, in the test's own class table.
    static void RegisterOverlayClasses()
    {
        RegisterBehaviourClass<BehaviourOverlay>(BehaviourOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourTextureOverlay>(BehaviourTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<BehaviourVideoTextureOverlay>(BehaviourVideoTextureOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourStringOverlay>(
            korvex::overlay::BehaviourStringOverlay::kClassName, 0);
        RegisterBehaviourClass<korvex::overlay::BehaviourOverlaySet>(korvex::overlay::BehaviourOverlaySet::kClassName,
                                                                     0);
    }
    void TearDown() override
    {
        if (world_ != nullptr) {
            Remove(world_);
            world_->Release();
        }
        WorldModesTest::TearDown();
        classes_.reset();
    }
    // The world "panel" of the text, pushed and run until it runs or stops.
    CQMode_World* Load(const std::string& text)
    {
        AddWorld("panel", text);
        return Push(0);
    }
    // The world "panel" of the file with those world flags.
    CQMode_World* LoadFile(const std::vector<uint8_t>& file, uint32_t flags)
    {
        AddWorldFile("panel", file);
        return Push(flags);
    }
    // A file world whose one sector "World" holds the nodes, binary or as text.
    CQMode_World* LoadSector(std::vector<test_support::NodeRecord> nodes, bool binary, uint32_t flags)
    {
        test_support::SectorRecord sector;
        sector.name = "World";
        sector.nodes = std::move(nodes);
        test_support::WorldSectionRecord section;
        section.sectorCount = 1;
        test_support::WorldWriter writer(binary);
        writer.Header().World(section).Sector(sector).End();
        return LoadFile(writer.Bytes(), flags);
    }
    CQMode_World* Push(uint32_t flags)
    {
        world_ = new CQMode_World(flags, "panel");
        world_->SetWorldName("panel", nullptr, 0);
        world_->AddRef();
        EXPECT_EQ(modeStack_->QueuePushMode(nullptr, world_, kModePushAbove, 0), 1);
        RunUntil([&] {
            return world_->LoadState() == kWorldLoadRunning || world_->LoadState() == kWorldLoadStopped;
        });
        return world_;
    }
    BehaviourOverlay* OverlayOf(const char* name)
    {
        CQWorldNode* node = world_->FindNodeByHash(HashName(name));
        return node != nullptr ? static_cast<BehaviourOverlay*>(node->GetBehaviour(kBehaviourKindOverlay)) : nullptr;
    }

    CQMode_World* world_ = nullptr;
    std::unique_ptr<test_support::OwnBehaviourTable> classes_;
};

TEST_F(OverlayWorldText, EveryKindLoadsWithItsSizeAndItsNodesPlacement)
{
    RegisterOverlayClasses();
    CQMode_World* world = Load("sector World\n"
                               "overlay - containeroverlay Panel 640 480\n"
                               "overlay Panel textureoverlay Image 320 200 10 -20 0\n"
                               "overlay Panel videotextureoverlay Video 256 128\n"
                               "node - dummy After\n");
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr);

    struct Expected {
        const char* name;
        const char* behaviourClass;
        float width, height, x, y;
    };
    const Expected expected[] = {
        {"Panel", BehaviourOverlay::kClassName, 640.0f, 480.0f, 0.0f, 0.0f},
        {"Image", BehaviourTextureOverlay::kClassName, 320.0f, 200.0f, 10.0f, -20.0f},
        {"Video", BehaviourVideoTextureOverlay::kClassName, 256.0f, 128.0f, 0.0f, 0.0f},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        BehaviourOverlay* overlay = OverlayOf(e.name);
        ASSERT_NE(overlay, nullptr);
        EXPECT_TRUE(overlay->IsA(HashName(e.behaviourClass)));
        EXPECT_EQ(overlay->width, e.width);
        EXPECT_EQ(overlay->height, e.height);
        EXPECT_EQ(overlay->pivotX, 0.5f);
        EXPECT_EQ(overlay->pivotY, 0.5f);
        EXPECT_EQ(overlay->channels.channel[kOverlayPositionX].value, e.x);
        EXPECT_EQ(overlay->channels.channel[kOverlayPositionY].value, e.y);
        EXPECT_EQ(overlay->colour[3], 127);
    }
    EXPECT_FALSE(OverlayOf("Panel")->IsA(BehaviourTextureOverlay::GetTypeId()));
    EXPECT_FALSE(OverlayOf("Image")->IsA(BehaviourVideoTextureOverlay::GetTypeId()));
    // The texture kinds are written without a texture.
    EXPECT_EQ(static_cast<BehaviourTextureOverlay*>(OverlayOf("Video"))->textureHash, 0u);
}

// Without its classes an overlay node cannot be made, and the world stops.
TEST_F(OverlayWorldText, AnOverlayWhoseClassIsMissingStopsTheLoad)
{
    CQMode_World* world = Load("sector World\noverlay - textureoverlay Image 320 200\n");
    EXPECT_EQ(world->LoadState(), kWorldLoadStopped);
    EXPECT_NE(world->reader.flags & kWorldReadNodeFailed, 0);
}

// A world that renders through command buffers reads the overlays' material lists; each list
// keeps three slots and reads past the rest.
TEST_F(OverlayWorldText, MaterialListsAreReadAndKeepThreeSlotsEach)
{
    RegisterOverlayClasses();
    test_support::OverlayRecord overlay;
    overlay.materialLists = true;
    overlay.materials3D = {{HashName("m0"), 1}, {HashName("m1"), 2}, {HashName("m2"), 3}, {HashName("m3"), 4}};
    overlay.materials2D = {{HashName("flat"), 5}};
    test_support::TextureOverlayRecord texture;
    texture.texture = "frame";
    texture.blendMode = 6;
    test_support::NodeRecord image;
    image.kind = "textureoverlay";
    image.name = "Image";
    image.behaviourData = [=](test_support::DesignerDataWriter& data) {
        test_support::WriteTextureOverlayData(data, overlay, texture);
    };
    test_support::NodeRecord after;
    after.name = "After";
    CQMode_World* world = LoadSector({image, after}, true, kWorldRendersThroughCommands);
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr);
    auto* loaded = static_cast<BehaviourTextureOverlay*>(OverlayOf("Image"));
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->materialCount3D, 3);
    EXPECT_EQ(loaded->materials3D[2].nameHash, HashName("m2"));
    EXPECT_EQ(loaded->materials3D[2].packageSelector, 3);
    ASSERT_EQ(loaded->materialCount2D, 1);
    EXPECT_EQ(loaded->materials2D[0].nameHash, HashName("flat"));
    EXPECT_EQ(loaded->materials2D[0].packageSelector, 5);
    // The texture's data follows the lists.
    EXPECT_EQ(loaded->textureHash, HashName("frame"));
    EXPECT_EQ(loaded->blendMode, 6);
    // Activation holds a handle for each used slot and for the texture, bound when a package
    // brings them.
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(loaded->materials3D[i].handle, nullptr) << i;
        EXPECT_EQ(loaded->materials3D[i].handle->nameHash, loaded->materials3D[i].nameHash);
    }
    ASSERT_NE(loaded->materials2D[0].handle, nullptr);
    EXPECT_EQ(loaded->materials2D[0].handle->nameHash, HashName("flat"));
    EXPECT_EQ(loaded->materials2D[1].handle, nullptr);
    ASSERT_NE(loaded->texture, nullptr);
    EXPECT_EQ(loaded->texture->nameHash, HashName("frame"));
}

// An overlay set written with two overlays below it, one nested in the other: the set loads
// with its root's size, gathers both into its ring in tree order with their parents, and
// the next frames refresh them (matrices from their channels, the child placed from its parent).
TEST_F(OverlayWorldText, ASetGathersTheOverlaysBelowItAndRefreshesThem)
{
    RegisterOverlayClasses();
    test_support::OverlayRecord root;
    root.width = 640.0f;
    root.height = 480.0f;
    root.clipMode = 1;
    test_support::OverlayRecord panel;
    panel.width = 200.0f;
    panel.height = 100.0f;
    panel.ownPriority = true;
    panel.renderPriority = 30;
    test_support::OverlayRecord image = panel;
    image.renderPriority = 10;
    image.displayFlags = 0x80;  // placed from its parent

    test_support::NodeRecord imageNode;
    imageNode.kind = "textureoverlay";
    imageNode.name = "Image";
    imageNode.transformKind = 1;
    imageNode.position[0] = 5.0f;
    imageNode.behaviourData = [=](test_support::DesignerDataWriter& data) {
        test_support::WriteTextureOverlayData(data, image, test_support::TextureOverlayRecord{});
    };
    test_support::NodeRecord panelNode;
    panelNode.kind = "containeroverlay";
    panelNode.name = "Panel";
    panelNode.transformKind = 1;
    panelNode.position[0] = 40.0f;
    panelNode.position[1] = -10.0f;
    panelNode.behaviourData = [=](test_support::DesignerDataWriter& data) { test_support::WriteOverlayData(data, panel); };
    panelNode.children = {imageNode};
    test_support::NodeRecord hud;
    hud.kind = "overlayset";
    hud.name = "Hud";
    hud.behaviourData = [=](test_support::DesignerDataWriter& data) { test_support::WriteOverlaySetData(data, root); };
    hud.children = {panelNode};
    CQMode_World* world = LoadSector({hud}, true, 0);
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    CQWorldNode* hudNode = world->FindNodeByHash(HashName("Hud"));
    ASSERT_NE(hudNode, nullptr);
    auto* set = korvex::overlay::NodeOverlaySet(hudNode);
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->rootOverlay, nullptr);
    EXPECT_EQ(set->rootOverlay->width, 640.0f);
    EXPECT_EQ(set->rootOverlay->clipMode, 1);
    BehaviourOverlay* panelOverlay = OverlayOf("Panel");
    BehaviourOverlay* imageOverlay = OverlayOf("Image");
    ASSERT_NE(panelOverlay, nullptr);
    ASSERT_NE(imageOverlay, nullptr);
    EXPECT_EQ(panelOverlay->set, set);
    EXPECT_EQ(imageOverlay->set, set);
    EXPECT_EQ(panelOverlay->parent, set->rootOverlay);
    EXPECT_EQ(imageOverlay->parent, panelOverlay);
    set->SortRing();
    EXPECT_EQ(set->rootOverlay->next, imageOverlay) << "priority 10 before 30";
    EXPECT_EQ(imageOverlay->next, panelOverlay);

    set->OnSectorRefresh();
    EXPECT_EQ(panelOverlay->matrix.m[3][0], 40.0f);
    EXPECT_EQ(panelOverlay->matrix.m[3][1], -10.0f);
    EXPECT_EQ(imageOverlay->matrix.m[3][0], 45.0f);
    EXPECT_EQ(imageOverlay->matrix.m[3][1], -10.0f);
}

// An overlay placed in the world gives its node bounds about the pivot and a radius that
// covers the rectangle's corners at the transform's largest scale.
TEST_F(OverlayWorldText, AnOverlayPlacedInTheWorldBoundsItsNode)
{
    RegisterOverlayClasses();
    test_support::OverlayRecord overlay;
    overlay.spaceMode = 1;
    overlay.width = 4.0f;
    overlay.height = 2.0f;
    overlay.pivotX = 0.25f;
    overlay.pivotY = 1.0f;
    test_support::NodeRecord sign;
    sign.kind = "containeroverlay";
    sign.name = "Sign";
    sign.transformKind = 1;
    sign.position[0] = 5.0f;
    sign.scale[0] = 2.0f;
    sign.behaviourData = [=](test_support::DesignerDataWriter& data) { test_support::WriteOverlayData(data, overlay); };
    CQMode_World* world = LoadSector({sign}, false, 0);
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    CQWorldNode* node = world->FindNodeByHash(HashName("Sign"));
    ASSERT_NE(node, nullptr);
    BehaviourOverlay* loaded = OverlayOf("Sign");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->spaceMode, 1);
    EXPECT_EQ(loaded->channels.channel[kOverlayPositionX].value, 5.0f);
    EXPECT_EQ(loaded->channels.channel[kOverlayScaleX].value, 2.0f);
    EXPECT_NE(node->StateFlags() & 0x40u, 0u);
    // x from -4 * 0.25 to 0.75 * 4, y from -2 * 1 to 0, a thin slab in z.
    const NodeBounds& bounds = node->Bounds();
    EXPECT_EQ(bounds.min[0], -1.0f);
    EXPECT_EQ(bounds.max[0], 3.0f);
    EXPECT_EQ(bounds.min[1], -2.0f);
    EXPECT_EQ(bounds.max[1], 0.0f);
    EXPECT_EQ(bounds.min[2], -0.001f);
    EXPECT_EQ(bounds.max[2], 0.001f);
    // The farthest edge is 3 away: sqrt(2 * 3 * 3), times the largest scale 2.
    EXPECT_FLOAT_EQ(node->Radius(), std::sqrt(18.0f) * 2.0f);
}

// The texture box, the pie chart and the splash screen from the world writer: the box and the
// pie in its text form (the pie as a texture overlay's data under its own class), the box with
// its texture, borders and tint and the splash in records; each gets its behaviour and values,
// the splash's handle takes the image's name and is registered while the world runs.
TEST_F(OverlayWorldText, BoxesPiesAndSplashesLoadWithTheirValues)
{
    RegisterOverlayClasses();
    RegisterBehaviourClass<korvex::overlay::BehaviourTextureBoxOverlay>(
        korvex::overlay::BehaviourTextureBoxOverlay::kClassName, 0);
    RegisterBehaviourClass<korvex::overlay::BehaviourPieChartOverlay>(
        korvex::overlay::BehaviourPieChartOverlay::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourSplashScreen>(CQBehaviourSplashScreen::kClassName, 0);
    {
        CQMode_World* world = Load("sector World\n"
                                   "overlay - textureboxoverlay Frame 40 20\n"
                                   "overlay Frame piechartoverlay Pie 16 16 2 3 0\n"
                                   "node - dummy After\n");
        ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
        EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr);
        BehaviourOverlay* frame = OverlayOf("Frame");
        ASSERT_NE(frame, nullptr);
        ASSERT_TRUE(frame->IsA(korvex::overlay::BehaviourTextureBoxOverlay::GetTypeId()));
        auto* box = static_cast<korvex::overlay::BehaviourTextureBoxOverlay*>(frame);
        EXPECT_EQ(box->width, 40.0f);
        EXPECT_EQ(box->textureHash, 0u);
        EXPECT_EQ(box->texture, nullptr) << "no texture named: no handle";
        EXPECT_EQ(box->borderSize, 5.0f);
        EXPECT_EQ(box->uvBorder, 0.5f);
        EXPECT_EQ(box->GetOverlayKind(), korvex::overlay::kOverlayKindTextureBox);
        BehaviourOverlay* pie = OverlayOf("Pie");
        ASSERT_NE(pie, nullptr);
        EXPECT_TRUE(pie->IsA(korvex::overlay::BehaviourPieChartOverlay::GetTypeId()));
        EXPECT_EQ(pie->GetOverlayKind(), korvex::overlay::kOverlayKindTexture);
        EXPECT_EQ(pie->channels.channel[kOverlayPositionX].value, 2.0f);
        Remove(world_);
        world_->Release();
        world_ = nullptr;
    }
    test_support::OverlayRecord overlay;
    overlay.width = 64.0f;
    overlay.height = 32.0f;
    test_support::TextureBoxOverlayRecord frame;
    frame.texture = "panel frame";
    frame.texturePackage = 2;
    frame.colour[1] = 40;
    frame.blendMode = 0;
    frame.borderSize = 8.0f;
    frame.uvBorder = 0.125f;
    test_support::NodeRecord boxNode;
    boxNode.kind = "textureboxoverlay";
    boxNode.name = "Frame";
    boxNode.behaviourData = [=](test_support::DesignerDataWriter& data) {
        test_support::WriteTextureBoxOverlayData(data, overlay, frame);
    };
    test_support::SplashScreenRecord splashRecord;
    splashRecord.splash = "title card";
    splashRecord.drawMode = kSplashLetterboxed;
    splashRecord.tint[0] = 100;
    test_support::NodeRecord splashNode;
    splashNode.kind = "splash";
    splashNode.name = "Title";
    splashNode.behaviourData = [=](test_support::DesignerDataWriter& data) {
        test_support::WriteSplashData(data, splashRecord);
    };
    test_support::NodeRecord after;
    after.name = "After";
    for (bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        CQMode_World* world = LoadSector({boxNode, splashNode, after}, binary, 0);
        ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
        EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr);
        auto* box = static_cast<korvex::overlay::BehaviourTextureBoxOverlay*>(OverlayOf("Frame"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->textureHash, HashName("panel frame"));
        EXPECT_EQ(box->texturePackage, 2);
        EXPECT_EQ(box->colour[1], 40);
        EXPECT_EQ(box->blendMode, 0);
        EXPECT_EQ(box->borderSize, 8.0f);
        EXPECT_EQ(box->uvBorder, 0.125f);
        ASSERT_NE(box->texture, nullptr) << "held while active";
        EXPECT_EQ(box->texture->nameHash, HashName("panel frame"));
        CQWorldNode* titleNode = world->FindNodeByHash(HashName("Title"));
        ASSERT_NE(titleNode, nullptr);
        auto* splash = static_cast<CQBehaviourSplashScreen*>(titleNode->GetBehaviour(kBehaviourKindSplashScreen));
        ASSERT_NE(splash, nullptr);
        EXPECT_TRUE(splash->IsA(CQBehaviourSplashScreen::GetTypeId()));
        EXPECT_EQ(splash->splash.nameHash, HashName("title card"));
        EXPECT_EQ(splash->splashPackage, 1);
        EXPECT_EQ(splash->drawMode, kSplashLetterboxed);
        EXPECT_EQ(splash->tint[0], 100);
        EXPECT_EQ(splash->tint[3], 127);
        EXPECT_NE(splash->splash.flags & kResRegistered, 0u) << "registered while active";
        EXPECT_EQ(splash->Image(), nullptr) << "no package holds it";
        splash->DrawStage0(nullptr);
        Remove(world_);
        world_->Release();
        world_ = nullptr;
    }
}

struct BadOverlayLine {
    const char* name;
    const char* text;
    const char* error;
};

void PrintTo(const BadOverlayLine& c, std::ostream* os)
{
    *os << c.name;
}

const BadOverlayLine kBadOverlayLines[] = {
    {"NoSize", "sector World\noverlay - textureoverlay Image\n", "line 2: an overlay needs a width and a height"},
    {"NoName", "sector World\noverlay - textureoverlay\n", "line 2: an overlay needs a parent, a kind and a name"},
    {"OtherKind", "sector World\noverlay - lineoverlay Line 10 10\n",
     "line 2: unknown overlay kind \"lineoverlay\""},
    {"HalfAPosition", "sector World\noverlay - textureoverlay Image 10 10 1 2\n",
     "line 2: a position needs three numbers"},
    {"UnknownParent", "sector World\noverlay Panel textureoverlay Image 10 10\n",
     "line 2: no earlier node \"Panel\" in this sector"},
};

class BadOverlayLines : public ::testing::TestWithParam<BadOverlayLine> {};

TEST_P(BadOverlayLines, AreNamedWithTheirLine)
{
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_FALSE(test_support::WriteWorldFromText(GetParam().text, true, &file, &error));
    EXPECT_EQ(error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Overlay, BadOverlayLines, ::testing::ValuesIn(kBadOverlayLines),
                         test_support::CaseNameFrom(&BadOverlayLine::name));

// With "hideOverlays" ("ho") every overlay set hides and disables its node as it reads its
// data; without it the set's node stays shown.
TEST_F(OverlayWorldText, HideOverlaysHidesEverySetsNode)
{
    RegisterOverlayClasses();
    const struct {
        std::vector<std::string> arguments;
        bool shown;
    } cases[] = {{{}, true}, {{"ho=1"}, false}, {{"hideOverlays=1"}, false}, {{"ho=0"}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments[0]);
        test_support::ScopedSettingsStore settings(c.arguments);
        test_support::NodeRecord hud;
        hud.kind = "overlayset";
        hud.name = "Hud";
        hud.behaviourData = [](test_support::DesignerDataWriter& data) {
            test_support::WriteOverlaySetData(data, test_support::OverlayRecord{});
        };
        CQMode_World* world = LoadSector({hud}, true, 0);
        ASSERT_EQ(world->LoadState(), kWorldLoadRunning);
        CQWorldNode* node = world->FindNodeByHash(HashName("Hud"));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ((node->Flags() & kNodeShown) != 0, c.shown);
        EXPECT_EQ((node->Flags() & kNodeEnabled) != 0, c.shown);
        Remove(world_);
        world_->Release();
        world_ = nullptr;
    }
}

// A set written from text carries the draw layers its designer class gives a new set: its
// foreground layer, by which the world orders the sets' overlays, is 80, not a plain node's.
TEST_F(OverlayWorldText, AWrittenSetCarriesItsDesignerClassesDrawLayers)
{
    RegisterOverlayClasses();
    CQMode_World* world = Load("sector World\n"
                               "overlay - overlayset Hud 640 480\n"
                               "overlay Hud textureoverlay Image 320 200\n");
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    CQWorldNode* node = world->FindNodeByHash(HashName("Hud"));
    ASSERT_NE(node, nullptr);
    const NodeRenderItem* item = node->RenderItem();
    ASSERT_NE(item, nullptr);
    // WorldNodeOverlaySet's background, second, foreground and fourth priorities.
    const int expected[4] = {-64, 0, 80, 96};
    for (int kind = 0; kind < 4; ++kind)
        EXPECT_EQ(int(item->layers[kind]), expected[kind]) << "kind " << kind;
    EXPECT_EQ(korvex::overlay::SetDrawLayer(node), 80);
}

TEST_F(OverlayWorldText, AStringOverlayLoadsWithItsDesignerDefaults)
{
    RegisterOverlayClasses();
    CQMode_World* world = Load("sector World\n"
                               "overlay - containeroverlay Panel 640 480\n"
                               "overlay Panel stringoverlay Label 200 40\n"
                               "node - dummy After\n");
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr) << "the nodes after it load";
    BehaviourOverlay* label = OverlayOf("Label");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->IsA(korvex::overlay::BehaviourStringOverlay::GetTypeId()));
    auto* text = static_cast<korvex::overlay::BehaviourStringOverlay*>(label);
    EXPECT_EQ(label->GetOverlayKind(), 2);
    EXPECT_FLOAT_EQ(label->width, 200.0f);
    EXPECT_EQ(text->passMask, 7u);
    EXPECT_EQ(text->capacity, 0) << "without preallocation";
    EXPECT_FLOAT_EQ(text->scaleX, 1.0f);
    EXPECT_EQ(text->fontHash, 0u) << "no font named";
}

// The circular and scrolling strings from the world writer: a string overlay's data read by
// their own classes; both load with it, and the nodes after them too.
TEST_F(OverlayWorldText, CircularAndScrollingStringsLoadAsStringOverlaysOfTheirClasses)
{
    RegisterOverlayClasses();
    RegisterBehaviourClass<korvex::overlay::BehaviourCircularStringOverlay>(
        korvex::overlay::BehaviourCircularStringOverlay::kClassName, 0);
    RegisterBehaviourClass<korvex::overlay::BehaviourScrollingStringOverlay>(
        korvex::overlay::BehaviourScrollingStringOverlay::kClassName, 0);
    CQMode_World* world = Load("sector World\n"
                               "overlay - containeroverlay Panel 640 480\n"
                               "overlay Panel circularstringoverlay Ring 120 40\n"
                               "overlay Panel scrollingstringoverlay Ticker 300 20\n"
                               "node - dummy After\n");
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr);
    BehaviourOverlay* ring = OverlayOf("Ring");
    ASSERT_NE(ring, nullptr);
    EXPECT_TRUE(ring->IsA(korvex::overlay::BehaviourCircularStringOverlay::GetTypeId()));
    EXPECT_FLOAT_EQ(ring->width, 120.0f);
    BehaviourOverlay* ticker = OverlayOf("Ticker");
    ASSERT_NE(ticker, nullptr);
    EXPECT_TRUE(ticker->IsA(korvex::overlay::BehaviourScrollingStringOverlay::GetTypeId()));
    EXPECT_FLOAT_EQ(ticker->width, 300.0f);
    EXPECT_EQ(ticker->GetOverlayKind(), 2);
}

// A mesh overlay from the text: its model, lens, lights and placement as its look gives them; one
// without a model loads with none.
TEST_F(OverlayWorldText, AMeshOverlayLoadsWithItsModelLensLightsAndPlacement)
{
    RegisterOverlayClasses();
    RegisterBehaviourClass<korvex::overlay::BehaviourMeshOverlay>(korvex::overlay::BehaviourMeshOverlay::kClassName, 0);
    CQMode_World* world = Load("sector World\n"
                               "overlay - containeroverlay Panel 640 480\n"
                               "overlay Panel meshoverlay Trophy 120 90\n"
                               "look Trophy animatedmodel trophy 1 0 Spin level trophy_far 500 view 0 0 0.4 "
                               "lights 3 9 place 0 0 0 0\n"
                               "overlay Panel meshoverlay Empty 10 10\n"
                               "node - dummy After\n");
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr) << "the stream is read to the next node";
    BehaviourOverlay* found = OverlayOf("Trophy");
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(found->IsA(korvex::overlay::BehaviourMeshOverlay::GetTypeId()));
    auto* trophy = static_cast<korvex::overlay::BehaviourMeshOverlay*>(found);
    EXPECT_EQ(trophy->GetOverlayKind(), korvex::overlay::kOverlayKindMesh);
    ASSERT_NE(trophy->model, nullptr);
    EXPECT_EQ(trophy->model->nameHash, HashName("trophy"));
    EXPECT_EQ(trophy->model->levelCount, 2);
    EXPECT_EQ(trophy->defaultAnimation, HashName("Spin"));
    EXPECT_EQ(trophy->fieldOfView, 45.0f) << "a field of view of 0 becomes 45 degrees";
    EXPECT_EQ(trophy->cameraDistance, 0.0f);
    EXPECT_FLOAT_EQ(trophy->elevation, 0.4f);
    ASSERT_NE(trophy->lightList, nullptr);
    EXPECT_EQ(trophy->lightCapacity, 3);
    EXPECT_EQ(trophy->lightSelector, 9);
    EXPECT_EQ(trophy->cameraMode, korvex::overlay::kMeshCameraFit);
    auto* empty = static_cast<korvex::overlay::BehaviourMeshOverlay*>(OverlayOf("Empty"));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->model, nullptr);
    EXPECT_EQ(empty->fieldOfView, 70.0f);
}

// An overlay's settings from the text's look statements: each kind loads with the values its
// settings gave, the others at their defaults, and a set given by its own kind loads as a set.
TEST_F(OverlayWorldText, LookSettingsReachEveryOverlayKind)
{
    RegisterOverlayClasses();
    RegisterBehaviourClass<korvex::overlay::BehaviourTextureBoxOverlay>(
        korvex::overlay::BehaviourTextureBoxOverlay::kClassName, 0);
    CQMode_World* world = Load("sector World\n"
                               "overlay - overlayset Menu 800 600\n"
                               "look Menu pivot 0 0\n"
                               "overlay Menu textureoverlay Image 320 200\n"
                               "look Image texture logo tint 10 20 30 40 pivot 0 1\n"
                               "overlay Menu stringoverlay Label 200 40\n"
                               "look Label font title_font table Strings string greeting scale 2 3\n"
                               "look Label capacity 24 preallocate 1 align 1 2 passmask 5 linespacing 4.5\n"
                               "overlay Menu textureboxoverlay Frame 40 20\n"
                               "look Frame border 8 0.25 texture frame size 48 24\n"
                               "node - dummy After\n");
    ASSERT_EQ(world->LoadState(), kWorldLoadRunning) << "reader flags 0x" << std::hex << world->reader.flags;
    EXPECT_NE(world->FindNodeByHash(HashName("After")), nullptr) << "the nodes after them load";

    CQWorldNode* menu = world->FindNodeByHash(HashName("Menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->GetBehaviour(kBehaviourKindOverlaySet), nullptr);

    auto* image = static_cast<BehaviourTextureOverlay*>(OverlayOf("Image"));
    ASSERT_TRUE(image != nullptr && image->IsA(BehaviourTextureOverlay::GetTypeId()));
    EXPECT_EQ(image->textureHash, HashName("logo"));
    EXPECT_EQ(image->colour[0], 10);
    EXPECT_EQ(image->colour[1], 20);
    EXPECT_EQ(image->colour[2], 30);
    EXPECT_EQ(image->colour[3], 40);
    EXPECT_EQ(image->pivotX, 0.0f);
    EXPECT_EQ(image->pivotY, 1.0f);
    EXPECT_EQ(image->width, 320.0f) << "the size of the overlay statement stays";

    BehaviourOverlay* label = OverlayOf("Label");
    ASSERT_TRUE(label != nullptr && label->IsA(korvex::overlay::BehaviourStringOverlay::GetTypeId()));
    auto* text = static_cast<korvex::overlay::BehaviourStringOverlay*>(label);
    EXPECT_EQ(text->fontHash, HashName("title_font"));
    EXPECT_EQ(text->tableHash, HashName("Strings"));
    EXPECT_EQ(text->stringId, HashName("greeting"));
    EXPECT_EQ(text->scaleX, 2.0f);
    EXPECT_EQ(text->scaleY, 3.0f);
    EXPECT_EQ(text->capacity, 24);
    EXPECT_EQ(text->horizontalAlignment, 1);
    EXPECT_EQ(text->verticalAlignment, 2);
    EXPECT_EQ(text->passMask, 5u);
    EXPECT_EQ(text->lineSpacing, 4.5f);
    EXPECT_EQ(text->pivotX, 0.5f) << "a setting not given keeps its default";

    BehaviourOverlay* frame = OverlayOf("Frame");
    ASSERT_TRUE(frame != nullptr && frame->IsA(korvex::overlay::BehaviourTextureBoxOverlay::GetTypeId()));
    auto* box = static_cast<korvex::overlay::BehaviourTextureBoxOverlay*>(frame);
    EXPECT_EQ(box->borderSize, 8.0f);
    EXPECT_EQ(box->uvBorder, 0.25f);
    EXPECT_EQ(box->textureHash, HashName("frame"));
    EXPECT_EQ(box->width, 48.0f);
    EXPECT_EQ(box->height, 24.0f);
}

// Look settings the node or its kind cannot take are named with their line, nothing written.
TEST(OverlayWorldLook, BrokenSettingsAreNamedWithTheirLine)
{
    const struct {
        const char* look;
        const char* error;
    } cases[] = {
        {"look After size 1 2", "line 4: the node \"After\" is no overlay"},
        {"look Label uv 0 1 0 1", "line 4: no overlay setting \"uv\" for this kind"},
        {"look Image tint 1 2 3 300", "line 4: the setting tint holds 0 to 255, not 300"},
        {"look Image pivot 0", "line 4: the setting pivot wants more values"},
        {"look Label scale 2 wide", "line 4: the setting scale wants a number, not \"wide\""},
        {"look Label wrap 2", "line 4: the setting wrap holds 0 to 1, not 2"},
        {"look Menu priority 3", "line 4: no overlay setting \"priority\" for this kind"},
        {"look Image", "line 4: a look needs an overlay node and its settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look);
        const std::string text = std::string("sector World\noverlay - overlayset Menu 8 8\n"
                                             "overlay Menu textureoverlay Image 4 4\n") +
                                 c.look + "\noverlay Menu stringoverlay Label 4 4\nnode - dummy After\n";
        // The nodes the cases name come before them.
        const std::string ordered = std::string(c.look).find("Label") != std::string::npos ||
                                            std::string(c.look).find("After") != std::string::npos
                                        ? std::string("sector World\noverlay - stringoverlay Label 4 4\n"
                                                      "node - dummy After\n") +
                                              c.look + "\n"
                                        : text;
        std::vector<uint8_t> bytes = {9};
        std::string error;
        EXPECT_FALSE(test_support::WriteWorldFromText(ordered, true, &bytes, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(bytes, std::vector<uint8_t>{9});
    }
}

} // namespace
} // namespace resource_tests
