// The menu highlight's construction and type identity: a texture overlay (kind 23, accepting
// the base and texture kinds) with no item, no runner and no flag, answering for its own class
// and the three above it, and for nothing beside it.

#include "engine/overlays/string_overlay.h"
#include "engine/world/world_node.h"
#include "framework/menu/menu_highlight.h"
#include "platform/kernel/base/name_hash.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using korvex::framework::menu::HighLight;

TEST(MenuHighLight, ConstructsAsATextureOverlayWithNothingBound)
{
    test_support::ScopedInterpolatorPool pool{16};
    test_support::BehaviourFixture fixture{16};
    test_support::TestWorld world{"HighLightWorld"};
    CQSector* sector = world.MakeSector("World", 7);
    CQWorldNode* node = test_support::AddPlacedNode(sector);
    // Storage filled with a pattern first: the constructor itself must clear the fields.
    alignas(HighLight) unsigned char storage[sizeof(HighLight)];
    std::memset(storage, 0xa5, sizeof storage);
    auto* highlight = new (storage) HighLight(node);
    EXPECT_EQ(highlight->targetItem, nullptr);
    EXPECT_EQ(highlight->runner, nullptr);
    EXPECT_EQ(highlight->highlightFlags, 0);
    EXPECT_EQ(highlight->kind, kBehaviourKindOverlay);
    EXPECT_EQ(highlight->GetOverlayKind(), korvex::overlay::kOverlayKindTexture);
    EXPECT_TRUE(highlight->AcceptsKind(korvex::overlay::kOverlayKindBase));
    EXPECT_TRUE(highlight->AcceptsKind(korvex::overlay::kOverlayKindTexture));
    EXPECT_FALSE(highlight->AcceptsKind(korvex::overlay::kOverlayKindString));

    EXPECT_EQ(HighLight::GetTypeId(), HashName("korvex::framework::menu::HighLight"));
    EXPECT_TRUE(highlight->IsA(HighLight::GetTypeId()));
    EXPECT_TRUE(highlight->IsA(korvex::overlay::BehaviourTextureOverlay::GetTypeId()));
    EXPECT_TRUE(highlight->IsA(korvex::overlay::BehaviourOverlay::GetTypeId()));
    EXPECT_TRUE(highlight->IsA(CQBehaviour::GetTypeId()));
    EXPECT_FALSE(highlight->IsA(korvex::overlay::BehaviourStringOverlay::GetTypeId()));
    EXPECT_FALSE(highlight->IsA(HashName("korvex::framework::menu::MenuItem")));
    highlight->~HighLight();
    node->Release();
}

} // namespace
