// The shadow-map techniques' pool targets and the blur's extra target made on Wine's
// Direct3D 9 with the option words and bits each technique gives: a format the device refuses
// fails the test.

#include "display/device/display.h"
#include "display/resources/render_target.h"
#include "engine/render/shadow_map_slots.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"

#include <gtest/gtest.h>

namespace {

TEST(ShadowMapTargetsOnDevice, EveryTechniquesTargetAndTheBlurTargetAreMade)
{
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        struct Made {
            int technique;
            bool precise;
        };
        for (const Made& m : {Made{0, false}, Made{1, false}, Made{2, false}, Made{2, true}, Made{4, false},
                              Made{4, true}}) {
            const ShadowTechniqueShape s = DescribeShadowMapTechnique(m.technique, m.precise, true);
            bdRenderTarget* target =
                bdCreateRenderTarget(128, 128, s.colourBits, s.depthBits, s.targetOptions, 1, nullptr);
            EXPECT_NE(target, nullptr) << "technique " << m.technique << (m.precise ? " precise" : "");
            if (target != nullptr)
                bdDeleteRenderTarget(target);
        }
        bdRenderTarget* blur = bdCreateRenderTarget(128, 128, kShadowBlurTargetBits, 0, kShadowBlurTargetOptions, 1,
                                                    nullptr);
        EXPECT_NE(blur, nullptr);
        if (blur != nullptr)
            bdDeleteRenderTarget(blur);
    });
}

} // namespace
