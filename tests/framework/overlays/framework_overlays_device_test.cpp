// The state reporter and a player overlay drawn by their world's overlay set on Wine's
// Direct3D 9 and read back (a 64 x 48 world on a 128 x 96 display, two pixels a unit): three
// report lines ("A", "AA", "AAA" in a project font whose 'A' is a 4 x 4 block) are copies of
// the template stacked 1.1 line heights apart, the background is scaled to the widest line
// with its margin of two average characters, and the player overlay's tag shows the user's
// profile name.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/startup/resource_handlers.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/overlay_calls.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/registry/behaviour_kind_table.h"
#include "engine/registry/value_layout.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "framework/base/framework_fields.h"
#include "framework/modes/state_reporter.h"
#include "framework/users/player_overlay.h"
#include "framework/users/user_profiles.h"
#include "framework/users/users.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/framework_data_record.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/package_writer.h"
#include "support/test_world.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using korvex::framework::overlays::CPlayerOverlay;
using korvex::framework::overlays::CStateReporter;
using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;
using test_support::PixelNear;

constexpr int kPanelWide = 128;
constexpr int kPanelHigh = 96;
constexpr uint32_t kTextRed = 0xFF0000, kPanelWhite = 0xFFFFFF, kTagBlue = 0x0000FF, kNothing = 0x000000;
// Overlays are placed by their top-left corner; text runs from there to the right and down.
constexpr int kPivotTopLeft = 0;

test_support::StoredFont BlockFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 4.0f;
    f.searched = {{'A', 0, 0, 4, 4}};
    f.texture.width = 4;
    f.texture.height = 4;
    f.texture.pixels.assign(4 * 4 * 4, 0xFF);
    return f;
}

uint32_t PanelPixel(const test_support::BackBufferPixels& p, float unitsX, float unitsY)
{
    return p.At(CentredColumn(unitsX * 2.0f, kPanelWide), CentredRow(unitsY * 2.0f, kPanelHigh)) & 0xFFFFFF;
}

class PanelScene {
public:
    PanelScene()
    {
        world.headerFloats[0] = 64.0f;
        world.headerFloats[1] = 48.0f;
        sector->sectorFlags |= kSectorActive;
        HashBehaviourKindTable();
        RegisterBehaviourClass<BehaviourStringOverlay>(BehaviourStringOverlay::kClassName, 0);
    }
    ~PanelScene()
    {
        for (CQBehaviour* behaviour : unbound_)
            behaviour->instance = nullptr;
        for (CQEntityClass* record : records_)
            record->Release();
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
    }
    CQWorldNode* Node(CQWorldNode* parent, const char* name)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector, parent);
        node->NameHashField() = HashName(name);
        nodes_.push_back(node);
        return node;
    }
    template <class T>
    T* Overlay(CQWorldNode* parent, const char* name, float x, float y, float w, float h, int pivot, int8_t priority)
    {
        T* o = new T(Node(parent, name));
        o->node->AddBehaviour(o);
        o->SetDisplayFlags(0xffffffffu, 0);
        o->SetSize(w, h);
        o->SetPivot(pivot, nullptr);
        o->renderPriority = priority;
        SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&o->channels.channel[kOverlayPositionY], y, 0);
        return o;
    }
    CQEntityClass* Record(CQBehaviour* behaviour, const char* className)
    {
        CQEntityClass* record = test_support::NewFrameworkDataRecord(className);
        if (record != nullptr)
            records_.push_back(record);
        behaviour->instance = record;
        unbound_.push_back(behaviour);
        return record;
    }
    void Track(CQWorldNode* node) { nodes_.push_back(node); }

    test_support::ScopedFrameworkTypes types;
    test_support::ScopedInterpolatorPool pool{128};
    test_support::BehaviourFixture fixture{64};
    test_support::TestWorld world{"ReporterPanel"};
    CQSector* sector = world.MakeSector("Global", 7);

private:
    std::vector<CQWorldNode*> nodes_;
    std::vector<CQEntityClass*> records_;
    std::vector<CQBehaviour*> unbound_;
};

void PutNode(CQEntityClass* record, uint32_t key, const char* name)
{
    const NodeValue value{HashName(name), 0, nullptr};
    if (uint8_t* field = FindFrameworkField(record, key))
        std::memcpy(field, &value, sizeof value);
    else
        ADD_FAILURE() << "no node field " << std::hex << key;
}

void Colour(BehaviourOverlay* overlay, float r, float g, float b)
{
    SetAnimatedFloat(&overlay->channels.channel[kOverlayRed], r, 0);
    SetAnimatedFloat(&overlay->channels.channel[kOverlayGreen], g, 0);
    SetAnimatedFloat(&overlay->channels.channel[kOverlayBlue], b, 0);
}

TEST(FrameworkOverlaysOnDevice, ReporterLinesStackOverTheirBackgroundAndAPlayerShowsItsName)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kPanelWide, kPanelHigh, 32, 24, kDisplayFlagWindowed), 1);
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("report font", "FONT", test_support::FontRecord(BlockFont()));
        packages.Load(writer.Build(), "report.pc");
        auto* font = reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("report font"), kResourceFONT, 0));
        ASSERT_NE(font, nullptr);
        EngineOverlayCalls calls;
        OverlayCallsPort* previousCalls = SetOverlayCallsPort(&calls);
        {
            PanelScene scene;
            test_support::ScopedTimeDelta step{0.0f};
            scene.world.vertexArrays[1].Init(0, 1024);
            scene.world.currentVertexArray = &scene.world.vertexArrays[1];
            auto* fontHandle = new korvex::overlay::StringFontResource(0, test_support::PackedNameHash("report font"));
            fontHandle->data = font;
            fontHandle->flags |= kResBound;

            CQWorldNode* setNode = scene.Node(nullptr, "Screen");
            auto* set = new BehaviourOverlaySet(setNode);
            setNode->AddBehaviour(set);

            // The template: red text from x -28; the lines are its copies, so they are made from
            // it by class.
            auto* lineTemplate =
                scene.Overlay<BehaviourStringOverlay>(setNode, "LineTemplate", -28, 20, 48, 8, kPivotTopLeft, 2);
            lineTemplate->creationHash = HashName(BehaviourStringOverlay::kClassName);
            Colour(lineTemplate, 1, 0, 0);
            // The background: a 10 x 10 white panel, its top-left corner at the first line's,
            // (-28, 0).
            const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
            bdTexture* blank = test_support::MakeTexture2x2(white);
            ASSERT_NE(blank, nullptr);
            auto* background =
                scene.Overlay<BehaviourTextureOverlay>(setNode, "Background", -28, 0, 10, 10, kPivotTopLeft, 1);
            background->SetDisplayTexture(blank);
            background->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
            // The reporter itself, loaded with its record naming both.
            auto* reporter = scene.Overlay<CStateReporter>(setNode, "Reporter", 0, 0, 0, 0, kPivotTopLeft, 0);
            CQEntityClass* reporterRecord = scene.Record(reporter, "Framework_StateReporter");
            ASSERT_NE(reporterRecord, nullptr);
            PutNode(reporterRecord, 0xb33a264f, "LineTemplate");  // m_TemplateString
            PutNode(reporterRecord, 0x5493cb7f, "Background");    // m_Background
            reporter->Notify(&scene.world, 9);
            ASSERT_EQ(reporter->TemplateNode(), lineTemplate->node);
            ASSERT_EQ(reporter->Background(), background);

            // The player overlay's tag: blue, from (10, 12); its picture overlay at (20, -12)
            // (the profile has no picture: hidden).
            auto* tag = scene.Overlay<BehaviourStringOverlay>(setNode, "Tag", 10, 12, 40, 8, kPivotTopLeft, 3);
            Colour(tag, 0, 0, 1);
            tag->font = fontHandle;
            fontHandle->AddRef();
            scene.Overlay<BehaviourTextureOverlay>(setNode, "Picture", 20, -12, 8, 8, kPivotTopLeft, 3);
            auto* player = scene.Overlay<CPlayerOverlay>(setNode, "Player", 0, 0, 0, 0, kPivotTopLeft, 0);
            CQEntityClass* playerRecord = scene.Record(player, "Framework_PlayerOverlay");
            ASSERT_NE(playerRecord, nullptr);
            PutNode(playerRecord, korvex::framework::overlays::kPlayerPictureKey, "Picture");
            PutNode(playerRecord, korvex::framework::overlays::kPlayerTagKey, "Tag");
            const int32_t noPlayer = -1;
            std::memcpy(FindFrameworkField(playerRecord, korvex::framework::overlays::kPlayerIndexKey), &noPlayer,
                        sizeof noPlayer);
            player->Notify(&scene.world, 9);
            ASSERT_EQ(player->tagOverlay, tag);
            UserProfile profile;
            std::memcpy(profile.name, u"AA", sizeof u"AA");
            korvex::framework::user::CUserLocal user;
            user.profile = &profile;
            player->SetProfile(&user, false);

            // Three lines; the copies are brought to the world's stage, joining the set, and
            // take the template's font as a loaded world would bind it.
            scene.world.loadStage = 1;
            for (const char* text : {"A", "AA", "AAA"})
                ASSERT_NE(reporter->AddLine(1, 11, "%s", text), 0);
            ASSERT_EQ(reporter->LineNodes().Count(), 3u);
            for (uint32_t i = 0; i < 3; ++i) {
                BehaviourOverlay* copy = korvex::overlay::OverlayOf(reporter->LineNodes()[i]);
                BehaviourStringOverlay* line = copy != nullptr && copy->IsA(BehaviourStringOverlay::GetTypeId())
                                                   ? static_cast<BehaviourStringOverlay*>(copy)
                                                   : nullptr;
                ASSERT_NE(line, nullptr) << "line " << i;
                EXPECT_EQ(line->set, set) << "line " << i;
                scene.Track(line->node);
                line->font = fontHandle;
                fontHandle->AddRef();
            }
            lineTemplate->font = fontHandle;  // the handle's first reference

            set->Notify(&scene.world, 0);
            set->Notify(&scene.world, 2);
            set->OnSectorRefresh();
            reporter->OnSectorUpdate();
            EXPECT_FALSE(reporter->IsDirty());
            set->OnSectorRefresh();

            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            PushCurrentWorld(&scene.world);
            scene.world.DrawOverlaySets();
            PopCurrentWorld();
            bdEndFrame();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_FALSE(p.pixels.empty());

            // Line tops at y 0, -4.4 and -8.8, each 4 high from x -28; the widest ("AAA", 12) with
            // 2 x 4 of margin makes the panel 20 wide (x -28..-8) and 3 x 4.4 high (y 0..-13.2).
            struct Probe {
                const char* what;
                float x, y;
                uint32_t expected;
            };
            const Probe probes[] = {
                {"first line's glyph", -26, -2, kTextRed},
                {"after the first line: panel", -22, -2, kPanelWhite},
                {"second line's second glyph", -22, -6.4f, kTextRed},
                {"after the second line: panel", -18, -6.4f, kPanelWhite},
                {"third line's third glyph", -18, -10.8f, kTextRed},
                {"the panel's margin", -10, -10.8f, kPanelWhite},
                {"right of the panel", -6, -10.8f, kNothing},
                {"below the panel", -26, -15, kNothing},
                {"the tag's first glyph", 12, 10, kTagBlue},
                {"the tag's second glyph", 16, 10, kTagBlue},
                {"after the tag's name", 20, 10, kNothing},
                {"no picture", 24, -16, kNothing},
            };
            for (const Probe& probe : probes)
                EXPECT_TRUE(PixelNear(PanelPixel(p, probe.x, probe.y), probe.expected))
                    << probe.what << ": " << std::hex << PanelPixel(p, probe.x, probe.y);

            player->SetProfile(nullptr, false);
            background->SetDisplayTexture(nullptr);
            test_support::ReleaseTexture(blank);
            scene.world.vertexArrays[1].Release();
            scene.world.currentVertexArray = nullptr;
        }
        SetOverlayCallsPort(previousCalls);
    });
}

} // namespace
