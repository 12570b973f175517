// The shadow-map system without a device: streams and their names and buffer sizes, the view
// camera's matrices, a light's volume, and a frame of test projectors that claim slots by a
// table: which stream records which light into which rectangle, what the casters' query is
// given and which records are drawn, and what happens when the streams run out.

#include "engine/render/shadow_map_system.h"
#include "engine/render/draw_list_builder.h"
#include "engine/render/render_steps.h"
#include "engine/render/render_world_options.h"
#include "maths/matrix.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

// A projector that claims, for each of its lights, the level its table gives in a fixed entry.
class TableProjector final : public ShadowProjector {
public:
    TableProjector(int32_t entry, std::vector<uint32_t> levels, std::vector<bool> live)
        : wantedEntry(entry), wantedLevels(std::move(levels)), records(wantedLevels.size())
    {
        lightCount = uint8_t(records.size());
        lights = records.data();
        for (size_t i = 0; i < records.size(); ++i) {
            records[i].liveBelow = live[i] ? 0.0f : 2.0f;
            records[i].liveLimit = 1.0f;
            records[i].view = kMatrixIdentity;
            records[i].viewProjection = kMatrixIdentity;
            records[i].projection = kMatrixIdentity;
        }
    }
    void Allocate(ShadowMapTargetPool* pool, ShadowMapSystem*) override
    {
        allocatedAt = ++allocationClock;
        poolEntry = wantedEntry;
        enabled = 1;
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].Live())
                ClaimShadowSlot(&pool->entries[wantedEntry].occupancy, wantedLevels[i], &records[i].slot);
    }
    void LightRecorded(uint32_t light, RenderContext*) override { recorded.push_back(light); }

    int32_t wantedEntry;
    std::vector<uint32_t> wantedLevels;
    std::vector<ShadowLightRecord> records;
    std::vector<uint32_t> recorded;
    int allocatedAt = 0;
    static int allocationClock;
};
int TableProjector::allocationClock = 0;

struct PoolFixture {
    explicit PoolFixture(uint32_t count, int width)
    {
        entries.resize(count);
        for (ShadowMapPoolEntry& e : entries)
            e.set = RenderTargetSet{1, 0, {0, 0}, e.targets};
        pool.entries = entries.data();
        pool.entryCount = count;
        pool.width = width;
        pool.extraSet = RenderTargetSet{1, 0, {0, 0}, pool.extraTargets};
    }
    std::vector<ShadowMapPoolEntry> entries;
    ShadowMapTargetPool pool;
};

ShadowTechniqueShape Plain()
{
    return DescribeShadowMapTechnique(0, false, false);
}

class ShadowMapSystemTest : public testing::Test {
protected:
    void SetUp() override
    {
        test_support::EnsureMemorySystem();
        TableProjector::allocationClock = 0;
    }
};

TEST_F(ShadowMapSystemTest, StreamsAreNamedAndRoundTheirBuffers)
{
    ShadowMapStreams streams(3, Plain(), 1000, 1001);
    ASSERT_EQ(streams.count, 3u);
    EXPECT_STREQ(streams.streams[0].viewName, "SM Viewport 0");
    EXPECT_STREQ(streams.streams[2].contextName, "SM Stream 2");
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(streams.Context(i)->requestedCapacity, 1008u);
        EXPECT_EQ(streams.Context(i)->requestedFrameSize, 1004u);
        ASSERT_NE(streams.streams[i].casters, nullptr);
        EXPECT_EQ(streams.streams[i].casters->BucketCount(), kRenderRecordBuckets);
    }
    streams.SetBufferSizes(17, 5);
    EXPECT_EQ(streams.Context(1)->requestedCapacity, 32u);
    EXPECT_EQ(streams.Context(1)->requestedFrameSize, 8u);
    ShadowMapStreams none(0, Plain(), 1000, 1000);
    EXPECT_EQ(none.count, 0u);
    EXPECT_EQ(none.streams, nullptr);
}

TEST_F(ShadowMapSystemTest, ViewCameraGivesItsInverseTransformAndALeftHandedPerspective)
{
    PoolFixture pool(1, 256);
    ShadowMapStreams streams(1, Plain(), 1024, 1024);
    ShadowMapSystem system(&pool.pool, &streams, nullptr);
    ShadowViewCamera camera;
    camera.position = {10.0f, 20.0f, 30.0f, 1.0f};
    // A quarter turn about y.
    camera.rotation = {0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    camera.horizontalDegrees = 90.0f;
    camera.verticalDegrees = 60.0f;
    camera.nearDistance = 1.0f;
    camera.farDistance = 101.0f;
    system.SetViewCamera(camera);

    const Matrix44& p = system.projection;
    EXPECT_NEAR(p.m[0][0], 1.0f, 1e-5f);
    EXPECT_NEAR(p.m[1][1], 1.0f / std::tan(30.0f * 3.14159265f / 180.0f), 1e-4f);
    EXPECT_NEAR(p.m[2][2], 101.0f / 100.0f, 1e-6f);
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_NEAR(p.m[3][2], -1.01f, 1e-6f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    // The camera's own position goes to the origin; a point one unit along its forward axis
    // (turned by the quarter turn from +z) lands on the view's +z.
    Matrix44 turn;
    bQuatToMatrix(&turn, camera.rotation);
    const Vector4 forward{turn.m[2][0], turn.m[2][1], turn.m[2][2], 0.0f};
    Vector4 at{};
    bMatrixTransformVector4(&at, system.view, Vector4{10.0f, 20.0f, 30.0f, 1.0f});
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(at.y, 0.0f, 1e-4f);
    EXPECT_NEAR(at.z, 0.0f, 1e-4f);
    bMatrixTransformVector4(&at, system.view,
                            Vector4{10.0f + forward.x, 20.0f + forward.y, 30.0f + forward.z, 1.0f});
    EXPECT_NEAR(at.x, 0.0f, 1e-4f);
    EXPECT_NEAR(at.z, 1.0f, 1e-4f);
    EXPECT_NEAR(system.viewProjection.m[3][2], system.view.m[3][2] * p.m[2][2] + p.m[3][2], 1e-3f);
}

TEST_F(ShadowMapSystemTest, LightVolumeCornersLieOnTheClipBoxCorners)
{
    Matrix44 view = kMatrixIdentity;
    view.m[3][0] = -5.0f;  // a light at x = 5
    Matrix44 projection;
    ShadowPerspective(&projection, 1.2f, 0.8f, 2.0f, 50.0f);
    Matrix44 viewProjection;
    bMatrixMultiply(&viewProjection, projection, view);
    ShadowLightFrustum volume;
    BuildShadowLightFrustum(viewProjection, &volume);
    for (int i = 0; i < 6; ++i) {
        const Vector4& plane = volume.frustum.planes[i];
        EXPECT_NEAR(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z, 1.0f, 1e-5f) << "plane " << i;
    }
    for (int i = 0; i < 8; ++i) {
        Vector4 clip{};
        bMatrixTransformVector4Full(&clip, viewProjection, volume.corners[i]);
        const float sx = (i & 1) ? 1.0f : -1.0f, sy = (i & 2) ? 1.0f : -1.0f, sz = (i & 4) ? 1.0f : -1.0f;
        EXPECT_NEAR(clip.x / clip.w, sx, 1e-3f) << "corner " << i;
        EXPECT_NEAR(clip.y / clip.w, sy, 1e-3f) << "corner " << i;
        EXPECT_NEAR(clip.z / clip.w, sz, 1e-3f) << "corner " << i;
    }
    // The light's own axis well inside the far range is inside every plane.
    EXPECT_NE(volume.frustum.TestAABox(Vector3{5.0f, 0.0f, 20.0f, 1.0f}, Vector3{0.1f, 0.1f, 0.1f, 0.0f}), 0);
    EXPECT_EQ(volume.frustum.TestAABox(Vector3{5.0f, 0.0f, -60.0f, 1.0f}, Vector3{0.1f, 0.1f, 0.1f, 0.0f}), 0);
}

// What the test query saw, and the caster records it hands back.
struct QuerySeen {
    std::vector<uint32_t> masks;
    std::vector<Vector3> viewers;
    std::vector<ShadowCasterEntry*> hand;
};
void TestCasterQuery(void* user, RenderRecordCollection* casters, const ReferencePlane& reference, uint32_t mask)
{
    auto* seen = static_cast<QuerySeen*>(user);
    seen->masks.push_back(mask);
    seen->viewers.push_back(reference.viewer);
    for (ShadowCasterEntry* e : seen->hand)
        casters->Append(kRenderBucketShadowCasters, e, 12.5f);
}

struct StreamExpect {
    int projector;
    uint32_t light;
    ShadowSlotRect rect;
};

TEST_F(ShadowMapSystemTest, EveryLiveLightOfAnEnabledProjectorGetsAStreamEntryByEntry)
{
    PoolFixture pool(2, 512);
    ShadowMapStreams streams(8, Plain(), 4096, 4096);
    ShadowMapSystem system(&pool.pool, &streams, nullptr);
    QuerySeen seen;
    DrawList list{};
    list.set = MeshPartSet{0, 0, 0, nullptr};
    const ShadowCasterDraw draw{&list, nullptr};
    const ShadowCasterDraw noList{nullptr, nullptr};
    ShadowCasterEntry drawn(&draw, false), withoutDraw(nullptr, false), withoutList(&noList, false);
    seen.hand = {&drawn, &withoutDraw, &withoutList, nullptr};
    system.casterQuery = TestCasterQuery;
    system.casterUser = &seen;
    ShadowViewCamera camera;
    camera.position = {1.0f, 2.0f, 3.0f, 1.0f};
    system.SetViewCamera(camera);

    // Keys: a (2 lights) 8, b (1 light) 4, c (4 lights, shift 1) 8, d (3 lights) 12.
    TableProjector a(1, {kShadowSlotHalf, kShadowSlotQuarter}, {true, true});
    TableProjector b(0, {kShadowSlotWhole}, {true});
    TableProjector c(1, {kShadowSlotQuarter, kShadowSlotHalf, kShadowSlotQuarter, kShadowSlotQuarter},
                     {true, false, true, true});
    c.shift = 1;
    TableProjector d(0, {kShadowSlotQuarter, kShadowSlotQuarter, kShadowSlotQuarter}, {false, false, false});
    ShadowProjector* all[] = {&a, &b, &c, &d};
    system.RenderProjectors(all, 4, kRenderBucketShadowCasters);

    // The largest key claims first; equal keys keep the later projector ahead (the radix sort is
    // stable and the order is read from the top).
    EXPECT_EQ(d.allocatedAt, 1);
    EXPECT_EQ(c.allocatedAt, 2);
    EXPECT_EQ(a.allocatedAt, 3);
    EXPECT_EQ(b.allocatedAt, 4);

    // Entry 0: b's whole target (d has no live light). Entry 1: a (claims after c), then c.
    // c claimed cells 0, 1, 2 (quarters); a then got the half at code 4 and the quarter at 3.
    const StreamExpect expected[] = {
        {1, 0, {0, 0, 512}},
        {0, 0, {256, 0, 256}},    // code 4
        {0, 1, {128, 128, 128}},  // code 3
        {2, 0, {0, 0, 128}},      // code 0
        {2, 2, {128, 0, 128}},    // code 1
        {2, 3, {0, 128, 128}},    // code 2
    };
    ShadowProjector* byIndex[] = {&a, &b, &c, &d};
    ASSERT_EQ(system.usedStreams, 6u);
    for (uint32_t s = 0; s < 6; ++s) {
        const ShadowStreamUse& use = streams.streams[s].use;
        const StreamExpect& e = expected[s];
        EXPECT_EQ(use.projector, byIndex[e.projector]) << "stream " << s;
        EXPECT_EQ(use.light, e.light) << "stream " << s;
        EXPECT_EQ(use.rect.left, e.rect.left) << "stream " << s;
        EXPECT_EQ(use.rect.top, e.rect.top) << "stream " << s;
        EXPECT_EQ(use.rect.side, e.rect.side) << "stream " << s;
        EXPECT_EQ(use.targets, &pool.entries[byIndex[e.projector]->poolEntry].set) << "stream " << s;
        EXPECT_EQ(use.clearFlags, 0x1Fu) << "stream " << s;
        EXPECT_EQ(use.casters, 1u) << "only the record with draw data is drawn";
    }
    EXPECT_EQ(c.recorded, (std::vector<uint32_t>{0, 2, 3}));
    ASSERT_EQ(seen.masks.size(), 6u);
    EXPECT_EQ(seen.masks[0], 1u);
    EXPECT_EQ(seen.viewers[0].x, 1.0f);
    EXPECT_EQ(seen.viewers[0].z, 3.0f);
    EXPECT_EQ(pool.entries[0].occupancy, 0xFFFFu);
    EXPECT_EQ(pool.entries[1].occupancy, 0xF0u | 0x8u | 0x7u);

    system.ReleaseSlots(all, 4);
    EXPECT_EQ(pool.entries[0].occupancy, 0u);
    EXPECT_EQ(pool.entries[1].occupancy, 0u);
    for (ShadowProjector* p : all) {
        EXPECT_EQ(p->enabled, 0);
        EXPECT_EQ(p->poolEntry, -1);
        for (uint32_t l = 0; l < p->lightCount; ++l)
            EXPECT_EQ(p->lights[l].slot.level, kShadowSlotNone);
    }
    // The next frame begins again with every stream free.
    system.SetViewCamera(camera);
    EXPECT_EQ(system.usedStreams, 0u);
}

TEST_F(ShadowMapSystemTest, LightsLeftWithoutAStreamAreReleasedAtOnce)
{
    struct Case {
        const char* name;
        uint32_t streams;
        uint32_t used;
        uint32_t occupancyLeft;  // of entry 0 after the frame
    };
    for (const Case& k : {Case{"TwoStreams", 2, 2, 0x3}, Case{"NoStreams", 0, 0, 0x0}}) {
        PoolFixture pool(1, 256);
        ShadowMapStreams streams(k.streams, Plain(), 1024, 1024);
        ShadowMapSystem system(&pool.pool, &streams, nullptr);
        QuerySeen seen;
        system.casterQuery = TestCasterQuery;
        system.casterUser = &seen;
        system.SetViewCamera(ShadowViewCamera{});
        TableProjector first(0, {kShadowSlotQuarter, kShadowSlotQuarter, kShadowSlotQuarter}, {true, true, true});
        TableProjector second(0, {kShadowSlotQuarter, kShadowSlotQuarter}, {true, true});
        ShadowProjector* all[] = {&first, &second};
        system.RenderProjectors(all, 2, kRenderBucketShadowCasters);
        EXPECT_EQ(system.usedStreams, k.used) << k.name;
        EXPECT_EQ(pool.entries[0].occupancy, k.occupancyLeft) << k.name;
        uint32_t withRoom = 0;
        for (const TableProjector* p : {&first, &second})
            for (const ShadowLightRecord& r : p->records)
                withRoom += r.slot.level != kShadowSlotNone ? 1 : 0;
        EXPECT_EQ(withRoom, k.used) << k.name << ": every light not drawn is without room";
        system.ReleaseSlots(all, 2);
        EXPECT_EQ(pool.entries[0].occupancy, 0u) << k.name;
    }
}

TEST_F(ShadowMapSystemTest, CastersGoToTheExtraTargetWhenTheTechniqueSaysSo)
{
    PoolFixture pool(1, 256);
    ShadowMapStreams streams(1, DescribeShadowMapTechnique(2, false, true), 1024, 1024);
    ShadowMapSystem system(&pool.pool, &streams, nullptr);
    QuerySeen seen;
    system.casterQuery = TestCasterQuery;
    system.casterUser = &seen;
    system.SetViewCamera(ShadowViewCamera{});
    TableProjector only(0, {kShadowSlotHalf}, {true});
    ShadowProjector* all[] = {&only};
    system.RenderProjectors(all, 1, kRenderBucketShadowCasters);
    ASSERT_EQ(system.usedStreams, 1u);
    EXPECT_EQ(streams.streams[0].use.targets, &pool.pool.extraSet);
    EXPECT_EQ(streams.streams[0].use.clearFlags, 0x1Fu);
    system.ReleaseSlots(all, 1);
}

TEST_F(ShadowMapSystemTest, TheCullingOffOverrideIsSharedAndFreedWithItsLastHolder)
{
    ASSERT_EQ(ShadowCasterEntry::OverrideReferences(), 0u);
    const ShadowCasterDraw draw{nullptr, nullptr};
    {
        std::vector<ShadowCasterEntry> entries;
        entries.emplace_back(&draw, true);
        entries.emplace_back(&draw, false);
        const RenderCommand* shared = entries[0].overrideList;
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(entries[1].overrideList, nullptr);
        EXPECT_EQ(RecordOpcode(shared), RenderCmd_SetRenderStates);
        EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), 1u);
        ShadowCasterEntry copy(entries[0]);
        EXPECT_EQ(copy.overrideList, shared);
        EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), 2u);
        entries.reserve(16);  // moved by copying: the count stays with the holders
        EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), 2u);
        entries[1] = copy;
        EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), 3u);
        entries[0] = ShadowCasterEntry(&draw, false);
        EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), 2u);
        EXPECT_EQ(ShadowCasterEntry::SharedOverride(), shared);
    }
    EXPECT_EQ(ShadowCasterEntry::OverrideReferences(), 0u);
    EXPECT_EQ(ShadowCasterEntry::SharedOverride(), nullptr);
}

class ShadowTestLight final : public LightListRecord {
public:
    void DrawUnshadowed(RenderContext*) override {}
};

TEST_F(ShadowMapSystemTest, TheShadowMapStepGathersBothListsProjectorsAndReleasesThemAtTheFrameEnd)
{
    PoolFixture pool(1, 256);
    ShadowMapStreams streams(4, Plain(), 1024, 1024);
    ShadowMapSystem system(&pool.pool, &streams, nullptr);
    QuerySeen seen;
    system.casterQuery = TestCasterQuery;
    system.casterUser = &seen;

    RenderStepInputs in;
    in.flags = RenderPipelineFlag::ShadowMaps;
    in.shadowMapSystem = &system;
    RenderView view;
    RenderStepWriter measure;
    const uint32_t bytes = BuildRenderSteps(in, nullptr, &measure);
    ASSERT_EQ(measure.stepCount, 1u);
    std::vector<std::max_align_t> storage(bytes / sizeof(std::max_align_t) + 2);
    RenderStep* steps[1] = {nullptr};
    RenderStepWriter w;
    w.destination = reinterpret_cast<uint8_t*>(storage.data());
    w.end = w.destination + storage.size() * sizeof(std::max_align_t);
    w.steps = steps;
    w.stepCapacity = 1;
    BuildRenderSteps(in, &view, &w);
    ASSERT_NE(steps[0], nullptr);
    EXPECT_EQ(steps[0]->GetContextCount(), 0);

    TableProjector screen(0, {kShadowSlotQuarter, kShadowSlotQuarter}, {true, true});
    TableProjector mapped(0, {kShadowSlotHalf}, {true});
    ShadowTestLight lights[3];
    lights[0].shadowProjector = &screen;
    lights[2].shadowProjector = &mapped;  // lights[1] casts no shadow
    RenderRecord screenRecords[1] = {{&lights[0], 1.0f, {0, 0}}};
    RenderRecord mappedRecords[2] = {{&lights[1], 1.0f, {0, 0}}, {&lights[2], 2.0f, {0, 0}}};
    LightRecordList screenList, mappedList;
    screenList.bucket = {screenRecords, 1};
    mappedList.bucket = {mappedRecords, 2};
    const ShadowViewCamera camera;
    RenderStepFrame frame;
    frame.lights.screenSpaceShadow = &screenList;
    frame.lights.shadowMapping = &mappedList;
    frame.shadowCamera = &camera;

    for (int round = 0; round < 2; ++round) {
        steps[0]->Record(frame);
        EXPECT_EQ(system.usedStreams, 3u) << "round " << round;
        EXPECT_EQ(pool.entries[0].occupancy, 0xF0u | 0x3u) << "the two-light projector claims first (larger key)";
        steps[0]->EndFrame();
        EXPECT_EQ(pool.entries[0].occupancy, 0u);
        EXPECT_EQ(screen.enabled, 0);
        EXPECT_EQ(mapped.poolEntry, -1);
    }
    DestroyRenderSteps(steps, 1);
}

} // namespace
