// An overlay set drawn by its world mode on Wine's Direct3D 9, read back: textured quads of
// one texel colour each, placed by the set scale (a 64 x 48 world on a 128 x 96 display, so
// two pixels a unit), their pivots and an anchor, one inheriting its parent's colour and
// place, one clipped to its ancestor's rectangle and the next drawn over the full rectangle
// again; the clear colour everywhere else.

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/draw/draw_2d.h"
#include "display/resources/texture.h"
#include "display/startup/resource_handlers.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/texture_overlay.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "support/display_session.h"
#include "support/frame_step.h"
#include "support/interpolator_pool.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"
#include "support/texture_release.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using korvex::overlay::BehaviourOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourTextureOverlay;
using test_support::CentredColumn;
using test_support::CentredRow;
using test_support::PixelNear;

constexpr int kWide = 128;
constexpr int kHigh = 96;
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kYellow = 0xFFFF00,
                   kCyan = 0x00FFFF, kBlack = 0x000000;

// Nodes under one set; every node and texture goes with the scene.
class OverlayScene {
public:
    OverlayScene()
    {
        world_->headerFloats[0] = 64.0f;
        world_->headerFloats[1] = 48.0f;
        sector_->sectorFlags |= kSectorActive;
        CQWorldNode* node = Node(nullptr);
        set = new BehaviourOverlaySet(node);
        node->AddBehaviour(set);
    }
    ~OverlayScene()
    {
        for (auto it = nodes_.rbegin(); it != nodes_.rend(); ++it)
            (*it)->Release();
        for (bdTexture* t : textures_)
            test_support::ReleaseTexture(t);
    }
    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector_, parent);
        nodes_.push_back(node);
        return node;
    }
    // An overlay of the class under `parent`'s node (the set's without one).
    template <class T>
    T* Add(BehaviourOverlay* parent, float x, float y, float w, float h, int pivot, int8_t priority)
    {
        return AddUnder<T>(parent != nullptr ? parent->node : set->node, x, y, w, h, pivot, priority);
    }
    template <class T>
    T* AddUnder(CQWorldNode* parentNode, float x, float y, float w, float h, int pivot, int8_t priority)
    {
        T* o = new T(Node(parentNode));
        o->node->AddBehaviour(o);
        o->SetDisplayFlags(0xffffffffu, 0);
        o->SetSize(w, h);
        o->SetPivot(pivot, nullptr);
        o->renderPriority = priority;
        SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], x, 0);
        SetAnimatedFloat(&o->channels.channel[kOverlayPositionY], y, 0);
        o->Notify(world_.get(), 9);
        return o;
    }
    BehaviourTextureOverlay* Quad(BehaviourOverlay* parent, float x, float y, float w, float h, int pivot,
                                  int8_t priority, uint32_t rgb)
    {
        return QuadUnder(parent != nullptr ? parent->node : set->node, x, y, w, h, pivot, priority, rgb);
    }
    BehaviourTextureOverlay* QuadUnder(CQWorldNode* parentNode, float x, float y, float w, float h, int pivot,
                                       int8_t priority, uint32_t rgb)
    {
        auto* q = AddUnder<BehaviourTextureOverlay>(parentNode, x, y, w, h, pivot, priority);
        const uint32_t texel = 0xFF000000u | rgb;
        const uint32_t texels[4] = {texel, texel, texel, texel};
        bdTexture* texture = test_support::MakeTexture2x2(texels);
        textures_.push_back(texture);
        q->SetDisplayTexture(texture);
        q->SetUVs(0.0f, 0.0f, 1.0f, 1.0f);
        return q;
    }

    // Another set of the same world, at the top level of the sector.
    BehaviourOverlaySet* AddSet()
    {
        CQWorldNode* node = Node(nullptr);
        auto* another = new BehaviourOverlaySet(node);
        node->AddBehaviour(another);
        return another;
    }
    // Each set takes its overlays and places them, as a loaded world's sets do.
    void Place(const std::vector<BehaviourOverlaySet*>& sets)
    {
        for (BehaviourOverlaySet* s : sets) {
            s->Notify(world_.get(), 0);
            s->Notify(world_.get(), 2);
            s->OnSectorRefresh();
        }
    }
    test_support::BackBufferPixels DrawFrame()
    {
        bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
        if (bdBeginFrame() != 1)
            return {};
        world_->DrawOverlaySets();
        bdEndFrame();
        return test_support::ReadBackBuffer();
    }
    // The sets in the order the world finds them.
    std::vector<CQBehaviour*> SetOrder()
    {
        std::vector<CQBehaviour*> order;
        world_->VisitDrawnOverlaySets([](CQBehaviour* s, void* user) {
            static_cast<std::vector<CQBehaviour*>*>(user)->push_back(s);
        }, &order);
        return order;
    }

    test_support::ScopedInterpolatorPool pool_{64};
    test_support::ScopedTimeDelta step_{0.0f};
    test_support::BehaviourFixture fixture_{64};
    std::unique_ptr<test_support::TestWorld> world_ = std::make_unique<test_support::TestWorld>("OverlayScene");
    CQSector* sector_ = world_->MakeSector("World", 7);
    BehaviourOverlaySet* set = nullptr;

private:
    std::vector<CQWorldNode*> nodes_;
    std::vector<bdTexture*> textures_;
};

// A pixel of the back buffer at a 2-D point (pixels about the centre, y up).
uint32_t PixelAt(const test_support::BackBufferPixels& p, float x, float y)
{
    return p.At(CentredColumn(x, kWide), CentredRow(y, kHigh)) & 0xFFFFFF;
}

TEST(OverlayDrawOnDevice, TheWorldModeDrawsItsSetsQuadsWhereScalePivotAndAnchorPutThem)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWide, kHigh, 32, 24, kDisplayFlagWindowed), 1);
        {
            OverlayScene scene;
            // Centred 8 x 6 units at (-20, 10): pixels x -48..-32, y 14..26.
            BehaviourTextureOverlay* plain = scene.Quad(nullptr, -20, 10, 8, 6, 4, 0, kRed);
            // Pivot kind 0 at the origin hangs 10 x 5 units below and right: x 0..20, y -10..0.
            scene.Quad(nullptr, 0, 0, 10, 5, 0, 1, kGreen);
            // Half the parent's colour, placed from it: (-20, 10) + (0, -8) -> pixels x -44..-36, y 2..6.
            BehaviourTextureOverlay* child = scene.Quad(plain, 0, -8, 4, 2, 4, 2, kWhite);
            child->SetDisplayFlags(0x38F, 0x38F);
            for (int i = 0; i < 3; ++i)
                SetAnimatedFloat(&child->channels.channel[kOverlayRed + i], 0.5f, 0);
            // A clipping rectangle of 10 x 10 units at (20, 10): pixels x 30..50, y 10..30; its
            // child twice as large is cut to it.
            BehaviourOverlay* clip = scene.Add<BehaviourOverlay>(nullptr, 20, 10, 10, 10, 4, 10);
            clip->clipMode = 1;
            BehaviourTextureOverlay* clipped = scene.Quad(clip, 0, 0, 20, 20, 4, 11, kYellow);
            clipped->SetDisplayFlags(0x780, 0x780);
            // Drawn next, below the clip: pixels x 30..50, y -34..-26.
            scene.Quad(nullptr, 20, -15, 10, 4, 4, 12, kCyan);
            // Anchored to the bottom-right corner, 5 units in: pixels x 42..54, y -38..-26.
            BehaviourTextureOverlay* anchored = scene.Quad(nullptr, -5, 5, 6, 6, 8, 3, kBlue);

            scene.set->Notify(scene.world_.get(), 0);
            scene.set->Notify(scene.world_.get(), 2);
            anchored->SetAnchor(8, nullptr, false);
            scene.set->OnSectorRefresh();

            bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
            ASSERT_EQ(bdBeginFrame(), 1);
            scene.world_->DrawOverlaySets();
            bdEndFrame();
            const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
            ASSERT_FALSE(p.pixels.empty());

            struct Probe {
                const char* what;
                float x, y;
                uint32_t expected;
            };
            const Probe probes[] = {
                {"centred quad", -40, 20, kRed},
                {"centred quad's left edge", -47, 20, kRed},
                {"left of the centred quad", -50, 20, kBlack},
                {"pivot 0 below and right", 10, -5, kGreen},
                {"pivot 0 not above", 10, 3, kBlack},
                {"inherited colour and place", -40, 4, 0x7E7E7E},
                {"clipped inside its ancestor", 40, 20, kYellow},
                {"clipped away outside it", 40, 35, kBlack},
                {"clipped away left of it", 25, 20, kBlack},
                {"full rectangle again", 40, -30, kCyan},
                {"anchored bottom right", 53, -37, kBlue},
                {"nothing elsewhere", 0, 40, kBlack},
            };
            for (const Probe& probe : probes)
                EXPECT_TRUE(PixelNear(PixelAt(p, probe.x, probe.y), probe.expected)) << probe.what;

            float x, y, w, h;
            bdGetViewport(&x, &y, &w, &h);
            EXPECT_EQ(w, float(kWide)) << "the draw leaves the full rectangle";
            EXPECT_EQ(h, float(kHigh));
        }
    });
}

// The draw layer of a set: its node's foreground layer.
void SetLayer(BehaviourOverlaySet* set, int8_t layer)
{
    NodeRenderItem* item = set->node->GetOrCreateRenderInfo();
    ASSERT_NE(item, nullptr);
    item->layers[2] = layer;
}

// Two sets of one world, each with one quad; the quads overlap at the centre. Whichever set the
// world finds first, the quad seen where they overlap is the one of the higher layer, then of
// the higher priority (both signed bytes); only at equal layers and priorities does the set
// found later lie over.
TEST(OverlayDrawOnDevice, OverlaysOfTwoSetsLieInTheirSetsLayersThenTheirPrioritiesOrder)
{
    struct Side {
        int8_t layer;
        int8_t priority;
    };
    const struct {
        const char* what;
        Side first, second;  // the set the world finds first, then the other
        bool firstOnTop;
    } cases[] = {
        {"one layer, the first set's quad of the higher priority", {64, 20}, {64, 10}, true},
        {"one layer, the second set's quad of the higher priority", {64, 10}, {64, 20}, false},
        {"the first set's higher layer over a higher priority", {70, 0}, {64, 100}, true},
        {"the second set's higher layer over a higher priority", {64, 100}, {70, 0}, false},
        {"a layer below zero under a layer above it", {5, 0}, {-10, 50}, true},
        {"a priority of 250 is -6, under 10", {64, 10}, {64, int8_t(250)}, true},
        {"equal layers and priorities: the set found later", {64, 30}, {64, 30}, false},
    };
    test_support::RunWithDisplay([&](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWide, kHigh, 32, 24, kDisplayFlagWindowed), 1);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            OverlayScene scene;
            BehaviourOverlaySet* other = scene.AddSet();
            const std::vector<CQBehaviour*> order = scene.SetOrder();
            ASSERT_EQ(order.size(), 2u);
            auto* first = static_cast<BehaviourOverlaySet*>(order[0]);
            auto* second = static_cast<BehaviourOverlaySet*>(order[1]);
            ASSERT_TRUE(first == scene.set || first == other);
            SetLayer(first, c.first.layer);
            SetLayer(second, c.second.layer);
            // 10 x 10 units each (20 x 20 pixels): the first's at (-4, 0), the second's at (4, 0);
            // they share the pixels x -2..2.
            scene.QuadUnder(first->node, -4, 0, 10, 10, 4, c.first.priority, kRed);
            scene.QuadUnder(second->node, 4, 0, 10, 10, 4, c.second.priority, kGreen);
            scene.Place({first, second});
            const test_support::BackBufferPixels p = scene.DrawFrame();
            ASSERT_FALSE(p.pixels.empty());
            EXPECT_TRUE(PixelNear(PixelAt(p, 0, 0), c.firstOnTop ? kRed : kGreen)) << "where they overlap";
            EXPECT_TRUE(PixelNear(PixelAt(p, -16, 0), kRed)) << "the first's own part";
            EXPECT_TRUE(PixelNear(PixelAt(p, 16, 0), kGreen)) << "the second's own part";
        }
    });
}

// A set's clipped overlay stays cut to its ancestor's rectangle when another set's overlay is
// drawn between the ancestor and it, and that overlay is drawn over the full rectangle.
TEST(OverlayDrawOnDevice, AnotherSetsOverlayDrawnBetweenAClipAndItsChildIsNotCut)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWide, kHigh, 32, 24, kDisplayFlagWindowed), 1);
        OverlayScene scene;
        BehaviourOverlaySet* other = scene.AddSet();
        // The clip: 10 x 10 units at the centre (pixels -10..10); its child, twice as large, is
        // cut to it and lies over the other set's wide bar.
        BehaviourOverlay* clip = scene.Add<BehaviourOverlay>(nullptr, 0, 0, 10, 10, 4, 10);
        clip->clipMode = 1;
        BehaviourTextureOverlay* clipped = scene.Quad(clip, 0, 0, 20, 20, 4, 30, kYellow);
        clipped->SetDisplayFlags(0x780, 0x780);
        // Between the two: a bar 40 x 4 units (pixels x -40..40, y -4..4).
        scene.QuadUnder(other->node, 0, 0, 40, 4, 4, 20, kCyan);
        scene.Place({scene.set, other});
        const test_support::BackBufferPixels p = scene.DrawFrame();
        ASSERT_FALSE(p.pixels.empty());
        EXPECT_TRUE(PixelNear(PixelAt(p, 0, 0), kYellow)) << "the child over the bar, inside the clip";
        EXPECT_TRUE(PixelNear(PixelAt(p, 0, 8), kYellow)) << "the child inside the clip";
        EXPECT_TRUE(PixelNear(PixelAt(p, 0, 15), kBlack)) << "the child cut above the clip";
        EXPECT_TRUE(PixelNear(PixelAt(p, 30, 0), kCyan)) << "the bar beyond the clip";
        EXPECT_TRUE(PixelNear(PixelAt(p, -30, 0), kCyan)) << "the bar beyond the clip's other side";
        float x, y, w, h;
        bdGetViewport(&x, &y, &w, &h);
        EXPECT_EQ(w, float(kWide)) << "the draw leaves the full rectangle";
        EXPECT_EQ(h, float(kHigh));
    });
}

// A clip rectangle below one unit, or wholly off the screen, leaves the drawing rectangle: a
// fill drawn after it covers the whole screen; a real one cuts the fill to its pixels.
TEST(OverlayDrawOnDevice, ClipRectanglesBelowOneUnitOrOffScreenChangeNothing)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWide, kHigh, 32, 24, kDisplayFlagWindowed), 1);
        {
            OverlayScene scene;
            const struct {
                const char* what;
                float x, y, w, h;
                bool cuts;
            } cases[] = {{"narrower than a unit", 0, 0, 0.5f, 10, false},
                         {"lower than a unit", 0, 0, 10, 0.9f, false},
                         {"right of the screen", 500, 0, 10, 10, false},
                         {"below the screen", 0, -300, 10, 10, false},
                         {"10 x 10 units at the centre: 20 x 20 pixels", 0, 0, 10, 10, true}};
            for (const auto& c : cases) {
                SCOPED_TRACE(c.what);
                BehaviourOverlay* o = scene.Add<BehaviourOverlay>(nullptr, c.x, c.y, c.w, c.h, 4, 0);
                scene.set->Notify(scene.world_.get(), 0);
                o->UpdateNodeTransform();
                bdSetViewportScaled(0, 0, kWide, kHigh);
                bdClear(0, 0, 0, 127, 1.0f, 0, kClearColour | kClearDepth);
                ASSERT_EQ(bdBeginFrame(), 1);
                o->ApplyClipRect();
                bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
                bdSetRenderState(kRsAlphaBlend, 0, 0);
                bdSetRenderState(kRsCullMode, 0, 0);
                bdFillScreen2D(1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.0f);
                bdEndFrame();
                const test_support::BackBufferPixels p = test_support::ReadBackBuffer();
                ASSERT_FALSE(p.pixels.empty());
                EXPECT_TRUE(PixelNear(PixelAt(p, 0, 0), kWhite));
                EXPECT_TRUE(PixelNear(PixelAt(p, 8, -8), kWhite));
                EXPECT_TRUE(PixelNear(PixelAt(p, 12, 0), c.cuts ? kBlack : kWhite));
                EXPECT_TRUE(PixelNear(PixelAt(p, -60, 40), c.cuts ? kBlack : kWhite));
            }
            bdSetViewportScaled(0, 0, kWide, kHigh);
        }
    });
}

// The overlays' stage-0 binding after something else bound the stage: once forgotten, the next
// overlay's texture is bound again even when it is the one bound last, or none (an overlay
// without a texture drew with whatever the stage held, a font's glyph sheet on the menus).
TEST(OverlayDrawOnDevice, AfterAForgetTheNextOverlaysTextureOrNoneIsBoundAgain)
{
    test_support::RunWithDisplay([](HWND) {
        test_support::DisplayResourceHandlers handlers;
        ASSERT_EQ(bdOpenDisplay(kWide, kHigh, 32, 24, kDisplayFlagWindowed), 1);
        const uint32_t redTexels[4] = {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u};
        const uint32_t glyphTexels[4] = {0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0u};
        bdTexture* overlayTexture = test_support::MakeTexture2x2(redTexels);
        bdTexture* glyphs = test_support::MakeTexture2x2(glyphTexels);
        ASSERT_NE(overlayTexture, nullptr);
        ASSERT_NE(glyphs, nullptr);
        const struct {
            const char* what;
            bdTexture* before;  // what the overlays bound last
            bdTexture* next;    // what the next overlay binds
        } cases[] = {{"none after a texture", overlayTexture, nullptr},
                     {"the same texture again", overlayTexture, overlayTexture},
                     {"none after none", nullptr, nullptr}};
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            korvex::overlay::BindOverlayStageTexture(c.before);
            // A draw outside the overlays' binding (a material's pass, a font's sheet).
            bdSetTexture(0, glyphs);
            korvex::overlay::ForgetOverlayStageTexture();
            korvex::overlay::BindOverlayStageTexture(c.next);
            EXPECT_EQ(bdGetStageTexture(0), c.next);
        }
        korvex::overlay::ForgetOverlayStageTexture();
        bdSetTexture(0, nullptr);
        test_support::ReleaseTexture(overlayTexture);
        test_support::ReleaseTexture(glyphs);
    });
}

} // namespace
