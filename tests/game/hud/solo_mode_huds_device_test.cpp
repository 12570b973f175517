// The collect HUD's count on Wine's Direct3D 9, read back: the HUD's text is a string overlay
// of its overlay set, drawn in a font whose digits 1 to 9 are white squares and whose 0 and
// slash are clear. 7 of 20 lights the third and sixth cells (007/020); 31 of 20 is shown as the
// target (020/020, where 031 would light the third); -3 as 0 (000/020).

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/entity_class.h"
#include "engine/features/feature_nodes.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/registry/property_types.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "game/hud/solo_mode_huds.h"
#include "game/modes/solo_modes.h"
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
#include "support/logging_behaviour.h"
#include "support/entity_class_support.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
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

constexpr int kSoloScreenWide = 128;
constexpr int kSoloScreenHigh = 96;
constexpr uint32_t kSoloClear = 0x000000;
constexpr int kSoloCells = 7;

// 16 x 8 texels: the left 8 x 8 opaque white (digits 1 to 9), the right 8 x 8 clear (0, the
// slash and the blank).
test_support::StoredFont CountFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    for (char16_t c : {u' ', u'0', u'/'})
        f.searched.push_back({c, 8, 0, 8, 8});
    for (char16_t c = u'1'; c <= u'9'; ++c)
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

uint32_t SoloScreenPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    // Two pixels a unit: a 64 x 48 world on a 128 x 96 display.
    return p.At(CentredColumn(unitsX * 2.0f, kSoloScreenWide), CentredRow(unitsY * 2.0f, kSoloScreenHigh)) & 0xFFFFFF;
}

// The collect mode with its values set by the test, as its frame would measure them.
class ScriptedCollectMode : public CWendralGameModeSoloCollectPickup {
public:
    using CWendralGameModeSoloCollectPickup::CWendralGameModeSoloCollectPickup;
    void Set(int32_t progress, int32_t target)
    {
        SetProgress(progress);
        SetTarget(target);
    }
};

TEST(SoloModeHudOnDevice, TheCollectCountIsDrawnPaddedAndClamped)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kSoloScreenWide, kSoloScreenHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("solo digits", "FONT", test_support::FontRecord(CountFont()));
        packages.Load(writer.Build(), "solodigits.pc");
        auto* font = reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("solo digits"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        RegisterGameTypeModule();
        RegisterGameEvents();
        {
            test_support::ScopedInterpolatorPool pool{128};
            test_support::ScopedTimeDelta step{0.0f};
            test_support::BehaviourFixture fixture{64};
            test_support::TestWorld world("SoloHudScene");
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
            // The HUD node, its first child the set, the count text under the set.
            CQWorldNode* hudNode = node(nullptr);
            CQWorldNode* setNode = node(hudNode);
            auto* set = new BehaviourOverlaySet(setNode);
            setNode->AddBehaviour(set);
            CQWorldNode* textNode = node(setNode);
            auto* text = new BehaviourStringOverlay(textNode);
            textNode->AddBehaviour(text);
            text->SetDisplayFlags(0xffffffffu, 0);
            text->SetSize(60.0f, 20.0f);
            text->SetPivot(4, nullptr);
            SetAnimatedFloat(&text->channels.channel[kOverlayPositionX], 0.0f, 0);
            SetAnimatedFloat(&text->channels.channel[kOverlayPositionY], 0.0f, 0);
            text->Notify(&world, 9);
            auto* fontHandle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("solo digits"));
            fontHandle->data = font;
            fontHandle->flags |= kResBound;
            text->font = fontHandle;

            // The mode's node in the same sector, of the collect mode's designer class.
            CQEntityClass modeRecord;
            modeRecord.className = "WendralGameModeSoloCollectPickup";
            modeRecord.typeHash = HashName(modeRecord.className);
            CQWorldNode* modeNode = node(nullptr);
            modeNode->EntityInstance() = &modeRecord;
            auto* mode = new ScriptedCollectMode(modeNode);
            modeNode->AddBehaviour(mode);

            const uint32_t hudClass = HashName("GameModeSoloCollectPickupHud");
            test_support::TestEntityClassResource hudRecord(
                test_support::RefdWriter(hudClass, 0).Field(kSoloHudProgressTextKey, kPropNode).Build(),
                HashName("device solo hud record"));
            const TypeDescriptor* hudType = FindTypeDescriptor(hudClass, nullptr);
            ASSERT_NE(hudType, nullptr);
            CQEntityClass* record = hudRecord.NewInstance(*hudType);
            ASSERT_NE(record, nullptr);
            PropertyRef ref = PropertyRef::Init();
            ASSERT_NE(record->FindProperty(kSoloHudProgressTextKey, &ref), 0);
            PointNodeValueAt(static_cast<NodeValue*>(ref.address), textNode);
            hudNode->EntityInstance() = record;
            auto* hud = new CGameModeSoloCollectPickupHud(hudNode);
            hudNode->AddBehaviour(hud);
            hud->Notify(&world, 2);
            hud->Notify(&world, 9);
            ASSERT_EQ(hud->Text(), text);
            ASSERT_EQ(hud->Mode(), mode);
            GameStartRecord start;
            start.playerCount = 1;
            PostGameEvent("OnGameStart", nullptr, &start);

            set->Notify(&world, 0);
            set->Notify(&world, 2);
            set->OnSectorRefresh();
            auto draw = [&] {
                text->Refresh();
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                EXPECT_EQ(bdBeginFrame(), 1);
                PushCurrentWorld(&world);
                world.DrawOverlaySets();
                PopCurrentWorld();
                bdEndFrame();
                return test_support::ReadBackBuffer();
            };
            // The text starts at the overlay's left edge (x -30); each character is 8 units wide.
            const float cells[kSoloCells] = {-26.0f, -18.0f, -10.0f, -2.0f, 6.0f, 14.0f, 22.0f};
            const struct {
                int32_t count;
                bool lit[kSoloCells];
            } shots[] = {{7, {false, false, true, false, false, true, false}},
                         {31, {false, true, false, false, false, true, false}},
                         {-3, {false, false, false, false, false, true, false}}};
            for (const auto& shot : shots) {
                mode->Set(shot.count, 20);
                hud->OnSectorUpdate();
                const test_support::BackBufferPixels p = draw();
                ASSERT_FALSE(p.pixels.empty());
                for (int i = 0; i < kSoloCells; ++i)
                    EXPECT_EQ(SoloScreenPixel(p, cells[i], 6.0f) != kSoloClear, shot.lit[i])
                        << "count " << shot.count << ", cell " << i;
                EXPECT_EQ(SoloScreenPixel(p, 0.0f, -15.0f), kSoloClear) << "nothing below the count";
            }
            // At the level's end the set goes: nothing is drawn.
            PostGameEvent("OnLevelComplete", nullptr, nullptr);
            const test_support::BackBufferPixels hidden = draw();
            for (int i = 0; i < kSoloCells; ++i)
                EXPECT_EQ(SoloScreenPixel(hidden, cells[i], 6.0f), kSoloClear) << "hidden, cell " << i;

            hudNode->EntityInstance() = nullptr;
            modeNode->EntityInstance() = nullptr;
            record->Release();
            for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
                (*it)->Release();
            world.vertexArrays[1].Release();
            world.currentVertexArray = nullptr;
        }
        UnregisterGameEvents();
        ClearTypeModules();
    });
}

} // namespace
