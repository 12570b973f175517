// A credits line on Wine's Direct3D 9, read back: the roll's lines in an overlay set, in a font
// whose letters are white squares. Once the second line ("Ann", of the teal "Person" style) has
// faded in and glides through the middle of the screen, its first letter is lit in its style's
// colour, and the screen below it, where no line stands yet, is clear.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/overlays/overlay_channels.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/menu/scrolling_credits.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/credits_scene.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/package_writer.h"

#include <gtest/gtest.h>

namespace {

using namespace korvex::framework::menu;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourStringOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;

constexpr int kCreditsScreenWide = 128;
constexpr int kCreditsScreenHigh = 96;

// 16 x 8 texels: the left 8 x 8 opaque white (every letter), the right 8 x 8 clear (the blank).
test_support::StoredFont CreditsLetterFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched.push_back({' ', 8, 0, 8, 8});
    f.searched.push_back({'-', 8, 0, 8, 8});
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        f.searched.push_back({c, 0, 0, 8, 8});
    for (char16_t c = u'a'; c <= u'z'; ++c)
        f.searched.push_back({c, 0, 0, 8, 8});
    f.texture.width = 16;
    f.texture.height = 8;
    f.texture.pixels.assign(16 * 8 * 4, 0);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                f.texture.pixels[(y * 16 + x) * 4 + c] = 0xFF;
    return f;
}

uint32_t CreditsScreenPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 world on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kCreditsScreenWide), CentredRow(unitsY * 2.0f, kCreditsScreenHigh)) &
           0xFFFFFF;
}

TEST(ScrollingCreditsOnDevice, AFadedInLineIsDrawnInItsStylesColour)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kCreditsScreenWide, kCreditsScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("credits letters", "FONT", test_support::FontRecord(CreditsLetterFont()));
        packages.Load(writer.Build(), "creditsletters.pc");
        auto* font =
            reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("credits letters"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        {
            test_support::CreditsScene s(test_support::CreditsSceneEntries(), true);
            auto& world = s.scene.World();
            world.headerFloats[0] = 64.0f;
            world.headerFloats[1] = 48.0f;
            s.scene.Sector()->sectorFlags |= kSectorActive;
            world.vertexArrays[1].Init(0, 1024);
            world.currentVertexArray = &world.vertexArrays[1];
            s.Start();
            ASSERT_EQ(s.credits->LineCount(), 3u);
            for (uint32_t i = 0; i < s.credits->LineCount(); ++i) {
                auto* line = static_cast<BehaviourStringOverlay*>(s.credits->LineAt(i).entry.overlay);
                auto* handle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("credits letters"));
                handle->data = font;
                handle->flags |= kResBound;
                line->font = handle;
                line->Notify(&world, 9);
            }
            s.set->Notify(&world, 0);
            s.set->Notify(&world, 2);
            s.set->OnSectorRefresh();
            auto draw = [&] {
                s.set->OnSectorRefresh();
                BehaviourOverlay* member = s.set->rootOverlay;
                for (int guard = 0; member != nullptr && guard < 256; ++guard) {
                    member->Refresh();
                    member->UpdateNodeTransform();
                    member->UpdateColour();
                    member = member->next;
                    if (member == s.set->rootOverlay)
                        break;
                }
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                return test_support::ReadBackBuffer();
            };
            s.credits->Activate(0);
            const ScrollingCreditsEntry& ann = s.credits->LineAt(1).entry;
            // Frames until the line is fully faded in and near the middle of the screen.
            float y = -100.0f;
            for (int frame = 0; frame < 200; ++frame) {
                s.Frame(0.05f);
                y = ann.overlay->channels.channel[kOverlayPositionY].value;
                if ((ann.flags & kCreditsFadedIn) != 0 && ann.overlay->channels.channel[kOverlayAlpha].value >= 1.0f &&
                    y >= -6.0f)
                    break;
            }
            ASSERT_GE(y, -6.0f);
            ASSERT_LE(y, 6.0f);
            const test_support::BackBufferPixels shown = draw();
            ASSERT_FALSE(shown.pixels.empty());
            // The line's overlay is 40 units wide, centred on x 0: its first letter fills x -20 to -12.
            const uint32_t letter = CreditsScreenPixel(shown, -16.0f, y);
            EXPECT_LT((letter >> 16) & 0xFF, 0x20u) << std::hex << letter << ": no red in the teal style";
            EXPECT_GT((letter >> 8) & 0xFF, 0xE0u) << std::hex << letter << ": full green";
            EXPECT_GT(letter & 0xFF, 0x90u) << std::hex << letter << ": most of the blue";
            EXPECT_EQ(CreditsScreenPixel(shown, -16.0f, y - 10.0f), 0u) << "no line below it yet";

            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
    });
}

} // namespace
