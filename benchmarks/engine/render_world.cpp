// Times a render world's frame over four rooms holding 400 props in their spatial trees, each
// prop drawing three merged parts through its draw interface:
//  - collection: the frame's records gathered through the rooms' trees, against testing every
//    prop's box against the view volume in a flat array. Target: at most 0.5x the flat test.
//  - recording: every step of a pre-pass pipeline with matrix lights, reduced resolution and
//    bilateral composite records its items into its contexts (the buckets drawn through the
//    props' interfaces), printed as a share of a 2 ms frame budget.
// Also timed: appending the in-view records alone, the least any query must do.
// The camera looks along +z up the western rooms, so about two fifths of the props are in view. Best
// of several rounds. The block count of the program's heap is printed before and after the
// timed frames: nothing allocates once the first frame is done.

#include <cmath>
#include <cstdio>
#include <vector>

#include "benchmarks/engine/best_time.h"
#include "engine/render/render_collection.h"
#include "engine/render/render_context.h"
#include "engine/render/render_steps.h"
#include "engine/render/render_view.h"
#include "engine/render/render_world_options.h"
#include "engine/render/room_tree_port.h"
#include "engine/render/spatial_tree.h"
#include "engine/world/room_tree_hooks.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

constexpr int kRooms = 4;
constexpr int kPropsPerRoom = 100;
constexpr int kPartsPerProp = 3;
constexpr float kRoomSize = 400.0f;
constexpr float kPropSize = 6.0f;
constexpr int kRounds = 7;
constexpr int kFrames = 200;
constexpr double kFrameBudget = 0.002;

// A prop of merged parts: each part adds its material item and its draw to the context.
class BenchProp final : public CQBehaviour, public RenderDrawInterface {
public:
    BenchProp(const RenderCommand* item, const RenderCommand* draw)
        : CQBehaviour(nullptr, kBehaviourKindUser), item(item), draw(draw)
    {
    }
    void Draw(const RenderDrawArguments& arguments) override
    {
        for (int part = 0; part < kPartsPerProp; ++part) {
            arguments.context->AddItem(item);
            arguments.context->AddPostItem(draw);
        }
    }
    const RenderCommand* item;
    const RenderCommand* draw;
    AABox box{};
    SpatialTreeItem* treeItem = nullptr;
};

struct Scene {
    test_support::TestWorld world{"RenderWorldBench"};
    std::vector<CQBehaviourRoom*> rooms;
    std::vector<BenchProp*> props;
};

void Build(Scene& scene, const RenderCommand* item, const RenderCommand* draw)
{
    uint32_t seed = 116;
    const auto next = [&seed]() {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int r = 0; r < kRooms; ++r) {
        CQSector* sector = scene.world.MakeSector(("Room" + std::to_string(r)).c_str(), r + 1);
        sector->sectorFlags |= kSectorActive | kSectorVisible | kSectorLoadedWithoutPackage;
        CQWorldNode* roomNode = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 0);
        auto* room = new CQBehaviourRoom(nullptr);
        roomNode->AddBehaviour(room);
        scene.rooms.push_back(room);
        const float x0 = kRoomSize * float(r % 2);
        const float z0 = kRoomSize * float(r / 2);
        for (int i = 0; i < kPropsPerRoom; ++i) {
            CQWorldNode* node = test_support::AddTopLevelNode(sector, kNodeEnabled | kNodeShown, 1);
            auto* prop = new BenchProp(item, draw);
            node->AddBehaviour(prop);
            if (NodeRenderItem* render = node->GetOrCreateRenderInfo())
                render->SetExtraBlock(static_cast<RenderDrawInterface*>(prop));
            const float x = x0 + next() * (kRoomSize - kPropSize);
            const float y = next() * 50.0f;
            const float z = z0 + next() * (kRoomSize - kPropSize);
            prop->box.min = {x, y, z, 0.0f};
            prop->box.max = {x + kPropSize, y + kPropSize, z + kPropSize, 0.0f};
            if (room->spatialTree != nullptr)
                room->spatialTree->Insert(&prop->treeItem, prop, prop->box, kRenderBucketProps, 0xff);
            scene.props.push_back(prop);
        }
        if (room->spatialTree != nullptr)
            room->spatialTree->Rebuild(8);
    }
}

struct Frame {
    Matrix44 camera;
    Matrix44 view;
    RenderRecordCollection* records = nullptr;
};

void DrawBucket(void* user, int bucket, RenderContext* context, uint16_t drawList)
{
    auto* frame = static_cast<Frame*>(user);
    const CQArray<RenderRecord>& records = frame->records->Bucket(uint8_t(bucket));
    RenderBucket(records.Begin(), records.Count(), &frame->camera, &frame->view, nullptr, context, drawList, nullptr);
}

} // namespace

int main()
{
    test_support::BehaviourFixture fixture(250);
    RoomSpatialTreePort roomPort;
    RoomTreePort* previousPort = SetRoomTreePort(&roomPort);

    alignas(16) static uint8_t itemBytes[16] = {RenderCmd_SetPass, 1};
    alignas(16) static uint8_t drawBytes[16] = {RenderCmd_Draw};
    Scene scene;
    Build(scene, reinterpret_cast<RenderCommand*>(itemBytes), reinterpret_cast<RenderCommand*>(drawBytes));

    // The view: from the south edge of the western rooms along +z, a 45-degree cone, far 1000.
    Frame frame;
    frame.camera = kMatrixIdentity;
    frame.camera.m[3][0] = 150.0f;
    frame.camera.m[3][1] = 20.0f;
    frame.camera.m[3][2] = -50.0f;
    bMatrixInverse(&frame.view, frame.camera);
    const Vector3 eye = {150.0f, 20.0f, -50.0f, 1.0f};
    const float sinHalf = std::sin(0.3927f);
    const float cosHalf = std::cos(0.3927f);
    RenderRecordCollection* slot = nullptr;
    RenderRecordCollection records(&slot, kRenderRecordBuckets, kRenderRecordReserve);
    frame.records = &records;
    Matrix44 rotation = kMatrixIdentity;
    records.frustum.SetFromHalfAngles(rotation, eye, 1000.0f, sinHalf, cosHalf, sinHalf, cosHalf);
    ReferencePlane reference{};
    reference.plane = {0.0f, 0.0f, 1.0f, 50.0f};
    reference.viewer = eye;
    reference.projectionScale = 1.0f;

    const auto collect = [&] {
        records.Clear();
        records.Collect(reference, &scene.world, kMainViewBucketMask, kEveryItemMask);
    };
    int flatSeen = 0;
    const auto flat = [&] {
        flatSeen = 0;
        for (const BenchProp* prop : scene.props) {
            const Vector3 centre = {(prop->box.min.x + prop->box.max.x) * 0.5f, (prop->box.min.y + prop->box.max.y) * 0.5f,
                                    (prop->box.min.z + prop->box.max.z) * 0.5f, 0.0f};
            const Vector3 extent = {kPropSize * 0.5f, kPropSize * 0.5f, kPropSize * 0.5f, 0.0f};
            flatSeen += records.frustum.TestAABox(centre, extent) != 0 ? 1 : 0;
        }
    };

    // What every query must do at least: append one record for each prop in view (those the
    // flat test finds), with its distance from the reference plane.
    std::vector<const BenchProp*> seen;
    for (const BenchProp* prop : scene.props) {
        const Vector3 centre = {(prop->box.min.x + prop->box.max.x) * 0.5f, (prop->box.min.y + prop->box.max.y) * 0.5f,
                                (prop->box.min.z + prop->box.max.z) * 0.5f, 0.0f};
        const Vector3 extent = {kPropSize * 0.5f, kPropSize * 0.5f, kPropSize * 0.5f, 0.0f};
        if (records.frustum.TestAABox(centre, extent) != 0)
            seen.push_back(prop);
    }
    const auto append = [&] {
        records.Clear();
        for (const BenchProp* prop : seen) {
            const float z = (prop->box.min.z + prop->box.max.z) * 0.5f;
            records.Append(kRenderBucketProps, const_cast<BenchProp*>(prop), z + reference.plane.w);
        }
    };

    // The steps of a pre-pass pipeline with every step that draws without shadows.
    RenderStepInputs in;
    in.flags = RenderPipelineFlag::PrePass | RenderPipelineFlag::MatrixLights | RenderPipelineFlag::ReducedResolution |
               RenderPipelineFlag::BilateralComposite | RenderPipelineFlag::PostProcess;
    RenderView view;
    RenderStepWriter measure;
    const uint32_t bytes = BuildRenderSteps(in, nullptr, &measure);
    view.SetContextCount(measure.contextCount, nullptr);
    std::vector<std::max_align_t> block(bytes / sizeof(std::max_align_t) + 2);
    std::vector<RenderStep*> steps(measure.stepCount, nullptr);
    RenderStepWriter build;
    build.destination = reinterpret_cast<uint8_t*>(block.data());
    build.end = build.destination + block.size() * sizeof(std::max_align_t);
    build.steps = steps.data();
    build.stepCapacity = measure.stepCount;
    BuildRenderSteps(in, &view, &build);
    RenderStepFrame stepFrame;
    stepFrame.cameraMatrix = &frame.camera;
    stepFrame.viewMatrix = &frame.view;
    stepFrame.renderBucket = DrawBucket;
    stepFrame.user = &frame;
    const auto record = [&] {
        for (int i = 0; i < view.contextCount; ++i)
            view.contexts[i].Reset();
        for (RenderStep* step : steps)
            if (step != nullptr)
                step->Record(stepFrame);
    };

    append();
    collect();
    flat();
    record();
    const uint32_t inView = records.Bucket(kRenderBucketProps).Count();
    uint32_t largest = 0;
    const uint32_t freeBefore = bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
    const double treeSeconds = BestSecondsPerRun(kRounds, kFrames, collect);
    const double flatSeconds = BestSecondsPerRun(kRounds, kFrames, flat);
    const double appendSeconds = BestSecondsPerRun(kRounds, kFrames, append);
    const double recordSeconds = BestSecondsPerRun(kRounds, kFrames, record);
    const uint32_t freeAfter = bkGetHeapFreeSize(&largest, bkGetDefaultHeap(), 4, 0);
    uint32_t items = 0;
    for (int i = 0; i < view.contextCount; ++i)
        items += view.contexts[i].groupCount;

    std::printf("%d rooms, %d props of %d parts, %u in view (flat test: %d), %u steps, %d contexts, %u groups\n",
                kRooms, kRooms * kPropsPerRoom, kPartsPerProp, inView, flatSeen, uint32_t(measure.stepCount),
                int(view.contextCount), items);
    std::printf("collect through the trees %8.2f us\n", treeSeconds * 1e6);
    std::printf("flat frustum test         %8.2f us\n", flatSeconds * 1e6);
    std::printf("trees / flat %.3f (target 0.5 or below)\n", treeSeconds / flatSeconds);
    std::printf("appending the records alone %8.2f us, %.3f of the flat test\n", appendSeconds * 1e6,
                appendSeconds / flatSeconds);
    std::printf("recording every step      %8.2f us, %.1f %% of the 2 ms frame\n", recordSeconds * 1e6,
                100.0 * recordSeconds / kFrameBudget);
    std::printf("heap free bytes before and after the timed frames: %u, %u%s\n", freeBefore, freeAfter,
                freeBefore == freeAfter ? " (nothing allocated)" : " (ALLOCATED)");

    DestroyRenderSteps(steps.data(), uint32_t(steps.size()));
    view.FreeContexts();
    for (BenchProp* prop : scene.props)
        SpatialTreeItem::Remove(&prop->treeItem);
    SetRoomTreePort(previousPort);
    return 0;
}
