// Times the lights' and shadows' share of a frame:
//  - light reach: 50 point lights, ten in each of five rooms, each walking its room's ten
//    portals for the rooms it reaches. Updated every third frame against every frame. Target:
//    at most 0.45x.
//  - screen-space shadows: the frame's 50 shadow lights grouped by key into 20 groups, sorted
//    into the eight channels of two shadow buffers, the shadows of the channelled lights
//    recorded buffer by buffer and every light's lighting recorded, printed as a share of a
//    2 ms frame budget.
//  - the shadow-map step: twelve projectors of one to four lights (30 in all) on four 1024
//    targets, each light's caster query finding 200 entries of one part each: the projectors
//    ordered, their slots claimed, every light's stream set up, cleared and given its casters'
//    draws, and the slots released, printed as a share of the budget. The streams' playback
//    needs a device and is not timed.
// Best of several rounds. The heap's free bytes are printed before and after the timed frames:
// nothing allocates once the first frame is done.

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/behaviours/light_behaviour.h"
#include "engine/core/lighting_context.h"
#include "engine/registry/data_reader.h"
#include "engine/render/render_collection.h"
#include "engine/render/render_context.h"
#include "engine/render/render_view.h"
#include "engine/render/shadow_buffers.h"
#include "engine/render/shadow_map_filters.h"
#include "engine/render/shadow_map_system.h"
#include "maths/matrix.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

constexpr int kHomeRooms = 5;
constexpr int kLightsPerRoom = 10;
constexpr int kPortalsPerRoom = 10;
constexpr int kShadowLights = 50;
constexpr int kShadowKeys = 20;
constexpr double kFrameBudgetSeconds = 0.002;
constexpr double kReachTarget = 0.45;
constexpr int kProjectors = 12;
constexpr int kPoolTargets = 4;
constexpr int kPoolSide = 1024;
constexpr int kCasterEntries = 200;

CQWorldNode* PlacedNode(CQSector* sector, float x, float y, float z)
{
    CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
    auto* t = new Transform(0);
    t->SetPosition({x, y, z, 1.0f});
    node->SetTransform(t, 0);
    t->Release(0);
    return node;
}

// Home rooms whose portals each lead to a room of their own, the portals on a line from the
// room's lights: those within 120 units are reached.
struct ReachScene {
    std::vector<std::unique_ptr<CQBehaviourRoom>> homes;
    std::vector<std::unique_ptr<CQBehaviourRoom>> others;
    std::vector<std::unique_ptr<CQBehaviourPortal>> portals;
    std::vector<CQBehaviourPortal*> portalArrays;
    std::vector<DynamicLight*> lights;
};

void BuildReach(ReachScene& s, test_support::TestWorld& world, CQSector* sector)
{
    s.portalArrays.resize(size_t(kHomeRooms) * kPortalsPerRoom);
    std::vector<uint8_t> stream;
    test_support::StreamLight light;
    light.parameters = {DynamicLight::kPointReach / 120.0f};
    stream = test_support::LightStream(light);
    for (int r = 0; r < kHomeRooms; ++r) {
        const float x0 = 1000.0f * float(r);
        s.homes.push_back(std::make_unique<CQBehaviourRoom>(nullptr));
        CQBehaviourRoom* home = s.homes.back().get();
        home->portalCount = kPortalsPerRoom;
        home->portalCapacity = kPortalsPerRoom;
        home->portals = &s.portalArrays[size_t(r) * kPortalsPerRoom];
        for (int p = 0; p < kPortalsPerRoom; ++p) {
            s.others.push_back(std::make_unique<CQBehaviourRoom>(nullptr));
            s.portals.push_back(std::make_unique<CQBehaviourPortal>(PlacedNode(sector, x0 + 25.0f * float(p), 0, 0)));
            s.portals.back()->roomA = home;
            s.portals.back()->roomB = s.others.back().get();
            home->portals[p] = s.portals.back().get();
        }
        for (int l = 0; l < kLightsPerRoom; ++l) {
            CQWorldNode* node = PlacedNode(sector, x0 + 5.0f * float(l), 10.0f, 0.0f);
            auto* dynamic = new DynamicLight(node);
            node->AddBehaviour(dynamic);
            world.reader = CQDataReader();
            world.reader.StartStream(stream.data(), stream.size());
            dynamic->ReadData(&world);
            node->Room() = home;
            s.lights.push_back(dynamic);
        }
    }
}

// A shadow light whose draws put one item into the context.
class BenchShadowLight final : public ScreenSpaceShadowLight {
public:
    BenchShadowLight(int32_t key, uint32_t priority, const RenderCommand* item) : key(key), priority(priority), item(item) {}
    bool ProjectorEnabled() const override { return true; }
    uint32_t Priority() const override { return priority; }
    bool HasKey() const override { return true; }
    int32_t Key() const override { return key; }
    float Weight(uint32_t) const override { return 1.0f; }
    void DrawUnshadowed(RenderContext* context) override { context->AddItem(item); }
    void DrawWithShadowBuffer(RenderContext* context, bdTexture*, uint32_t) override { context->AddItem(item); }
    void DrawShadow(RenderContext* context, uint32_t, const RenderBuffer*) override { context->AddItem(item); }
    int32_t key;
    uint32_t priority;
    const RenderCommand* item;
};

// A projector of one to four lights, each taking a quarter of its pool entry.
class BenchProjector final : public ShadowProjector {
public:
    BenchProjector(int32_t entry, uint8_t count) : wanted(entry), records(count)
    {
        for (ShadowLightRecord& r : records) {
            r.liveBelow = 0.0f;
            r.liveLimit = 1.0f;
            r.view = r.projection = r.viewProjection = kMatrixIdentity;
        }
        lights = records.data();
        lightCount = count;
    }
    void Allocate(ShadowMapTargetPool* pool, ShadowMapSystem*) override
    {
        poolEntry = wanted;
        enabled = 1;
        for (ShadowLightRecord& r : records)
            ClaimShadowSlot(&pool->entries[wanted].occupancy, kShadowSlotQuarter, &r.slot);
    }
    int32_t wanted;
    std::vector<ShadowLightRecord> records;
};

// The casters every light's query finds: the bench's entries, at rising distances.
struct BenchCasters {
    std::vector<ShadowCasterEntry>* entries = nullptr;
};
void BenchCasterQuery(void* user, RenderRecordCollection* casters, const ReferencePlane&, uint32_t)
{
    auto* c = static_cast<BenchCasters*>(user);
    for (size_t i = 0; i < c->entries->size(); ++i)
        casters->Append(kRenderBucketShadowCasters, &(*c->entries)[i], float(i));
}

uint32_t HeapFree()
{
    uint32_t largest = 0;
    return bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
}

} // namespace

int main()
{
    test_support::BehaviourFixture fixture(400);
    bInitLights();
    test_support::TestWorld world{"ShadowsLightsBench"};
    CQSector* sector = world.MakeSector("Lights", 1);
    ReachScene scene;
    BuildReach(scene, world, sector);

    int reached = 0;
    const auto reachFrame = [&] {
        for (DynamicLight* light : scene.lights)
            light->UpdateReach();
    };
    const auto count = [&] {
        reached = 0;
        for (DynamicLight* light : scene.lights)
            reached += light->reachCount;
    };
    for (DynamicLight* light : scene.lights)
        light->updatePeriod = 1;
    reachFrame();
    count();
    const uint32_t reachFreeBefore = HeapFree();
    const double every = BestSecondsPerRun(7, 3000, reachFrame);
    for (DynamicLight* light : scene.lights)
        light->updatePeriod = 3;
    const double third = BestSecondsPerRun(7, 3000, reachFrame);
    const uint32_t reachFreeAfter = HeapFree();

    // The screen-space shadow list over a bucket of 50 lights in 20 key groups.
    alignas(16) static uint8_t itemBytes[16] = {RenderCmd_SetPass, 1};
    const auto* item = reinterpret_cast<const RenderCommand*>(itemBytes);
    std::vector<std::unique_ptr<BenchShadowLight>> shadowLights;
    std::vector<RenderRecord> records;
    for (int i = 0; i < kShadowLights; ++i) {
        shadowLights.push_back(std::make_unique<BenchShadowLight>(i % kShadowKeys, uint32_t(i * 7919 % 101), item));
        records.push_back(RenderRecord{static_cast<LightListRecord*>(shadowLights.back().get()), 0.0f, {0, 0}});
    }
    ShadowBufferSettings settings;
    settings.count = 2;
    ScreenSpaceShadowLightList list(64, 64, nullptr, settings);
    list.buffers.BuildBlur(nullptr);
    list.bucket = LightBucket{records.data(), uint32_t(records.size())};
    RenderView view;
    view.SetContextCount(2, nullptr);
    for (int i = 0; i < 2; ++i) {
        view.contexts[i].requestedCapacity = 5120 * 2;
        view.contexts[i].requestedFrameSize = 15360;
    }
    const auto shadowFrame = [&] {
        view.contexts[0].Reset();
        view.contexts[1].Reset();
        list.ClearGroups();
        list.AssignChannels();
        if (list.ChannelCount() != 0)
            list.DrawShadows(&view.contexts[0], static_cast<const RenderBuffer*>(nullptr));
        list.Draw(&view.contexts[1]);
        list.ClearWithoutChannel();
    };
    shadowFrame();
    const uint32_t shadowFreeBefore = HeapFree();
    const double shadow = BestSecondsPerRun(7, 2000, shadowFrame);
    const uint32_t shadowFreeAfter = HeapFree();

    // The shadow-map step: twelve projectors of one to four lights on four 1024 targets, each
    // light's query finding 200 caster entries that draw one part each.
    const ShadowTechniqueShape plain = DescribeShadowMapTechnique(0, false, false);
    ShadowMapTargetPool pool;
    BuildShadowMapPool(plain, kPoolSide, kPoolTargets, nullptr, nullptr, &pool);
    std::vector<std::unique_ptr<BenchProjector>> projectors;
    std::vector<ShadowProjector*> gathered;
    int smLights = 0;
    for (int i = 0; i < kProjectors; ++i) {
        projectors.push_back(std::make_unique<BenchProjector>(i % kPoolTargets, uint8_t(1 + i % 4)));
        gathered.push_back(projectors.back().get());
        smLights += 1 + i % 4;
    }
    const uint32_t smStreams = uint32_t(smLights);
    ShadowMapStreams streams(smStreams, plain, 4 * 1024, 20 * 1024);
    ShadowMapSystem system(&pool, &streams, nullptr);
    // One part of one draw record per caster, placed by its matrix command.
    alignas(16) static uint8_t drawBytes[16] = {RenderCmd_Draw};
    RenderCommand* drawItems[1] = {reinterpret_cast<RenderCommand*>(drawBytes)};
    const MeshDrawEntry drawEntry{drawItems, {0, 0, 0, 1}, 0};
    MeshPart part{};
    part.passMask = 0xFF;
    for (int p = 0; p < kMeshPasses; ++p) {
        part.entryCounts[p] = 1;
        part.entries[p] = &drawEntry;
    }
    DrawList drawList{};
    drawList.set = MeshPartSet{0, 1, 1, &part};
    RenderCommandWriter matrixWriter;
    matrixWriter.AppendObjectMatrix(nullptr, nullptr);
    uint8_t* matrixBlock = matrixWriter.Allocate();
    RenderCommand* matrixCommand = matrixWriter.AppendObjectMatrix(nullptr, nullptr);
    std::memcpy(RecordBytes(matrixCommand) + RecordU8(matrixCommand, 2), &kMatrixIdentity, sizeof kMatrixIdentity);
    const ShadowCasterDraw casterDraw{&drawList, matrixCommand};
    std::vector<ShadowCasterEntry> casterEntries;
    casterEntries.reserve(kCasterEntries);
    for (int i = 0; i < kCasterEntries; ++i)
        casterEntries.emplace_back(&casterDraw, false);
    BenchCasters benchCasters{&casterEntries};
    system.casterQuery = BenchCasterQuery;
    system.casterUser = &benchCasters;
    uint32_t smUsed = 0;
    const auto shadowMapFrame = [&] {
        system.SetViewCamera(ShadowViewCamera{});
        system.RenderProjectors(gathered.data(), uint32_t(gathered.size()), kRenderBucketShadowCasters);
        smUsed = system.usedStreams;
        system.ReleaseSlots(gathered.data(), uint32_t(gathered.size()));
    };
    shadowMapFrame();
    const uint32_t smFreeBefore = HeapFree();
    const double smFrame = BestSecondsPerRun(7, 200, shadowMapFrame);
    const uint32_t smFreeAfter = HeapFree();

    std::printf("light reach: %d lights, %d rooms reached a full update\n", int(scene.lights.size()), reached);
    std::printf("  every frame  %8.3f us a frame\n", every * 1e6);
    std::printf("  every third  %8.3f us a frame\n", third * 1e6);
    std::printf("  ratio %.3f (target at most %.2f)%s\n", third / every, kReachTarget,
                third / every <= kReachTarget ? "" : " MISSED");
    std::printf("  heap free bytes before and after: %u, %u%s\n", reachFreeBefore, reachFreeAfter,
                reachFreeBefore == reachFreeAfter ? " (nothing allocated)" : " (ALLOCATED)");
    std::printf("screen-space shadows: %d lights in %d groups, 2 buffers\n", kShadowLights, kShadowKeys);
    std::printf("  grouping, channels, shadows and lighting recorded %8.3f us a frame, %.2f%% of the 2 ms budget\n",
                shadow * 1e6, 100.0 * shadow / kFrameBudgetSeconds);
    std::printf("  heap free bytes before and after: %u, %u%s\n", shadowFreeBefore, shadowFreeAfter,
                shadowFreeBefore == shadowFreeAfter ? " (nothing allocated)" : " (ALLOCATED)");
    std::printf("shadow-map step: %d projectors of %d lights on %d targets of %d, %d caster entries, %u streams\n",
                kProjectors, smLights, kPoolTargets, kPoolSide, kCasterEntries, smStreams);
    std::printf("  ordering, slots, stream set-up, caster queries and draws recorded %8.3f us a frame, %.2f%% of the "
                "2 ms budget (%u streams used)\n",
                smFrame * 1e6, 100.0 * smFrame / kFrameBudgetSeconds, smUsed);
    std::printf("  heap free bytes before and after: %u, %u%s\n", smFreeBefore, smFreeAfter,
                smFreeBefore == smFreeAfter ? " (nothing allocated)" : " (ALLOCATED)");
    std::printf("  not measured: the streams' playback on the device\n");
    casterEntries.clear();
    bkFree(matrixBlock, 0);
    ReleaseShadowMapPool(&pool);
    for (DynamicLight* light : scene.lights)
        light->node->Room() = nullptr;
    bInitLights();
    return 0;
}
