// Overlay nodes written by the world writer's text form and loaded by a world on the mode
// stack: each kind gets its overlay behaviour with the size written, its placement channels
// from the node's position, and the nodes after it still load; bad overlay lines are named.

#include "../world/world_modes_fixture.h"

#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/logging_behaviour.h"
#include "support/world_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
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
        world_ = new CQMode_World(0, "panel");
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
        float position[2] = {};
        overlay->GetScreenPosition(position);
        EXPECT_EQ(position[0], e.x);
        EXPECT_EQ(position[1], e.y);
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
    {"OtherKind", "sector World\noverlay - stringoverlay Line 10 10\n",
     "line 2: unknown overlay kind \"stringoverlay\""},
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

} // namespace
} // namespace resource_tests
