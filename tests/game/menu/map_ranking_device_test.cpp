// The map ranking page's rows on Wine's Direct3D 9, read back: the four name texts are string
// overlays of an overlay set, drawn in a font whose digit n is a white bar 2n texels wide, and
// the computer players' name is their number alone. After a round whose frags rank the slots
// (with a tie), each row's bar is as wide as the number of the player the frags put there.

#include "game/menu/map_ranking_page.h"

#include "info_page_scene.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/core/interface_variables.h"
#include "engine/overlays/overlay_set.h"
#include "engine/world/sector.h"
#include "framework/modes/framework_strings.h"
#include "game/world/game_globals.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

namespace info_pages_tests {
namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;

constexpr int kRankScreenWide = 128;
constexpr int kRankScreenHigh = 96;
constexpr float kRowY[kRankingRows] = {15.0f, 5.0f, -5.0f, -15.0f};

// 8 x 8 texels, all opaque white; the digit n takes the first 2n columns.
test_support::StoredFont BarFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    for (char16_t n = 1; n <= 4; ++n)
        f.searched.push_back({char16_t(u'0' + n), 0, 0, uint8_t(2 * n), 8});
    f.texture.width = 8;
    f.texture.height = 8;
    f.texture.pixels.assign(8 * 8 * 4, 0xFF);
    return f;
}

std::array<GameEndSlotResults, kRankingRows> g_deviceFrags{};

void FillDeviceResults(const char*, const char*, const void* data, void*)
{
    auto* record = static_cast<GameEndResultsRecord*>(const_cast<void*>(data));
    for (int32_t s = 0; s < kRankingRows; ++s)
        record->slots[s] = g_deviceFrags[size_t(s)];
    record->rankColumn = kRankByFrags;
    record->sortDirection = 1;
}

// The lit pixels along the row's line (two pixels a unit).
int LitWidth(const test_support::BackBufferPixels& p, float unitsY)
{
    int lit = 0;
    const int row = test_support::CentredRow(unitsY * 2.0f, kRankScreenHigh);
    for (int x = 0; x < p.width; ++x)
        lit += (p.At(x, row) & 0xFFFFFF) != 0 ? 1 : 0;
    return lit;
}

TEST(MapRankingOnDevice, EachRowShowsThePlayerTheFragsPutThere)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kRankScreenWide, kRankScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("rank bars", "FONT", test_support::FontRecord(BarFont()));
        packages.Load(writer.Build(), "rankbars.pc");
        auto* font =
            reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("rank bars"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        RegisterGameEvents();
        const GameSetupTables savedSetup = GameSetup;
        const GameMenuGlobals savedMenu = GameMenu;
        CQInterfaceVariables* savedVariables = g_interfaceVariables;
        {
            auto variables = std::make_unique<CQInterfaceVariables>();
            g_interfaceVariables = variables.get();
            InfoStrings strings({{kComputerNameString, u"%d", "computer", {}}});
            strings.alias = GetFrameworkStringsHash();
            test_support::ScopedInterpolatorPool pool{128};
            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{64};
            test_support::TestWorld world("RankScene");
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
            auto* fontHandle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("rank bars"));
            fontHandle->data = font;
            fontHandle->flags |= kResBound;
            MapRankingParts parts;
            std::vector<BehaviourStringOverlay*> names;
            for (int32_t r = 0; r < kRankingRows; ++r) {
                CQWorldNode* nameNode = node(setNode);
                auto* name = new BehaviourStringOverlay(nameNode);
                nameNode->AddBehaviour(name);
                name->SetDisplayFlags(0xffffffffu, 0);
                name->SetSize(60.0f, 8.0f);
                name->SetPivot(4, nullptr);
                SetAnimatedFloat(&name->channels.channel[kOverlayPositionX], 0.0f, 0);
                SetAnimatedFloat(&name->channels.channel[kOverlayPositionY], kRowY[r], 0);
                name->Notify(&world, 9);
                fontHandle->AddRef();
                name->font = fontHandle;
                names.push_back(name);
                parts.names[r] = nameNode;
            }
            fontHandle->Release();

            // Four computer players; frags 1, 3, 0, 3: slots 1 and 3 tie at the top.
            ResetGameSetup();
            ResetGameMenuGlobals();
            for (int32_t s = 0; s < kRankingRows; ++s) {
                SetComputerPlayer(s, true);
                GameMenu.slotInUse[s] = 1;
            }
            g_deviceFrags = {};
            const int32_t frags[] = {1, 3, 0, 3};
            for (int32_t s = 0; s < kRankingRows; ++s)
                g_deviceFrags[size_t(s)].frags = frags[s];
            GameEventSubscription end;
            SubscribeGameEvent("OnGameEnd", &end, &FillDeviceResults, nullptr);
            CQWorldNode* pageNode = node(nullptr);
            {
                CWendral_MenuPage_MapRanking page(pageNode);
                page.SetParts(parts);
                page.Enter(0);

                set->Notify(&world, 0);
                set->Notify(&world, 2);
                set->OnSectorRefresh();
                for (BehaviourStringOverlay* name : names)
                    name->Refresh();
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
                ASSERT_FALSE(p.pixels.empty());
                // Players 2 and 4 (slots 1 and 3) in slot order, then player 1, then player 3.
                const int players[kRankingRows] = {2, 4, 1, 3};
                for (int32_t r = 0; r < kRankingRows; ++r)
                    EXPECT_EQ(LitWidth(p, kRowY[r]), 2 * 2 * players[r]) << "row " << r;
                EXPECT_EQ(LitWidth(p, 10.0f), 0) << "nothing between the rows";
            }
            end.Release();
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
            g_interfaceVariables = savedVariables;
        }
        GameSetup = savedSetup;
        GameMenu = savedMenu;
        UnregisterGameEvents();
    });
}

} // namespace
} // namespace info_pages_tests
