// Times the cursor's per-frame work in the menus: hit tests of a cursor against 200 screen
// regions and 20 regions in the 3-D scene (first hit in list order, as a region set searches),
// and the user cursor's update with its two smoothing filters. The 2-D region test is held
// against a plain inclusive rectangle test over the same rectangles and points, and may take at
// most twice as long. The best of several rounds counts; the machine may be loaded by other
// work.

#include "benchmarks/engine/best_time.h"
#include "benchmarks/framework/moving_cursor.h"

#include "engine/overlays/overlay_calls_stand_in.h"
#include "engine/world/behaviour.h"
#include "engine/world/node_queries.h"
#include "engine/world/world_node.h"
#include "framework/base/alloc_table.h"
#include "framework/input/cursor_regions.h"
#include "framework/input/cursors.h"
#include "platform/app/display_flags.h"
#include "platform/app/window_settings.h"
#include "platform/input/input_map.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/test_world.h"

#include <cstdio>
#include <map>
#include <vector>

namespace {

using korvex::framework::cursor::CCursorUser;

constexpr int kRounds = 9;
constexpr int kQueries = 2000;
constexpr int kFlatRegions = 200;
constexpr int kSceneRegions = 20;
constexpr int kPoints = 64;
constexpr int kFrames = 20000;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kPacedFrameSeconds = 1.0 / 60.0;
constexpr double kTargetRatio = 2.0;

// The overlays' placements answered from a table.
class TableOverlays : public OverlayCallsPort {
public:
    bool GetPlacement(CQBehaviour* overlay, OverlayPlacement* out) override
    {
        auto found = placements.find(overlay);
        if (found == placements.end())
            return false;
        *out = found->second;
        return true;
    }
    std::map<CQBehaviour*, OverlayPlacement> placements;
};

// A 20 x 10 grid of 48 x 40 pixel regions with gaps, over the display.
CursorRegion FlatRegion(int i)
{
    const float centre[2] = {-600.0f + 60.0f * float(i % 20), -300.0f + 64.0f * float(i / 20)};
    return CursorRegion(centre, 40.0f, 48.0f);
}

// Framework points spread over the display by a fixed walk.
void Point(int i, float out[2])
{
    const uint32_t h = uint32_t(i) * 2654435761u;
    out[0] = float(int(h % 2001u) - 1000) / 1000.0f;
    out[1] = float(int((h >> 11) % 2001u) - 1000) / 1000.0f;
}

struct RegionFigures {
    double regionSeconds, plainSeconds, sceneSeconds;
    uint32_t regionHits, plainHits, sceneHits;
};

// Region sets over world nodes whose overlays the table places; answers the seconds per query.
RegionFigures TimeRegions(CCursorUser* cursorOut)
{
    TableOverlays overlays;
    OverlayCallsPort* previous = SetOverlayCallsPort(&overlays);
    std::vector<CQWorldNode*> nodes;
    test_support::BehaviourFixture fixture(256);
    test_support::TestWorld world;
    CQSector* sector = world.MakeSector("World", 7);
    CursorRegionSet flat(kFrameworkAllocUsers);
    CursorRegionSet scene(kFrameworkAllocUsers);
    for (int i = 0; i < kFlatRegions + kSceneRegions; ++i) {
        CQWorldNode* node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled;
        sector->AddNode(node, nullptr);
        auto* overlay = new test_support::LoggingBehaviour(node, kBehaviourKindOverlay, "region");
        node->AddBehaviour(overlay);
        nodes.push_back(node);
        OverlayPlacement p;
        p.contextWidth = kWidth;
        p.contextHeight = kHeight;
        p.pivotX = p.pivotY = 0.5f;
        if (i < kFlatRegions) {
            const CursorRegion r = FlatRegion(i);
            p.x = r.centreX;
            p.y = r.centreY;
            p.width = r.width;
            p.height = r.height;
        } else {
            p.in3D = 1;
            p.width = p.height = 40.0f;
            p.world.m[3][0] = float(i % 5) * 50.0f;
            p.world.m[3][2] = 400.0f + float(i) * 10.0f;
        }
        overlays.placements[overlay] = p;
        (i < kFlatRegions ? flat : scene).AddNode(node, kCursorRegionSelection);
    }
    flat.Update();
    scene.Update();

    CCursorUser& cursor = *cursorOut;
    std::vector<float> points(2 * kPoints);
    for (int i = 0; i < kPoints; ++i)
        Point(i, &points[size_t(2 * i)]);

    int query = 0;
    uint32_t regionHits = 0;
    const double regionSeconds = BestSecondsPerRun(kRounds, kQueries, [&] {
        const float* p = &points[size_t(2 * (query++ % kPoints))];
        cursor.position[0] = p[0];
        cursor.position[1] = p[1];
        regionHits += flat.FindHit(kCursorRegionSelection, &cursor, 0).overlay != nullptr;
    });

    // The same rectangles and points, the point in pixels, tested inclusively in place.
    auto plainTest = [](CQBehaviour*, const CursorRegion& r, const float* p, int) {
        const float hw = r.width * 0.5f, hh = r.height * 0.5f;
        return p[0] >= r.centreX - hw && p[0] <= r.centreX + hw && p[1] >= r.centreY - hh && p[1] <= r.centreY + hh;
    };
    query = 0;
    uint32_t plainHits = 0;
    const double plainSeconds = BestSecondsPerRun(kRounds, kQueries, [&] {
        const float* p = &points[size_t(2 * (query++ % kPoints))];
        const float pixel[2] = {p[0] * kWidth * 0.5f, p[1] * kHeight * 0.5f};
        plainHits += FindCursorRegionUnder(plainTest, flat.Selection(), pixel, 0).overlay != nullptr;
    });

    query = 0;
    uint32_t sceneHits = 0;
    const double sceneSeconds = BestSecondsPerRun(kRounds, kQueries / 10, [&] {
        const float* p = &points[size_t(2 * (query++ % kPoints))];
        cursor.position[0] = p[0];
        cursor.position[1] = p[1];
        sceneHits += scene.FindHit(kCursorRegionSelection, &cursor, 0).overlay != nullptr;
    });
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        (*it)->Release();
    SetOverlayCallsPort(previous);
    return RegionFigures{regionSeconds, plainSeconds, sceneSeconds, regionHits, plainHits, sceneHits};
}


} // namespace

int main()
{
    test_support::EnsureMemorySystem();
    bdSetDisplayMode(kWidth, kHeight, 32, 24);
    CCursorUser cursor;
    const RegionFigures regions = TimeRegions(&cursor);

    // The user cursor in a window, moved by the mouse every frame, with two double-exponential
    // filters and the bounds clamp.
    double updateSeconds = 0.0;
    {
        bench::MovingCursor moving(&cursor, kWidth, kHeight);
        updateSeconds = BestSecondsPerRun(kRounds, kFrames, [&] { moving.Frame(); });
    }

    const double regionSeconds = regions.regionSeconds, plainSeconds = regions.plainSeconds;
    const double ratio = regionSeconds / plainSeconds;
    std::printf("2-D: %d regions, first hit per query: region test %.1f ns per query (%.2f ns per region), "
                "plain inclusive rectangle %.1f ns per query; ratio %.2f, target at most %.1f: %s "
                "(hits %u and %u)\n",
                kFlatRegions, regionSeconds * 1e9, regionSeconds * 1e9 / kFlatRegions, plainSeconds * 1e9, ratio,
                kTargetRatio, ratio <= kTargetRatio ? "met" : "NOT met", regions.regionHits, regions.plainHits);
    std::printf("3-D: %d regions by pick ray: %.1f ns per query (hits %u)\n", kSceneRegions,
                regions.sceneSeconds * 1e9, regions.sceneHits);
    std::printf("cursor update with filters: %.1f ns per frame = %.5f%% of the paced engine frame\n",
                updateSeconds * 1e9, 100.0 * updateSeconds / kPacedFrameSeconds);
    return 0;
}
