// Overlay nodes in a world written by our world writer and loaded by the Global mode with the
// engine's own behaviour classes: a texture overlay and a video-texture overlay at the world's
// top level load, each with its overlay behaviour.

#include "framework_world_session.h"

#include "engine/behaviours/behaviour.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "framework/core/framework_modes.h"
#include "framework/core/framework_registration.h"
#include "platform/kernel/base/name_hash.h"

#include "support/case_names.h"
#include "support/logging_behaviour.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace resource_tests {
namespace {

using korvex::framework::mode::Global;
using test_support::FrameworkNodeRecord;
using test_support::FrameworkWorldRecord;

struct OverlayKindCase {
    const char* kind;
    const char* behaviourClass;
};

void PrintTo(const OverlayKindCase& c, std::ostream* os)
{
    *os << c.kind;
}

const OverlayKindCase kOverlayKinds[] = {
    {"textureoverlay", "korvex::overlay::BehaviourTextureOverlay"},
    {"videotextureoverlay", "korvex::overlay::BehaviourVideoTextureOverlay"},
};

class OverlayWorldTest : public FrameworkWorldsTest, public ::testing::WithParamInterface<OverlayKindCase> {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        HashBehaviourKindTable();
        RegisterBehaviourRows(EngineBehaviourRows(), "OverlayWorldTest");
        RegisterModeRows(FrameworkModeRows(), "OverlayWorldTest");
    }

    // The Global world with the node at its top level, once it is ready or stopped loading.
    Global* Start(const FrameworkNodeRecord& node)
    {
        FrameworkWorldRecord world = test_support::GlobalWorld();
        world.sectors[0].nodes.push_back(node);
        AddWorlds({world});
        auto* global = new Global();
        Push(global);
        RunUntil([&] { return global->IsReady() || global->LoadState() == kWorldLoadStopped; });
        return global;
    }

    // The engine's behaviour classes are registered in a table of the test's own.
    test_support::OwnBehaviourTable behaviours_{128};
};

TEST_P(OverlayWorldTest, TopLevelOverlayNodeLoadsWithItsBehaviour)
{
    FrameworkNodeRecord node;
    node.name = "Overlay";
    node.kind = GetParam().kind;
    Global* global = Start(node);
    ASSERT_TRUE(global->IsReady()) << "load state " << global->LoadState() << ", reader flags 0x" << std::hex
                                   << global->reader.flags;

    CQWorldNode* loaded = global->FindNodeByName("Overlay", nullptr);
    ASSERT_NE(loaded, nullptr);
    CQBehaviour* overlay = loaded->GetBehaviour(kBehaviourKindOverlay);
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->IsA(HashName(GetParam().behaviourClass)));
    EXPECT_TRUE(overlay->IsA(HashName("korvex::overlay::BehaviourOverlay")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, OverlayWorldTest, ::testing::ValuesIn(kOverlayKinds),
                         test_support::CaseNameFrom(&OverlayKindCase::kind));

} // namespace
} // namespace resource_tests
