// The player HUD's score on Wine's Direct3D 9, read back: a HUD whose score text is a string
// overlay of an overlay set, drawn in a font whose digits are white squares and whose blank is
// clear. After a scripted score of 999 three cells are lit; after 1000 the thousands, two blank
// cells and three digits.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_settings.h"
#include "game/hud/player_hud.h"
#include "game/player/wendral_player.h"
#include "game/startup/game_type_module.h"
#include "game/world/game_events.h"
#include "game/world/game_records.h"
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
#include "support/refd_writer.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;

constexpr int kHudScreenWide = 128;
constexpr int kHudScreenHigh = 96;
constexpr uint32_t kHudClear = 0x000000;

// 16 x 8 texels: the left 8 x 8 opaque white (every digit), the right 8 x 8 clear (the blank).
test_support::StoredFont DigitFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    f.searched.push_back({' ', 8, 0, 8, 8});
    for (char16_t c = u'0'; c <= u'9'; ++c)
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

uint32_t HudScreenPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 world on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kHudScreenWide), CentredRow(unitsY * 2.0f, kHudScreenHigh)) & 0xFFFFFF;
}

TEST(PlayerHudOnDevice, TheScoreRegionShowsTheScriptedScore)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kHudScreenWide, kHudScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("hud digits", "FONT", test_support::FontRecord(DigitFont()));
        packages.Load(writer.Build(), "huddigits.pc");
        auto* font = reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("hud digits"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        RegisterGameTypeModule();
        RegisterGameEvents();
        FrameworkDebugSettings* debug = GetFrameworkDebugSettings();
        const uint16_t switches = debug->switches;
        debug->switches |= kDebugSwitchSkipFrontEnd;
        {
            test_support::ScopedInterpolatorPool pool{128};
            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{64};
            test_support::TestWorld world("HudScene");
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
            CQWorldNode* scoreNode = node(setNode);
            auto* score = new BehaviourStringOverlay(scoreNode);
            scoreNode->AddBehaviour(score);
            score->SetDisplayFlags(0xffffffffu, 0);
            score->SetSize(60.0f, 20.0f);
            score->SetPivot(4, nullptr);
            SetAnimatedFloat(&score->channels.channel[kOverlayPositionX], 0.0f, 0);
            SetAnimatedFloat(&score->channels.channel[kOverlayPositionY], 0.0f, 0);
            score->Notify(&world, 9);
            auto* fontHandle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("hud digits"));
            fontHandle->data = font;
            fontHandle->flags |= kResBound;
            score->font = fontHandle;

            // The HUD of player 0, its record naming the score overlay, and the player.
            const uint32_t hudClass = HashName(kPlayerHudClass);
            test_support::TestEntityClassResource hudRecord(test_support::RefdWriter(hudClass, 0)
                                                                .Field(kHudPlayerIndexKey, kPropInt8)
                                                                .Field(kHudScoreTextKey, kPropNode)
                                                                .Build(),
                                                            HashName("device hud record"));
            const TypeDescriptor* hudType = FindTypeDescriptor(hudClass, nullptr);
            ASSERT_NE(hudType, nullptr);
            CQEntityClass* record = hudRecord.NewInstance(*hudType);
            ASSERT_NE(record, nullptr);
            PropertyRef ref = PropertyRef::Init();
            ASSERT_NE(record->FindProperty(kHudScoreTextKey, &ref), 0);
            PointNodeValueAt(static_cast<NodeValue*>(ref.address), scoreNode);
            CQWorldNode* hudNode = node(nullptr);
            hudNode->EntityInstance() = record;
            auto* hud = new CPlayerHud(hudNode);
            hudNode->AddBehaviour(hud);
            hud->Notify(&world, 2);
            ASSERT_EQ(hud->data.scoreText, scoreNode);
            CQWorldNode* playerNode = node(nullptr);
            // The node owns its behaviours.
            auto* player = new CWendralPlayer(playerNode);
            player->scoreBlock.node = playerNode;
            playerNode->AddBehaviour(player);
            GameStartRecord start;
            start.playerCount = 1;
            PostGameEvent("OnGameStart", nullptr, &start);

            set->Notify(&world, 0);
            set->Notify(&world, 2);
            set->OnSectorRefresh();
            auto draw = [&] {
                score->Refresh();
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                return test_support::ReadBackBuffer();
            };
            // The text starts at the overlay's left edge (x -30); each character is 8 units wide.
            const float cells[] = {-26.0f, -18.0f, -10.0f, -2.0f, 6.0f, 14.0f};
            const struct {
                int32_t score;
                bool lit[6];
            } shots[] = {{999, {true, true, true, false, false, false}},
                         {1000, {true, false, false, true, true, true}}};
            for (const auto& shot : shots) {
                player->score = shot.score;
                PostGameEvent("OnPlayerScoreUpdate", nullptr, &player->scoreBlock);
                const test_support::BackBufferPixels p = draw();
                ASSERT_FALSE(p.pixels.empty());
                for (int i = 0; i < 6; ++i)
                    EXPECT_EQ(HudScreenPixel(p, cells[i], 6.0f) != kHudClear, shot.lit[i])
                        << "score " << shot.score << ", cell " << i;
                EXPECT_EQ(HudScreenPixel(p, 0.0f, -15.0f), kHudClear) << "nothing below the score";
            }

            hudNode->EntityInstance() = nullptr;
            record->Release();
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        debug->switches = switches;
        UnregisterGameEvents();
        ClearTypeModules();
    });
}

} // namespace
