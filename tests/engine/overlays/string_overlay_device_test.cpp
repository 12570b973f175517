// A string overlay in a project font drawn by its world's overlay sets on Wine's Direct3D 9 and
// read back: its table text with a wave lifts the glyph, the outline pass rings it and the
// shadow pass lies behind it, offset down and right; the clear colour everywhere else.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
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

constexpr int kScreenWide = 128;
constexpr int kScreenHigh = 96;
constexpr uint32_t kDeviceRed = 0xFF0000, kDeviceGreen = 0x00FF00, kDeviceBlue = 0x0000FF, kDeviceClear = 0x000000;
constexpr double kQuarterTurn = 1.5707963267948966;

// 16 x 8 opaque white texels: 'A' at (0, 0) and its outlined shape at (8, 0), each 8 x 8.
test_support::StoredFont OutlinedFont()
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

uint32_t ScreenPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 world on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kScreenWide), CentredRow(unitsY * 2.0f, kScreenHigh)) & 0xFFFFFF;
}

TEST(StringOverlayOnDevice, ShadowOutlineAndWaveOfAProjectFontAreDrawnByTheWorld)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kScreenWide, kScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("hud font", "FONT", test_support::FontRecord(OutlinedFont()));
        packages.Load(writer.Build(), "hud.pc");
        auto* font = reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("hud font"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        ASSERT_NE(font->texture, nullptr);
        font->outlineSize = 1.0f;
        font->outlineIndexOffset = 1;

        // The wave lifts both corners by 4 units at a quarter turn: a period of 1 s, phase 0,
        // amplitude 40 (x 0.1).
        test_support::StoredStringEntry entry;
        entry.id = 7;
        entry.text = u"\uE000A";
        entry.label = "wave";
        entry.escapes = {test_support::EffectEscape(1, {1, 0, 40, 2, 1, 0, 40})};
        const test_support::Bytes tableBytes = test_support::StringTableRecord({entry});
        bkResource* tableData = FixupStringTableResource(nullptr, "", 1, nullptr, const_cast<uint8_t*>(tableBytes.data()),
                                                         uint32_t(tableBytes.size()));
        ASSERT_NE(tableData, nullptr);
        const double elapsed = g_elapsedGameTime;
        g_elapsedGameTime = kQuarterTurn;
        {
            test_support::ScopedInterpolatorPool pool{64};
            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{64};
            test_support::TestWorld world("StringScene");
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
            auto* fontHandle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("hud font"));
            fontHandle->data = font;
            fontHandle->flags |= kResBound;
            text->font = fontHandle;
            auto* table = new StringTableResource(0, 1);
            table->table = reinterpret_cast<StringTableData*>(tableData);
            table->flags |= kResBound;
            text->stringFlags |= korvex::overlay::kStringShadow | korvex::overlay::kStringOutline;
            text->shadowOffset = 3.0f;
            const uint8_t blue[4] = {0, 0, 127, 127}, green[4] = {0, 127, 0, 127}, red[4] = {127, 0, 0, 127};
            for (int i = 0; i < 4; ++i) {
                text->colour[i] = blue[i];
                text->outlineColour[i] = green[i];
                text->shadowColour[i] = red[i];
            }
            text->SetStringTable(table, 7, 0);
            table->Release();

            set->Notify(&world, 0);
            set->Notify(&world, 2);
            set->OnSectorRefresh();
            for (int i = 0; i < 4; ++i)
                text->colour[i] = blue[i];
            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            PushCurrentWorld(&world);
            world.DrawOverlaySets();
            PopCurrentWorld();
            bdEndFrame();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_FALSE(p.pixels.empty());

            // Unwaved, the glyph would cover x -20..-12 and y 2..10; the wave moves it to 6..14.
            struct Probe {
                const char* what;
                float x, y;
                uint32_t expected;
            };
            const Probe probes[] = {
                {"main glyph, lifted", -16, 12, kDeviceBlue},
                {"main glyph above its unwaved top", -16, 13, kDeviceBlue},
                {"outline ring left of the glyph", -20.5f, 10, kDeviceGreen},
                {"outline ring above the glyph", -16, 14.5f, kDeviceGreen},
                {"shadow below and right", -9.5f, 3.5f, kDeviceRed},
                {"shadow's outline further out", -8.5f, 2.5f, kDeviceRed},
                {"below the lifted glyph is shadow", -14, 4, kDeviceRed},
                {"nothing left of the outline", -23, 10, kDeviceClear},
                {"nothing elsewhere", 10, -10, kDeviceClear},
            };
            for (const Probe& probe : probes)
                EXPECT_TRUE(PixelNear(ScreenPixel(p, probe.x, probe.y), probe.expected)) << probe.what;

            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        g_elapsedGameTime = elapsed;
        bkFreeResource(tableData);
    });
}

} // namespace
