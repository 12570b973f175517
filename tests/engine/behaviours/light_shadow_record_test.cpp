// A light with a shadow-map projector in a render world: read from its designer stream, its
// projector files one light record in the room's tree, in the screen-space shadow bucket or the
// shadow-mapping bucket by the world's flags (none without shadow maps) and none once the node
// leaves the world; the record's light takes its view and projection from the node and the
// light's kind; and the records claim halves of the pool's targets, then quarters, in pool
// order, giving every cell back at the frame's end.

#include "engine/behaviours/light_behaviour.h"
#include "engine/behaviours/light_shadow_record.h"
#include "engine/behaviours/shadow_map_projector.h"
#include "engine/render/mode_render_world.h"
#include "engine/render/render_world_options.h"
#include "engine/render/room_tree_port.h"
#include "engine/world/rooms_portals.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "display/device/device_lights.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "support/light_stream.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

namespace PF = RenderPipelineFlag;

class LightRecordWorld : public CQMode_RenderWorld {
public:
    LightRecordWorld() : CQMode_RenderWorld(0, "LightRecords") {}
    ~LightRecordWorld() override
    {
        if (sector != nullptr) {
            RemoveSector(sector);
            delete sector;
        }
    }
    CQSector* sector = nullptr;
};

class LightShadowRecordTest : public testing::Test {
protected:
    LightShadowRecordTest() : fixture_(32)
    {
        bInitLights();
        previousPort_ = SetRoomTreePort(&roomPort_);
        world_.sector = new CQSector("Lamps", nullptr, &world_);
        world_.sector->SetPackage(1, 0, 1);
        world_.AddSector(world_.sector);
        roomNode_ = test_support::AddTopLevelNode(world_.sector, kNodeEnabled | kNodeShown, 0);
        room_ = new CQBehaviourRoom(nullptr);
        roomNode_->AddBehaviour(room_);
    }
    ~LightShadowRecordTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        roomNode_->Release();
        // The room's tree goes through the port that made it.
        world_.RemoveSector(world_.sector);
        delete world_.sector;
        world_.sector = nullptr;
        SetRoomTreePort(previousPort_);
        bInitLights();
    }
    // A light read from its stream on a node at `position` turned by `turn`, its projector
    // notified at stage 2.
    ShadowMapProjector* Lamp(int32_t kind, std::vector<float> parameters, const Vector3& position,
                             const Quaternion& turn, uint32_t nodeFlags = kNodeEnabled | kNodeShown)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(world_.sector, nodeFlags, 0);
        nodes_.push_back(node);
        auto* t = new Transform(0);
        t->SetPosition(position);
        t->SetRotation(turn);
        node->SetTransform(t, 0);
        t->Release(0);
        auto* light = new DynamicLight(node);
        node->AddBehaviour(light);
        test_support::StreamLight l;
        l.kind = kind;
        l.parameters = std::move(parameters);
        l.projector = true;
        l.farDistance = 2000.0f;
        bytes_ = test_support::LightStream(l);
        world_.reader = CQDataReader();
        world_.reader.StartStream(bytes_.data(), bytes_.size());
        light->ReadData(&world_);
        ShadowMapProjector* found = nullptr;
        EachBehaviour(node, [&](CQBehaviour* b) {
            if (b->kind == kBehaviourKindShadowProjector)
                found = dynamic_cast<ShadowMapProjector*>(b);
        });
        if (found != nullptr)
            found->Notify(&world_, 2);
        return found;
    }
    ShadowMapProjector* Spot(const Vector3& position = {0.0f, 0.0f, 0.0f, 1.0f})
    {
        return Lamp(kLightKindSpot, {0.01f, 0.5f, 0.1f}, position, Quaternion{0.0f, 0.0f, 0.0f, 1.0f});
    }

    test_support::BehaviourFixture fixture_;
    RoomSpatialTreePort roomPort_;
    RoomTreePort* previousPort_ = nullptr;
    LightRecordWorld world_;
    CQWorldNode* roomNode_ = nullptr;
    CQBehaviourRoom* room_ = nullptr;
    std::vector<CQWorldNode*> nodes_;
    std::vector<uint8_t> bytes_;
};

struct LightBucketCase {
    const char* name;
    uint16_t flags;
    int bucket;  // -1: not in the tree
};
void PrintTo(const LightBucketCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightRecordBuckets : public LightShadowRecordTest, public testing::WithParamInterface<LightBucketCase> {};

TEST_P(LightRecordBuckets, TheProjectorFilesOneRecordInTheBucketOfItsList)
{
    const LightBucketCase& c = GetParam();
    world_.pipelineFlags = c.flags;
    ASSERT_NE(room_->spatialTree, nullptr);
    const uint32_t before = room_->spatialTree->ItemCount();
    ShadowMapProjector* projector = Spot();
    ASSERT_NE(projector, nullptr);
    ASSERT_NE(projector->frameRecord, nullptr);
    LightShadowRecord* record = projector->frameRecord;
    if (c.bucket < 0) {
        EXPECT_EQ(record->item, nullptr);
        EXPECT_EQ(room_->spatialTree->ItemCount(), before);
        return;
    }
    ASSERT_NE(record->item, nullptr);
    EXPECT_EQ(record->item->bucket, c.bucket);
    EXPECT_EQ(room_->spatialTree->ItemCount(), before + 1);
    // The lists read the payload as their record, and the shadow-map step its projector.
    auto* listed = static_cast<LightListRecord*>(record->item->payload);
    EXPECT_EQ(listed, static_cast<LightListRecord*>(record));
    EXPECT_EQ(static_cast<ShadowProjector*>(listed->shadowProjector), static_cast<ShadowProjector*>(&record->projector));
    // The box is the light's reach around its node: 2 / attenuation for a spot.
    EXPECT_NEAR(record->item->box.max.x - record->item->box.min.x, 2.0f * 200.0f, 1e-2f);
    // Stage 2 again files it again, never twice.
    projector->Notify(&world_, 2);
    EXPECT_EQ(room_->spatialTree->ItemCount(), before + 1);
    projector->OnRemoveFromWorld(&world_);
    EXPECT_EQ(record->item, nullptr);
    EXPECT_EQ(room_->spatialTree->ItemCount(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Worlds, LightRecordBuckets,
    testing::Values(LightBucketCase{"ShadowMaps", PF::Forward | PF::ShadowMaps, kRenderBucketShadowMapLights},
                    LightBucketCase{"ScreenSpaceShadows", PF::PrePass | PF::ShadowMaps | PF::ScreenSpaceShadows,
                               kRenderBucketScreenSpaceShadowLights},
                    LightBucketCase{"NoShadowMaps", PF::Forward, -1}),
    [](const testing::TestParamInfo<LightBucketCase>& info) { return std::string(info.param.name); });

// Applies a row-vector matrix to a point.
Vector4 LightApply(const Matrix44& m, float x, float y, float z)
{
    float out[4] = {};
    const float p[4] = {x, y, z, 1.0f};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            out[c] += p[r] * m.m[r][c];
    return {out[0], out[1], out[2], out[3]};
}

TEST_F(LightShadowRecordTest, ASpotsLightSeesAlongItsNodesForwardAxisThroughItsCone)
{
    world_.pipelineFlags = PF::Forward | PF::ShadowMaps;
    // A quarter turn about y: the forward axis (row 2 of the turn) leaves +z.
    const float h = std::sqrt(0.5f);
    const Quaternion turn{0.0f, h, 0.0f, h};
    ShadowMapProjector* projector = Lamp(kLightKindSpot, {0.01f, 0.5f, 0.1f}, {1.0f, 2.0f, 3.0f, 1.0f}, turn);
    ASSERT_NE(projector, nullptr);
    LightShadowRecord* record = projector->frameRecord;
    ASSERT_NE(record, nullptr);
    record->Refresh();
    const ShadowLightRecord& l = record->projector.light;
    ASSERT_TRUE(l.Live());
    Matrix44 axes;
    bQuatToMatrix(&axes, turn);
    const float* f = axes.m[2];
    const float* u = axes.m[1];
    // The light's place to the origin, 50 along its forward axis to (0, 0, 50), 7 up to +y.
    const Vector4 origin = LightApply(l.view, 1.0f, 2.0f, 3.0f);
    const Vector4 ahead = LightApply(l.view, 1.0f + 50.0f * f[0] + 7.0f * u[0], 2.0f + 50.0f * f[1] + 7.0f * u[1],
                                3.0f + 50.0f * f[2] + 7.0f * u[2]);
    EXPECT_NEAR(origin.x, 0.0f, 1e-4f);
    EXPECT_NEAR(origin.y, 0.0f, 1e-4f);
    EXPECT_NEAR(origin.z, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-3f);
    EXPECT_NEAR(ahead.y, 7.0f, 1e-3f);
    EXPECT_NEAR(ahead.z, 50.0f, 1e-3f);
    // The cone of 0.5 radians across, near 10 and the stream's far 2000, left-handed.
    EXPECT_NEAR(l.projection.m[0][0], 1.0f / std::tan(0.25f), 1e-5f);
    EXPECT_NEAR(l.projection.m[1][1], 1.0f / std::tan(0.25f), 1e-5f);
    EXPECT_FLOAT_EQ(l.nearDistance, 10.0f);
    EXPECT_FLOAT_EQ(l.farDistance, 2000.0f);
    const Vector4 clip = LightApply(l.viewProjection, 1.0f + 10.0f * f[0], 2.0f + 10.0f * f[1], 3.0f + 10.0f * f[2]);
    EXPECT_NEAR(clip.z / clip.w, 0.0f, 1e-4f) << "the near plane is depth 0";
    // The casters' distances run along the light.
    EXPECT_NEAR(l.reference.plane.x * (1.0f + 9.0f * f[0]) + l.reference.plane.y * (2.0f + 9.0f * f[1]) +
                    l.reference.plane.z * (3.0f + 9.0f * f[2]) + l.reference.plane.w,
                9.0f, 1e-4f);
}

TEST_F(LightShadowRecordTest, ADirectionalLightProjectsItsBoxOrthographically)
{
    world_.pipelineFlags = PF::Forward | PF::ShadowMaps;
    ShadowMapProjector* projector = Lamp(kLightKindDirectional, {0.0f, 100.0f}, {0.0f, 0.0f, 0.0f, 1.0f},
                                         Quaternion{0.0f, 0.0f, 0.0f, 1.0f}, kNodeEnabled | kNodeShown);
    ASSERT_NE(projector, nullptr);
    // The 1000 x 1000 of a light without fixed bounds.
    projector->frameRecord->Refresh();
    const ShadowLightRecord& l = projector->frameRecord->projector.light;
    ASSERT_TRUE(l.Live());
    const Vector4 corner = LightApply(l.viewProjection, 500.0f, -500.0f, 2000.0f);
    EXPECT_NEAR(corner.x / corner.w, 1.0f, 1e-5f);
    EXPECT_NEAR(corner.y / corner.w, -1.0f, 1e-5f);
    EXPECT_NEAR(corner.z / corner.w, 1.0f, 1e-5f) << "the far plane is depth 1";
    EXPECT_FLOAT_EQ(corner.w, 1.0f);
}

TEST_F(LightShadowRecordTest, APointLightOrASwitchedOffNodeHasNoLiveShadow)
{
    world_.pipelineFlags = PF::Forward | PF::ShadowMaps;
    ShadowMapProjector* point =
        Lamp(kLightKindPoint, {0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}, Quaternion{0.0f, 0.0f, 0.0f, 1.0f});
    ShadowMapProjector* off = Lamp(kLightKindSpot, {0.01f, 0.5f, 0.1f}, {0.0f, 0.0f, 0.0f, 1.0f},
                                   Quaternion{0.0f, 0.0f, 0.0f, 1.0f}, kNodeShown);
    ASSERT_NE(point, nullptr);
    ASSERT_NE(off, nullptr);
    ShadowMapPoolEntry entries[1];
    ShadowMapTargetPool pool;
    pool.entries = entries;
    pool.entryCount = 1;
    for (ShadowMapProjector* p : {point, off}) {
        p->frameRecord->projector.Allocate(&pool, nullptr);
        EXPECT_FALSE(p->frameRecord->projector.light.Live());
        EXPECT_EQ(p->frameRecord->projector.enabled, 0);
        EXPECT_EQ(p->frameRecord->projector.light.slot.level, kShadowSlotNone);
    }
    EXPECT_EQ(entries[0].occupancy, 0u);
}

struct LightSlotCase {
    const char* name;
    uint32_t entries;
    uint32_t occupied;  // entry 0's cells taken before the frame
    int lights;
    // Per light: entry (-1 none), level and code.
    std::vector<std::array<int, 3>> expected;
};
void PrintTo(const LightSlotCase& c, std::ostream* os)
{
    *os << c.name;
}

class LightRecordSlots : public LightShadowRecordTest, public testing::WithParamInterface<LightSlotCase> {};

TEST_P(LightRecordSlots, LightsTakeHalvesThenQuartersInPoolOrderAndGiveThemBack)
{
    const LightSlotCase& c = GetParam();
    world_.pipelineFlags = PF::Forward | PF::ShadowMaps;
    std::vector<ShadowMapPoolEntry> entries(c.entries);
    entries[0].occupancy = c.occupied;
    ShadowMapTargetPool pool;
    pool.entries = entries.data();
    pool.entryCount = c.entries;
    pool.width = 64;
    std::vector<ShadowProjector*> projectors;
    for (int i = 0; i < c.lights; ++i) {
        ShadowMapProjector* p = Spot({float(i), 0.0f, 0.0f, 1.0f});
        ASSERT_NE(p, nullptr);
        projectors.push_back(&p->frameRecord->projector);
    }
    for (int i = 0; i < c.lights; ++i) {
        projectors[size_t(i)]->Allocate(&pool, nullptr);
        const auto& want = c.expected[size_t(i)];
        const ShadowProjector& p = *projectors[size_t(i)];
        EXPECT_EQ(p.poolEntry, want[0]) << "light " << i;
        EXPECT_EQ(p.enabled, want[0] >= 0 ? 1 : 0) << "light " << i;
        EXPECT_EQ(int(p.lights[0].slot.level), want[1]) << "light " << i;
        EXPECT_EQ(int(p.lights[0].slot.code), want[2]) << "light " << i;
    }
    for (ShadowProjector* p : projectors)
        p->ReleaseSlots(&pool);
    EXPECT_EQ(entries[0].occupancy, c.occupied) << "only the frame's cells go back";
    for (uint32_t e = 1; e < c.entries; ++e)
        EXPECT_EQ(entries[e].occupancy, 0u);
    for (ShadowProjector* p : projectors)
        EXPECT_EQ(p->enabled, 0);
}

// A half covers four cells from a code that is a multiple of 4; a quarter one cell.
INSTANTIATE_TEST_SUITE_P(
    Pools, LightRecordSlots,
    testing::Values(LightSlotCase{"TwoEmptyTargets", 2, 0, 9,
                             {{0, 1, 0}, {0, 1, 4}, {0, 1, 8}, {0, 1, 12}, {1, 1, 0}, {1, 1, 4}, {1, 1, 8},
                              {1, 1, 12}, {-1, 3, 0}}},
                    // Cell 5 taken: the second half is not free, its three other cells go to quarters
                    // once the halves run out.
                    LightSlotCase{"OneCellTaken", 1, 0x20, 5, {{0, 1, 0}, {0, 1, 8}, {0, 1, 12}, {0, 2, 4}, {0, 2, 6}}}),
    [](const testing::TestParamInfo<LightSlotCase>& info) { return std::string(info.param.name); });

} // namespace
