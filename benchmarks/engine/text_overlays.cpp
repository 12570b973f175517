// String overlays a frame: 40 string overlays of 30 glyphs in one set (10 wrapping, 5 with a
// wave and a colour effect from their table entry), refreshed by their set and drawn through
// the device calls' recorder (recorded, not sent: the time is our code's alone). Prints the
// frame's time and its share of the 2 ms budget, and three figures against their targets:
//   layouts run in frames that change no text (target: none);
//   building and writing the glyph quads against writing the same vertices in a plain loop
//   (target: at most 2x);
//   blocks allocated by a frame (target: none).
// A dozen texture boxes (nine cells each, untextured) and a dozen pie charts (fans of one to four
// triangles, each with its PieChartOverlay designer record) share the set, and so do ten circular
// and ten scrolling strings of 30 units from their designer records; their quads built with the
// bend or scroll are measured against the same texts' quads without it (target: at most 1.5x).
//
//   tools/wine-run build/bin/bench_text_overlays.exe
//   tools/wine-profile --window build/bin/bench_text_overlays.exe moving   (the bent and scrolled
//   strings' quads alone)

#include "best_time.h"
#include "overlay_display.h"
#include "profile_window.h"

#include "display/device/display.h"
#include "display/device/frame.h"
#include "display/resources/buffers.h"
#include "display/text/font.h"
#include "engine/core/current_world.h"
#include "engine/core/frame_loop.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/engine_type_module.h"
#include "engine/designer/entity_class.h"
#include "engine/overlays/moving_string_overlays.h"
#include "engine/overlays/overlay_set.h"
#include "engine/overlays/pie_chart_overlay.h"
#include "engine/overlays/string_overlay.h"
#include "engine/overlays/texture_box_overlay.h"
#include "engine/resources/small_resources.h"
#include "engine/registry/value_layout.h"
#include "engine/resources/string_table_data.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "maths/animated_float.h"
#include "maths/transform.h"
#include "platform/app/display_flags.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/memory.h"
#include "support/display_packages.h"
#include "support/display_session.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/state_cache_calls.h"
#include "support/test_world.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using korvex::overlay::BehaviourCircularStringOverlay;
using korvex::overlay::BehaviourOverlaySet;
using korvex::overlay::BehaviourScrollingStringOverlay;
using korvex::overlay::BehaviourStringOverlay;
using korvex::overlay::StringGlyphQuad;

constexpr double kFrameBudgetMs = 2.0;
constexpr int kRounds = 7;
constexpr int kFrames = 100;
constexpr int kStrings = 40;
constexpr int kWrapping = 10;
constexpr int kWithEffects = 5;
constexpr int kGlyphs = 30;
constexpr int kBoxes = 12;
constexpr int kPies = 12;
constexpr uint32_t kPieMinAngle = 0x12827f55;  // m_minangle
constexpr uint32_t kPieMaxAngle = 0x8d0ae194;  // m_maxangle
constexpr float kFrameStep = 1.0f / 60.0f;
constexpr double kQuadTarget = 2.0;
constexpr int kMovingStrings = 10;
constexpr double kMovingTarget = 1.5;
constexpr uint32_t kCircleTurnSpeed = 0x0c24fb7f;
constexpr uint32_t kCircleArc = 0xb4831939;    // m_angle
constexpr uint32_t kScrollXSpeed = 0xa9e22815;  // m_xspeed
constexpr uint32_t kScrollYSpeed = 0xb2ca256d;  // m_yspeed
constexpr uint32_t kScrollFade = 0x6f349485;    // m_fadedistance

// Counts its layouts.
class CountedStringOverlay : public BehaviourStringOverlay {
public:
    using BehaviourStringOverlay::BehaviourStringOverlay;
    void LayoutText() override
    {
        ++layouts;
        BehaviourStringOverlay::LayoutText();
    }
    long layouts = 0;
};

test_support::StoredFont BenchFont()
{
    test_support::StoredFont f;
    f.type = kFontTypeSearched;
    f.lineHeight = 8.0f;
    uint16_t x = 0;
    f.searched.push_back({32, x, 0, 4, 8});
    x = uint16_t(x + 4);
    for (uint16_t c = 'a'; c <= 'z'; ++c, x = uint16_t(x + 6))
        f.searched.push_back({c, x, 0, 6, 8});
    f.texture.width = 256;
    f.texture.height = 8;
    f.texture.pixels.assign(256 * 8 * 4, 0xFF);
    return f;
}

// 30 units: words of four letters and a space.
std::u16string Words(int seed)
{
    std::u16string text;
    for (int i = 0; i < kGlyphs; ++i)
        text.push_back(i % 5 == 4 ? u' ' : char16_t(u'a' + (seed + i) % 26));
    return text;
}

struct Scene {
    test_support::BehaviourFixture fixture{256};
    test_support::TestWorld world{"BenchText"};
    CQSector* sector = world.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes;
    BehaviourOverlaySet* set = nullptr;
    std::vector<CountedStringOverlay*> strings;
    int pies = 0;
    // The circular and scrolling strings in the set, and plain twins of their texts outside it.
    std::vector<BehaviourStringOverlay*> moving;
    std::vector<BehaviourStringOverlay*> twins;

    CQWorldNode* Node(CQWorldNode* parent)
    {
        CQWorldNode* node = test_support::AddPlacedNode(sector, parent);
        nodes.push_back(node);
        return node;
    }
    ~Scene()
    {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->Release();
        world.vertexArrays[1].Release();
        world.currentVertexArray = nullptr;
    }
};

void Build(Scene& scene, bdFont* font, StringTableResource* table)
{
    scene.world.vertexArrays[1].Init(0, 32768);
    scene.world.currentVertexArray = &scene.world.vertexArrays[1];
    CQWorldNode* setNode = scene.Node(nullptr);
    scene.set = new BehaviourOverlaySet(setNode);
    setNode->AddBehaviour(scene.set);
    for (int i = 0; i < kStrings; ++i) {
        auto* s = new CountedStringOverlay(scene.Node(setNode));
        s->node->AddBehaviour(s);
        s->SetDisplayFlags(0xffffffffu, 0);
        s->SetSize(i < kWrapping ? 60.0f : 200.0f, 20.0f);
        s->SetPivot(4, nullptr);
        SetAnimatedFloat(&s->channels.channel[kOverlayPositionX], float((i * 37) % 600 - 300), 0);
        SetAnimatedFloat(&s->channels.channel[kOverlayPositionY], float((i * 23) % 400 - 200), 0);
        s->Notify(&scene.world, 9);
        auto* handle = new korvex::overlay::StringFontResource(0, 1);
        handle->data = font;
        handle->flags |= kResBound;
        s->font = handle;
        s->stringFlags |= korvex::overlay::kStringShadow | korvex::overlay::kStringOutline;
        if (i < kWrapping)
            s->stringFlags |= korvex::overlay::kStringWrap;
        if (i >= kWrapping && i < kWrapping + kWithEffects) {
            s->SetStringTable(table, 1, 0);
        } else {
            const std::u16string text = Words(i);
            s->SetText(text.c_str());
        }
        scene.strings.push_back(s);
    }
    for (int i = 0; i < kBoxes; ++i) {
        auto* box = new korvex::overlay::BehaviourTextureBoxOverlay(scene.Node(setNode));
        box->node->AddBehaviour(box);
        box->SetDisplayFlags(0xffffffffu, 0);
        box->SetSize(120.0f + float(i * 5), 40.0f);
        box->SetPivot(4, nullptr);
        SetAnimatedFloat(&box->channels.channel[kOverlayPositionX], float((i * 53) % 500 - 250), 0);
        SetAnimatedFloat(&box->channels.channel[kOverlayPositionY], float((i * 31) % 300 - 150), 0);
        box->Notify(&scene.world, 9);
    }
    // Pies from a quarter-turn sliver to nearly whole, so that they cover one to four quadrants.
    const TypeDescriptor* pieClass =
        FindTypeDescriptor(HashName(korvex::overlay::BehaviourPieChartOverlay::kDataClassName), nullptr);
    const uint32_t pieHash = HashName(korvex::overlay::BehaviourPieChartOverlay::kDataClassName);
    const int32_t minAt = EngineCatalogueFieldOffset(pieHash, kPieMinAngle, kNativePointerWidth);
    const int32_t maxAt = EngineCatalogueFieldOffset(pieHash, kPieMaxAngle, kNativePointerWidth);
    for (int i = 0; i < kPies && pieClass != nullptr && minAt >= 0 && maxAt >= 0; ++i) {
        auto* pie = new korvex::overlay::BehaviourPieChartOverlay(scene.Node(setNode));
        pie->node->AddBehaviour(pie);
        pie->SetDisplayFlags(0xffffffffu, 0);
        pie->SetSize(40.0f + float(i * 3), 40.0f + float(i * 3));
        pie->SetPivot(4, nullptr);
        SetAnimatedFloat(&pie->channels.channel[kOverlayPositionX], float((i * 71) % 560 - 280), 0);
        SetAnimatedFloat(&pie->channels.channel[kOverlayPositionY], float((i * 43) % 360 - 180), 0);
        CQEntityClass* data = CreateEntityClassInstance(pieClass, nullptr, 1, nullptr);
        if (data == nullptr)
            break;
        const float start = float(i * 10);
        const float end = start + 30.0f + float(i * 27);
        std::memcpy(data->Attributes() + minAt, &start, sizeof start);
        std::memcpy(data->Attributes() + maxAt, &end, sizeof end);
        // The overlay keeps its own reference.
        pie->SetEntityInstance(data);
        data->Release();
        pie->Notify(&scene.world, 9);
        ++scene.pies;
    }
    // Ten circular strings (half a turn a minute over 270 degrees) and ten scrolling ones (60
    // units a minute across and up, a band of 8), each beside a plain twin of its text.
    const uint32_t circleHash = HashName(BehaviourCircularStringOverlay::kDataClassName);
    const uint32_t scrollHash = HashName(BehaviourScrollingStringOverlay::kDataClassName);
    const TypeDescriptor* circleClass = FindTypeDescriptor(circleHash, nullptr);
    const TypeDescriptor* scrollClass = FindTypeDescriptor(scrollHash, nullptr);
    auto put = [](CQEntityClass* data, uint32_t classHash, uint32_t key, float value) {
        const int32_t at = EngineCatalogueFieldOffset(classHash, key, kNativePointerWidth);
        if (at >= 0)
            std::memcpy(data->Attributes() + at, &value, sizeof value);
    };
    for (int i = 0; i < 2 * kMovingStrings && circleClass != nullptr && scrollClass != nullptr; ++i) {
        const bool circle = i < kMovingStrings;
        CQWorldNode* node = scene.Node(setNode);
        BehaviourStringOverlay* s = circle ? static_cast<BehaviourStringOverlay*>(new BehaviourCircularStringOverlay(node))
                                           : new BehaviourScrollingStringOverlay(node);
        CQWorldNode* twinNode = scene.Node(nullptr);
        auto* twin = new BehaviourStringOverlay(twinNode);
        CQEntityClass* data = CreateEntityClassInstance(circle ? circleClass : scrollClass, nullptr, 1, nullptr);
        if (data == nullptr)
            break;
        if (circle) {
            put(data, circleHash, kCircleTurnSpeed, 0.5f);
            put(data, circleHash, kCircleArc, 270.0f);
            s->SetEntityInstance(data);
        } else {
            put(data, scrollHash, kScrollXSpeed, 60.0f);
            put(data, scrollHash, kScrollYSpeed, 60.0f);
            put(data, scrollHash, kScrollFade, 8.0f);
            node->ReplaceEntityInstance(data);
        }
        data->Release();
        for (BehaviourStringOverlay* o : {s, twin}) {
            o->node->AddBehaviour(o);
            o->SetDisplayFlags(0xffffffffu, 0);
            o->SetSize(160.0f, 40.0f);
            o->SetPivot(4, nullptr);
            SetAnimatedFloat(&o->channels.channel[kOverlayPositionX], float((i * 41) % 520 - 260), 0);
            SetAnimatedFloat(&o->channels.channel[kOverlayPositionY], float((i * 29) % 340 - 170), 0);
            o->Notify(&scene.world, 9);
            auto* handle = new korvex::overlay::StringFontResource(0, 1);
            handle->data = font;
            handle->flags |= kResBound;
            o->font = handle;
            const std::u16string text = Words(i + 7);
            o->SetText(text.c_str());
        }
        twin->RefreshText();
        twin->LayoutText();
        scene.moving.push_back(s);
        scene.twins.push_back(twin);
    }
    scene.set->Notify(&scene.world, 0);
    scene.set->Notify(&scene.world, 2);
}

} // namespace

int main(int argc, char** argv)
{
    const bool movingOnly = argc > 1 && std::strcmp(argv[1], "moving") == 0;
    return RunOnOverlayDisplay("bench_text_overlays", 1024, kFrameStep, [movingOnly] {
        // The pies' designer records are the engine catalogue's.
        RegisterEngineTypeModule(EngineTypeDescriptors(), EngineFieldDescriptors());
        test_support::DisplayPackages packages;
        test_support::PackageWriter writer;
        writer.Add("bench font", "FONT", test_support::FontRecord(BenchFont()));
        packages.Load(writer.Build(), "benchfont.pc");
        auto* font =
            reinterpret_cast<bdFont*>(bkFindResource(test_support::PackedNameHash("bench font"), kResourceFONT, 0));
        if (font == nullptr) {
            std::printf("bench_text_overlays: the font did not load\n");
            return 1;
        }
        font->outlineSize = 1.0f;
        font->outlineIndexOffset = 0;
        // 30 units with a wave and a colour effect around 25 of them.
        test_support::StoredStringEntry entry;
        entry.id = 1;
        entry.text = u"\uE000\uE001" + Words(3).substr(0, 26) + u"\uE002\uE002";
        entry.label = "effects";
        entry.escapes = {test_support::EffectEscape(1, {1, 20, 20, 3, 1, 20, 20}),
                         test_support::EffectEscape(3, {127, 100, 80, 127}), test_support::EffectEscape(4)};
        test_support::Bytes tableBytes = test_support::StringTableRecord({entry});
        bkResource* tableData =
            FixupStringTableResource(nullptr, "", 1, nullptr, tableBytes.data(), uint32_t(tableBytes.size()));
        auto* table = new StringTableResource(0, 1);
        table->table = reinterpret_cast<StringTableData*>(tableData);
        table->flags |= kResBound;
        {
            Scene scene;
            Build(scene, font, table);
            // A running time that leaves the moving strings part way round and across.
            scene.world.modeTime = 12.5f;
            PushCurrentWorld(&scene.world);
            test_support::DeviceCallRecorder recorder;
            recorder.forward = false;
            bdBeginFrame();
            // The first frame lays every text out.
            scene.set->OnSectorRefresh();
            scene.set->Render2D();
            recorder.Clear();
            // What the pies add to a frame's vertices, counted once outside the timing.
            int pieTriangles = 0;
            {
                OverlayVertex fan[korvex::overlay::kPieChartVertexSpace];
                for (int i = 0; i < scene.pies; ++i) {
                    const float start = float(i * 10);
                    pieTriangles += korvex::overlay::BuildPieTriangles(start, start + 30.0f + float(i * 27), 40.0f,
                                                                       40.0f, 0.0f, 0.0f, 0xFFFFFFFFu, fan);
                }
            }
            if (movingOnly) {
                constexpr int kProfiledFrames = 100000;
                ProfileWindow window;
                for (int frame = 0; frame < kProfiledFrames; ++frame)
                    for (BehaviourStringOverlay* s : scene.moving)
                        (void)s->BuildGlyphQuads();
            }
            long layoutsBefore = 0;
            for (const CountedStringOverlay* s : scene.strings)
                layoutsBefore += s->layouts;

            test_support::ScopedHeap heap(1 << 20, true);
            uint32_t blocksBefore = 0, blocksAfter = 0;
            double frame = 1e30, quads = 1e30, plain = 1e30, built = 1e30, moved = 1e30, straight = 1e30;
            std::vector<OverlayVertex> out(size_t(kGlyphs) * 8);
            for (int round = 0; round < kRounds; ++round) {
                {
                    test_support::RedirectDefaultHeap redirect(heap.get());
                    blocksBefore = heap->blocksUsed;
                    frame = std::min(frame, BestSecondsPerRun(1, kFrames, [&] {
                                         scene.set->OnSectorRefresh();
                                         scene.set->Render2D();
                                         scene.world.vertexArrays[1].Reset();
                                         recorder.Clear();
                                     }));
                    blocksAfter = heap->blocksUsed;
                }
                quads = std::min(quads, BestSecondsPerRun(1, kFrames, [&] {
                                     for (CountedStringOverlay* s : scene.strings)
                                         s->DrawGlyphs(s->BuildGlyphQuads());
                                     scene.world.vertexArrays[1].Reset();
                                     recorder.Clear();
                                 }));
                moved = std::min(moved, BestSecondsPerRun(1, kFrames, [&] {
                                     for (BehaviourStringOverlay* s : scene.moving)
                                         (void)s->BuildGlyphQuads();
                                 }));
                straight = std::min(straight, BestSecondsPerRun(1, kFrames, [&] {
                                        for (BehaviourStringOverlay* s : scene.twins)
                                            (void)s->BuildGlyphQuads();
                                    }));
                built = std::min(built, BestSecondsPerRun(1, kFrames, [&] {
                                     for (CountedStringOverlay* s : scene.strings)
                                         (void)s->BuildGlyphQuads();
                                 }));
                plain = std::min(plain, BestSecondsPerRun(1, kFrames, [&] {
                                     for (CountedStringOverlay* s : scene.strings) {
                                         const korvex::overlay::StringGlyph* g = s->Glyphs();
                                         const int n = s->GlyphCount();
                                         for (int pass = 0; pass < 3; ++pass) {
                                             uint32_t free = 0;
                                             auto* v = static_cast<OverlayVertex*>(
                                                 scene.world.GetCurrentVertexSpace(&free, uint32_t(n) * 8));
                                             if (v == nullptr)
                                                 break;
                                             int w = 0;
                                             // The shadow pass writes each glyph's outline shape too.
                                             for (int i = 0; i < n * (pass == 0 ? 2 : 1); ++i) {
                                                 const korvex::overlay::StringGlyph& at = g[i % n];
                                                 const float x = s->originX + at.x, y = s->originY - at.y;
                                                 const float r = x + at.width, b = y - at.height;
                                                 v[w++] = {x, y, 0, 0, 0, 0, 0xFFFFFFFFu, g[i % n].u0, g[i % n].v0};
                                                 v[w++] = {r, y, 0, 0, 0, 0, 0xFFFFFFFFu, g[i % n].u1, g[i % n].v0};
                                                 v[w++] = {x, b, 0, 0, 0, 0, 0xFFFFFFFFu, g[i % n].u0, g[i % n].v1};
                                                 v[w++] = {r, b, 0, 0, 0, 0, 0xFFFFFFFFu, g[i % n].u1, g[i % n].v1};
                                             }
                                             scene.world.AppendCurrentVertices(uint32_t(w), kPrimitiveQuadStrips);
                                         }
                                     }
                                     scene.world.vertexArrays[1].Reset();
                                     recorder.Clear();
                                 }));
            }
            bdEndFrame();
            PopCurrentWorld();
            long layoutsAfter = 0;
            for (const CountedStringOverlay* s : scene.strings)
                layoutsAfter += s->layouts;
            const long steadyLayouts = layoutsAfter - layoutsBefore;
            const double ratio = quads / plain;
            const double frameMs = frame * 1000.0;
            std::printf("string overlays: %d of %d units (%d wrapping, %d with effects), shadow, outline and main; "
                        "%d texture boxes; %d pie charts (%d triangles a frame)\n",
                        kStrings, kGlyphs, kWrapping, kWithEffects, kBoxes, scene.pies, pieTriangles);
            std::printf("layouts in %d frames that change no text: %ld (target 0) %s\n", kRounds * kFrames,
                        steadyLayouts, steadyLayouts == 0 ? "met" : "NOT met");
            std::printf("glyph quads built and written: %.1f us a frame; the same vertices in a plain loop %.1f us: "
                        "%.2fx (target <= %.1fx) %s\n",
                        quads * 1e6, plain * 1e6, ratio, kQuadTarget, ratio <= kQuadTarget ? "met" : "NOT met");
            std::printf("of which building the quads with their effects: %.1f us; the rest is the vertices and the "
                        "display's draws (one device call a run of quads)\n",
                        built * 1e6);
            const double movedRatio = moved / straight;
            std::printf("%zu circular and scrolling strings' quads built with the bend or scroll: %.1f us; their "
                        "texts' quads without it %.1f us: %.2fx (target <= %.1fx) %s\n",
                        scene.moving.size(), moved * 1e6, straight * 1e6, movedRatio, kMovingTarget,
                        movedRatio <= kMovingTarget ? "met" : "NOT met");
            std::printf("blocks allocated by the frames: %d (target 0) %s\n", int(blocksAfter) - int(blocksBefore),
                        blocksAfter == blocksBefore ? "met" : "NOT met");
            std::printf("frame: %.3f ms, %.1f%% of the %.0f ms budget\n", frameMs, 100.0 * frameMs / kFrameBudgetMs,
                        kFrameBudgetMs);
        }
        table->Release();
        bkFreeResource(tableData);
        ClearTypeModules();
        return 0;
    });
}
