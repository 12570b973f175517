// Material sources compiled by the material writer and packed, beside a texture source, as the
// build packs them, then loaded through the display's fix-up: the techniques and passes are
// the source's, each texture slot is bound to the named texture of the package (or drawn
// white when no package has it) with its stage and settings, and the render states are kept
// in order.

#include "tools/content_case.h"

#include "display/device/display.h"
#include "display/materials/material.h"
#include "display/resources/texture.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/case_names.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/material_source.h"
#include "support/package_writer.h"
#include "support/texture_source.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace content_tests {
namespace {

struct SourceSlot {
    int stage;
    const char* texture;  // the record's name
    bool inPackage;       // false: drawn white
    int addressing, filter;
};
struct SourcePass {
    std::vector<SourceSlot> slots;
    std::vector<std::array<int32_t, 3>> states;
};
struct SourceTechnique {
    uint32_t nameHash;
    std::vector<SourcePass> passes;
};
struct MaterialSourceCase {
    const char* name;
    const char* text;
    std::vector<SourceTechnique> techniques;
};
void PrintTo(const MaterialSourceCase& c, std::ostream* os)
{
    *os << c.name;
}

class MaterialSource : public ::testing::TestWithParam<MaterialSourceCase> {};

TEST_P(MaterialSource, LoadsWithItsPassesTexturesAndStates)
{
    const MaterialSourceCase& c = GetParam();
    ContentCase texture(test_support::RunTextureWriter, "texture", "stripe.texture", "stripe.texr",
                        "size 2 2\nfill FF808080\n");
    ASSERT_EQ(texture.Code(), 0) << texture.Error();
    ContentCase content(test_support::RunMaterialWriter, "", "panel.material", "panel.mtrl", c.text);
    ASSERT_EQ(content.Code(), 0) << content.Error();
    test_support::PackageWriter writer;
    std::string error;
    ASSERT_TRUE(writer.AddFolder(texture.RecordsFolder(), &error)) << error;
    ASSERT_TRUE(writer.AddFolder(content.RecordsFolder(), &error)) << error;
    const test_support::Bytes package = writer.Build();
    test_support::RunWithDisplay([&](HWND) {
        ASSERT_EQ(bdOpenDisplay(64, 64, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        ASSERT_NE(packages.Load(package, "panels.pc"), nullptr);
        auto* stripe = reinterpret_cast<bdTexture*>(
            bkFindResource(test_support::PackedNameHash("stripe"), kResourceTEXR, 0));
        ASSERT_NE(stripe, nullptr);
        const auto* material = reinterpret_cast<const bdMaterial*>(
            bkFindResource(test_support::PackedNameHash("panel"), kResourceMTRL, 0));
        ASSERT_NE(material, nullptr);
        ASSERT_EQ(material->techniqueCount, c.techniques.size());
        for (size_t t = 0; t < c.techniques.size(); ++t) {
            SCOPED_TRACE("technique " + std::to_string(t));
            const bdMaterialTechnique& technique = material->techniques[t];
            EXPECT_EQ(technique.nameHash, c.techniques[t].nameHash);
            ASSERT_EQ(technique.passCount, c.techniques[t].passes.size());
            for (size_t p = 0; p < c.techniques[t].passes.size(); ++p) {
                SCOPED_TRACE("pass " + std::to_string(p));
                const SourcePass& want = c.techniques[t].passes[p];
                const bdMaterialPass& pass = technique.passes[p];
                EXPECT_EQ(pass.vertexShader, nullptr);
                EXPECT_EQ(pass.pixelShader, nullptr);
                ASSERT_EQ(pass.slotCount, want.slots.size());
                for (size_t s = 0; s < want.slots.size(); ++s) {
                    const bdMaterialSlot& slot = pass.slots[s];
                    EXPECT_EQ(slot.stage, want.slots[s].stage);
                    EXPECT_EQ(slot.textureHash, test_support::PackedNameHash(want.slots[s].texture));
                    EXPECT_EQ(slot.texture, want.slots[s].inPackage ? stripe : bdGetWhiteTexture());
                    EXPECT_EQ(slot.addressing, want.slots[s].addressing);
                    EXPECT_EQ(slot.filter, want.slots[s].filter);
                }
                ASSERT_EQ(pass.stateCount, want.states.size());
                for (size_t s = 0; s < want.states.size(); ++s) {
                    EXPECT_EQ(pass.states[s].state, want.states[s][0]);
                    EXPECT_EQ(pass.states[s].value, want.states[s][1]);
                    EXPECT_EQ(pass.states[s].extra, want.states[s][2]);
                }
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    Table, MaterialSource,
    ::testing::Values(
        MaterialSourceCase{"OneTexturedPass",
                           "technique 0\npass\n  texture 0 stripe addressing 1 filter 2\n  state 27 1\n",
                           {{0, {{{{0, "stripe", true, 1, 2}}, {{27, 1, 0}}}}}}},
        MaterialSourceCase{"TextureNoPackageHasIsWhite", "technique 0\npass\ntexture 3 nowhere\n",
                           {{0, {{{{3, "nowhere", false, 0, 0}}, {}}}}}},
        MaterialSourceCase{"TwoTechniquesOfSeveralPasses",
                           "technique 0\npass\nstate 5 -1 7\nstate 6 0x10\npass\n"
                           "technique 0x3CE6CFAF\npass\ntexture 1 stripe filter 1\ntexture 0 stripe\n",
                           {{0, {{{}, {{5, -1, 7}, {6, 16, 0}}}, {{}, {}}}},
                            {0x3CE6CFAFu, {{{{1, "stripe", true, 0, 1}, {0, "stripe", true, 0, 0}}, {}}}}}}),
    test_support::CaseNameFrom(&MaterialSourceCase::name));

} // namespace
} // namespace content_tests
