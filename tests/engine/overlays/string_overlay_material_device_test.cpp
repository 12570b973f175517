// A string overlay with a compiled material drawn by its world's overlay sets on Wine's
// Direct3D 9 and read back: each of its passes (shadow, outline, main) draws through the
// material's pass of that number, whose pixel shader gives the pass its own colour; on an
// alpha-tested page of a searched font the shadow and outline quads grow by the outline size, on
// another page they keep the glyph's size.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/materials/material.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_state_names.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/delayed_free.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/material_packages.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;
using test_support::PixelNear;

constexpr int kMaterialScreenWide = 128;
constexpr int kMaterialScreenHigh = 96;
constexpr uint32_t kShadowYellow = 0xFFFF00, kOutlineCyan = 0x00FFFF, kMainMagenta = 0xFF00FF, kNothing = 0x000000;

// 16 x 8 opaque white texels: 'A' at (0, 0) and its outlined shape at (8, 0), each 8 x 8.
test_support::StoredFont MaterialTextFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched = {{'A', 0, 0, 8, 8}, {0xF000, 8, 0, 8, 8}};
    f.texture.width = 16;
    f.texture.height = 8;
    f.texture.pixels.assign(16 * 8 * 4, 0xFF);
    return f;
}

// Three passes drawn by the fixed vertex pipeline, each with a pixel shader of one colour.
struct PassColourMaterial {
    test_support::DisplayPackages packages;
    bdMaterial* material = nullptr;

    PassColourMaterial()
    {
        const std::vector<bdShader*> shaders = test_support::LoadShaders(
            packages,
            {test_support::AssembledShader(false, "ps_2_0\ndef c0, 1, 1, 0, 1\nmov oC0, c0\n", "shadow pass ps"),
             test_support::AssembledShader(false, "ps_2_0\ndef c0, 0, 1, 1, 1\nmov oC0, c0\n", "outline pass ps"),
             test_support::AssembledShader(false, "ps_2_0\ndef c0, 1, 0, 1, 1\nmov oC0, c0\n", "main pass ps")},
            "pass colour shaders.pc");
        if (shaders.size() != 3)
            return;
        test_support::StoredMaterial stored;
        stored.techniques.emplace_back();
        for (bdShader* shader : shaders) {
            if (shader == nullptr)
                return;
            test_support::StoredMaterialPass pass;
            pass.pixelShader = shader->header.nameHash;
            pass.states = {{kRsCullMode, 0, 0}, {kRsDepthCompare, kCompareAlways, 0}, {kRsDepthWrite, 0, 0}};
            stored.techniques.back().passes.push_back(pass);
        }
        material = test_support::LoadMaterial(packages, stored, "pass colour material");
    }
};

uint32_t MaterialScreenPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 world on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kMaterialScreenWide), CentredRow(unitsY * 2.0f, kMaterialScreenHigh)) &
           0xFFFFFF;
}

// The glyph covers x -20..-12, y 2..10; the shadow lies 3 units right and down. Grown by the
// outline size of 1, the outline covers -21..-11 and 1..11 and the shadow -18..-8 and -2..8.
struct MaterialPageCase {
    const char* name;
    uint32_t pageFlags;
    uint32_t ringLeft;      // at (-20.5, 6): the outline's ring, or nothing
    uint32_t shadowEdge;    // at (-8.5, 2.5): the grown shadow's edge, or nothing
};

TEST(StringOverlayMaterialOnDevice, EachPassDrawsThroughTheMaterialsPassOfItsNumber)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kMaterialScreenWide, kMaterialScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        {
            PassColourMaterial m;
            ASSERT_NE(m.material, nullptr);
            test_support::DisplayPackages packages;
            test_support::PackageWriter writer;
            writer.Add("material font", "FONT", test_support::FontRecord(MaterialTextFont()));
            packages.Load(writer.Build(), "material font.pc");
            auto* font = reinterpret_cast<bdFont*>(
                bkFindResource(test_support::PackedNameHash("material font"), kResourceFONT, 0));
            ASSERT_NE(font, nullptr);
            ASSERT_NE(font->texture, nullptr);
            font->outlineSize = 1.0f;
            font->outlineIndexOffset = 1;

            const MaterialPageCase cases[] = {
                {"alpha-tested page: shadow and outline grow", kFontPageAlphaTested, kOutlineCyan, kShadowYellow},
                {"plain page: the glyph's size", 0, kNothing, kNothing},
            };
            for (const MaterialPageCase& c : cases) {
                SCOPED_TRACE(c.name);
                font->pageFlags = c.pageFlags;
                test_support::ScopedInterpolatorPool pool{64};
                test_support::ScopedTimeDelta step{0.0f};
                test_support::BehaviourFixture fixture{64};
                test_support::TestWorld world("MaterialTextScene");
                world.headerFloats[0] = 64.0f;
                world.headerFloats[1] = 48.0f;
                CQSector* sector = world.MakeSector("World", 7);
                sector->sectorFlags |= kSectorActive;
                world.vertexArrays[1].Init(0, 1024);
                world.currentVertexArray = &world.vertexArrays[1];
                std::vector<CQWorldNode*> nodes;
                auto node = [&](CQWorldNode* parent) {
                    CQWorldNode* n = parent == nullptr ? test_support::AddTopLevelNode(sector, 0, 1) : AllocWorldNode(1);
                    if (parent != nullptr)
                        sector->AddNodeUnder(n, parent);
                    n->Flags() |= kNodeShown | kNodeEnabled;
                    auto* transform = new Transform(0);
                    transform->AddRef(0);
                    n->TransformField() = transform;
                    nodes.push_back(n);
                    return n;
                };
                CQWorldNode* setNode = node(nullptr);
                auto* set = new BehaviourOverlaySet(setNode);
                setNode->AddBehaviour(set);
                CQWorldNode* textNode = node(setNode);
                auto* text = new BehaviourStringOverlay(textNode);
                textNode->AddBehaviour(text);
                text->SetDisplayFlags(0xffffffffu, 0);
                text->SetSize(40.0f, 20.0f);
                text->SetPivot(4, nullptr);
                SetAnimatedFloat(&text->channels.channel[kOverlayPositionX], 0.0f, 0);
                SetAnimatedFloat(&text->channels.channel[kOverlayPositionY], 0.0f, 0);
                text->Notify(&world, 9);
                auto* fontHandle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("material font"));
                fontHandle->data = font;
                fontHandle->flags |= kResBound;
                text->font = fontHandle;
                // The overlay holds one reference, given back when it goes.
                auto* materialHandle = new CQMaterialResource(0, HashName("pass colour material"));
                materialHandle->data = m.material;
                text->material = materialHandle;
                text->stringFlags |= korvex::overlay::kStringShadow | korvex::overlay::kStringOutline;
                text->shadowOffset = 3.0f;
                // The vertex colours the shaders do not use: a pass drawn without the material
                // would show them instead.
                const uint8_t blue[4] = {0, 0, 127, 127}, green[4] = {0, 127, 0, 127}, red[4] = {127, 0, 0, 127};
                for (int i = 0; i < 4; ++i) {
                    text->colour[i] = blue[i];
                    text->outlineColour[i] = green[i];
                    text->shadowColour[i] = red[i];
                }
                text->SetText(u"A");

                set->Notify(&world, 0);
                set->Notify(&world, 2);
                set->OnSectorRefresh();
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                ASSERT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
                ASSERT_FALSE(p.pixels.empty());

                struct Probe {
                    const char* what;
                    float x, y;
                    uint32_t expected;
                };
                const Probe probes[] = {
                    {"main glyph in the main pass's colour", -16, 6, kMainMagenta},
                    {"main glyph's corner", -19.5f, 9.5f, kMainMagenta},
                    {"left of the glyph", -20.5f, 6, c.ringLeft},
                    {"shadow below and right", -9.5f, 3.5f, kShadowYellow},
                    {"the shadow's far edge", -8.5f, 2.5f, c.shadowEdge},
                    {"nothing elsewhere", 10, -10, kNothing},
                };
                for (const Probe& probe : probes)
                    EXPECT_TRUE(PixelNear(MaterialScreenPixel(p, probe.x, probe.y), probe.expected))
                        << probe.what << ": 0x" << std::hex << MaterialScreenPixel(p, probe.x, probe.y);

                for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                    (*it)->Release();
                world.vertexArrays[1].Release();
                world.currentVertexArray = nullptr;
            }
            font->pageFlags = 0;
        }
        bkFlushDelayedFrees(1);
    });
}

} // namespace
