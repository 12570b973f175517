// Stencil-shadow features: faEnableStencilShadows stores its two values crosswise as the
// extrusion constant and opens the pass with its volumes; faDisableStencilShadows shades with
// its alpha held to 0-255 and closes the pass; through the engine's own port they reach the
// actor library's pass, which draws nothing while it is closed.

#include "engine/features/rendering/render_features.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "../engine_feature_fixture.h"
#include "engine/animation/actor_draw.h"
#include "engine/features/rendering/stencil_shadow_seam.h"
#include "support/case_names.h"
#include "support/stencil_shadow_recorder.h"

namespace {

using feature_test::MakeEngineAction;
using test_support::RecordingStencilShadows;
using Calls = std::vector<std::string>;

int Execute(CQActionListEntry* step)
{
    return step->feature->execute(step);
}

TEST(StencilShadowFeatures, EnableStoresItsValuesCrosswiseThenOpensThePassAndItsVolumes)
{
    RecordingStencilShadows shadows;
    auto enable = MakeEngineAction<faEnableStencilShadows>(kEnableStencilShadowsHash);
    ASSERT_NE(enable, nullptr);
    Execute(enable.get());
    EXPECT_EQ(shadows.calls, (Calls{"extrude x 5000", "extrude y 0", "begin", "volumes"})) << "the defaults";

    shadows.calls.clear();
    enable->params.extrudeY = -250.0f;  // the first stored value
    enable->params.extrudeX = 1200.0f;  // the second
    Execute(enable.get());
    EXPECT_EQ(shadows.calls, (Calls{"extrude x 1200", "extrude y -250", "begin", "volumes"}));
}

struct ShadeAlphaCase {
    const char* name;
    int32_t stored;
    int shaded;
};
void PrintTo(const ShadeAlphaCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShadeAlpha : public testing::TestWithParam<ShadeAlphaCase> {};

// The shade's colour comes from byte-sized tables: an alpha outside them is held at the edge.
TEST_P(ShadeAlpha, IsHeldToTheByteRangeBeforeTheShadeThenThePassCloses)
{
    RecordingStencilShadows shadows;
    auto disable = MakeEngineAction<faDisableStencilShadows>(kDisableStencilShadowsHash);
    ASSERT_NE(disable, nullptr);
    disable->params.alpha = GetParam().stored;
    Execute(disable.get());
    EXPECT_EQ(shadows.calls, (Calls{"shade " + std::to_string(GetParam().shaded), "end"}));
}

const ShadeAlphaCase kShadeAlphas[] = {
    {"Zero", 0, 0},
    {"Default64", 64, 64},
    {"Top255", 255, 255},
    {"Above256", 256, 255},
    {"Negative", -1, 0},
    {"LargestInt", INT_MAX, 255},
    {"SmallestInt", INT_MIN, 0},
};
INSTANTIATE_TEST_SUITE_P(StencilShadowFeatures, ShadeAlpha, testing::ValuesIn(kShadeAlphas),
                         test_support::CaseNameFrom(&ShadeAlphaCase::name));

TEST(StencilShadowFeatures, TheDisableDefaultShadesWithAlpha64)
{
    RecordingStencilShadows shadows;
    auto disable = MakeEngineAction<faDisableStencilShadows>(kDisableStencilShadowsHash);
    ASSERT_NE(disable, nullptr);
    Execute(disable.get());
    EXPECT_EQ(shadows.calls, (Calls{"shade 64", "end"}));
}

// The actor library's pass steps, recorded.
Calls* g_steps = nullptr;
int RecordSetup()
{
    g_steps->push_back("setup");
    return 1;
}
void RecordVolumes()
{
    g_steps->push_back("volumes");
}
void RecordDarken(int alpha)
{
    g_steps->push_back("darken " + std::to_string(alpha));
}
void RecordRestore()
{
    g_steps->push_back("restore");
}

// The engine's own port: the actor library's pass, its extrusion kept for the volumes.
class LibraryStencilPass : public testing::Test {
protected:
    LibraryStencilPass()
    {
        g_steps = &steps_;
        ActorDrawServices services = bSetActorDrawServices(nullptr);
        previousServices_ = services;
        services.setupStencilPass = RecordSetup;
        services.setupShadowVolumes = RecordVolumes;
        services.darkenShadows = RecordDarken;
        services.restoreStencilPass = RecordRestore;
        bSetActorDrawServices(&services);
        GetStencilShadowExtrude(previousExtrude_);
    }
    ~LibraryStencilPass() override
    {
        bEndStencilShadows();
        bSetActorDrawServices(&previousServices_);
        GetStencilShadowPort().SetExtrudeX(previousExtrude_[0]);
        GetStencilShadowPort().SetExtrudeY(previousExtrude_[1]);
        g_steps = nullptr;
    }

    Calls steps_;
    ActorDrawServices previousServices_{};
    float previousExtrude_[2] = {};
};

TEST_F(LibraryStencilPass, DisableWithoutEnableDrawsNothingAndChangesNothing)
{
    auto disable = MakeEngineAction<faDisableStencilShadows>(kDisableStencilShadowsHash);
    ASSERT_NE(disable, nullptr);
    Execute(disable.get());
    EXPECT_TRUE(steps_.empty());
    EXPECT_EQ(bStencilShadowsOn(), 0);
}

TEST_F(LibraryStencilPass, EnableThenDisableRunsThePassOnceAndKeepsTheExtrusion)
{
    auto enable = MakeEngineAction<faEnableStencilShadows>(kEnableStencilShadowsHash);
    auto disable = MakeEngineAction<faDisableStencilShadows>(kDisableStencilShadowsHash);
    ASSERT_NE(enable, nullptr);
    ASSERT_NE(disable, nullptr);
    enable->params.extrudeY = 3.0f;
    enable->params.extrudeX = 700.0f;
    Execute(enable.get());
    EXPECT_EQ(bStencilShadowsOn(), 1);
    float extrude[2] = {};
    GetStencilShadowExtrude(extrude);
    EXPECT_EQ(extrude[0], 700.0f);
    EXPECT_EQ(extrude[1], 3.0f);
    // A second enable finds the pass open: the set-up is not run again, the volumes are.
    Execute(enable.get());
    disable->params.alpha = 300;
    Execute(disable.get());
    EXPECT_EQ(steps_, (Calls{"setup", "volumes", "volumes", "darken 255", "restore"}));
    EXPECT_EQ(bStencilShadowsOn(), 0);
}

} // namespace
