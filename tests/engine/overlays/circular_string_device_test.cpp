// Circular text in a project font drawn by its world's overlay sets on Wine's Direct3D 9 and read
// back: a glyph bent by a quarter circle becomes the triangle its corners reach, on the far side
// of the centre from where it would stand straight, and half a turn of running time later it
// lies across the centre on the other side; the clear colour everywhere else.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/moving_string_overlays.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/package_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvex::overlay::BehaviourCircularStringOverlay;
using korvex::overlay::BehaviourOverlaySet;
using test_support::CentredColumn;
using test_support::CentredRow;
using test_support::PixelNear;

constexpr int kCircleScreenWide = 128;
constexpr int kCircleScreenHigh = 96;
constexpr uint32_t kCircleBlue = 0x0000FF, kCircleClear = 0x000000;

// 8 x 8 opaque white texels: 'A' alone.
test_support::StoredFont CircleFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched = {{'A', 0, 0, 8, 8}};
    f.texture.width = 8;
    f.texture.height = 8;
    f.texture.pixels.assign(8 * 8 * 4, 0xFF);
    return f;
}

uint32_t CirclePixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 world on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kCircleScreenWide), CentredRow(unitsY * 2.0f, kCircleScreenHigh)) &
           0xFFFFFF;
}

TEST(CircularStringOnDevice, AProjectFontGlyphIsBentRoundThePivotAndTurnsWithRunningTime)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kCircleScreenWide, kCircleScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("ring font", "FONT", test_support::FontRecord(CircleFont()));
        packages.Load(writer.Build(), "ring.pc");
        auto* font = reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("ring font"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->texture, nullptr);
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        {
            test_support::ScopedInterpolatorPool pool{64};
            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{64};
            test_support::TestWorld world("RingScene");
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
            auto* text = new BehaviourCircularStringOverlay(textNode);
            textNode->AddBehaviour(text);
            text->SetDisplayFlags(0xffffffffu, 0);
            text->SetSize(8.0f, 8.0f);
            text->SetPivot(0, nullptr);  // the text's top-left corner on the centre of the circle
            SetAnimatedFloat(&text->channels.channel[kOverlayPositionX], 0.0f, 0);
            SetAnimatedFloat(&text->channels.channel[kOverlayPositionY], 0.0f, 0);
            text->Notify(&world, 9);
            auto* fontHandle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("ring font"));
            fontHandle->data = font;
            fontHandle->flags |= kResBound;
            text->font = fontHandle;
            CQEntityClass* data = test_support::NewRegisteredInstance("CircularStringOverlay");
            ASSERT_NE(data, nullptr);
            test_support::PutCatalogueValue(data, 0xb4831939, 90.0f);  // a quarter circle over the text
            test_support::PutCatalogueValue(data, 0x0c24fb7f, 1.0f);   // one turn a minute
            text->instance = data;
            text->SetText(u"A");

            set->Notify(&world, 0);
            set->Notify(&world, 2);
            set->OnSectorRefresh();
            const uint8_t blue[4] = {0, 0, 127, 127};
            auto frame = [&](float seconds) {
                world.modeTime = seconds;
                for (int i = 0; i < 4; ++i)
                    text->colour[i] = blue[i];
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                return test_support::ReadBackBuffer();
            };
            struct Probe {
                const char* what;
                float x, y;
                uint32_t expected;
            };
            // Straight, the glyph covers x 0..8 and y -8..0. Bent, each corner at depth d below
            // the top goes to radius -d at its angle: the glyph becomes the triangle (0, 0),
            // (-8, 0), (0, -8) at time 0, and (0, 0), (8, 0), (0, 8) half a turn (30 s) later.
            const Probe atStart[] = {
                {"inside the bent triangle", -2, -2, kCircleBlue},
                {"near its corner on the axis", -6.5f, -0.5f, kCircleBlue},
                {"past its long side", -6, -6, kCircleClear},
                {"where the straight glyph would stand", 4, -4, kCircleClear},
                {"across the centre", 2, 2, kCircleClear},
            };
            const Probe halfTurn[] = {
                {"inside the turned triangle", 2, 2, kCircleBlue},
                {"past its long side", 6, 6, kCircleClear},
                {"where it stood before", -2, -2, kCircleClear},
                {"where the straight glyph would stand", 4, -4, kCircleClear},
            };
            const test_support::BackBufferPixels first = frame(0.0f);
            ASSERT_FALSE(first.pixels.empty());
            for (const Probe& probe : atStart)
                EXPECT_TRUE(PixelNear(CirclePixel(first, probe.x, probe.y), probe.expected)) << "0 s: " << probe.what;
            const test_support::BackBufferPixels second = frame(30.0f);
            ASSERT_FALSE(second.pixels.empty());
            for (const Probe& probe : halfTurn)
                EXPECT_TRUE(PixelNear(CirclePixel(second, probe.x, probe.y), probe.expected)) << "30 s: " << probe.what;

            text->instance = nullptr;
            data->Release();
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        ClearTypeModules();
    });
}

} // namespace
