// Damaged designer data for the data and joint behaviours: well-formed streams in both
// encodings, cut short and with bytes overwritten, end with the reader inside the data and a
// status of 0 or 2, and leave behaviours whose arrays hold what they say, which then pass the
// load stages, copy and free without reaching outside them.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "engine/behaviours/cell_array_behaviour.h"
#include "engine/behaviours/data_behaviours.h"
#include "engine/behaviours/data_table_behaviour.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/joint_behaviours.h"
#include "engine/behaviours/nav_mesh_behaviour.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"
#include "support/designer_data_writer.h"
#include "support/instance_store.h"
#include "support/joint_port_recorder.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::DesignerDataWriter;
using test_support::LoggingEntity;

constexpr uint32_t kSeeds = 150;

// Checks what a behaviour holds after reading damaged data; a failure names the seed.
using Check = std::function<void(CQBehaviour*)>;

class DamagedData : public testing::TestWithParam<bool> {
protected:
    DamagedData()
    {
        RegisterDataBehaviours();
        world_.referenceData = &store_;
        store_.Add("row", [] { return LoggingEntity::Make(0x0e0e); });
        store_.Add("shared", [] {
            LoggingEntity* entity = LoggingEntity::Make(0x5aa5);
            entity->flags |= CQEntityClass::kFlagShared;
            return entity;
        });
        world_.Name(AddTopLevelNode(sector_, kNodeEnabled), HashName("member"));
    }
    ~DamagedData() override { world_.referenceData = nullptr; }

    // Reads every damaged form of the stream into a new behaviour of the class on a new node,
    // checks it, runs the stages and a copy, and frees both.
    void Damage(const DesignerDataWriter& writer, uint32_t classHash, const Check& check)
    {
        const std::vector<uint8_t> whole = writer.Bytes();
        for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
            std::mt19937 random(seed);
            std::vector<uint8_t> damaged = whole;
            damaged.resize(1 + random() % damaged.size());
            const int flips = int(random() % 4);
            for (int i = 0; i < flips; ++i)
                damaged[random() % damaged.size()] = uint8_t(random());
            std::vector<uint8_t> exact(damaged);
            exact.shrink_to_fit();
            world_.reader = CQDataReader();
            world_.reader.StartStream(exact.data(), exact.size());
            world_.reader.flags |= CQDataReader::kFlagHashedNames;
            world_.reader.owner = &world_;
            const char* end = reinterpret_cast<const char*>(exact.data() + exact.size());

            CQWorldNode* node = AddTopLevelNode(sector_, kNodeEnabled);
            CQBehaviour* behaviour = CQBehaviour::Create(classHash, node, "Unknown", nullptr, nullptr);
            ASSERT_NE(behaviour, nullptr);
            node->AddBehaviour(behaviour);
            behaviour->ReadData(&world_);
            EXPECT_LE(world_.reader.cursor, end) << "seed " << seed;
            EXPECT_TRUE(world_.reader.status == 0 || world_.reader.status == 2) << "seed " << seed;
            {
                SCOPED_TRACE(testing::Message() << "seed " << seed);
                check(behaviour);
            }
            for (int stage = 0; stage <= 2; ++stage)
                behaviour->Notify(&world_, stage);
            behaviour->Activate(&world_, 0, 0);
            behaviour->Deactivate();
            CQWorldNode* copyNode = AddTopLevelNode(sector_, kNodeEnabled);
            CQBehaviour* copy = CQBehaviour::Create(classHash, copyNode, "Unknown", nullptr, nullptr);
            ASSERT_NE(copy, nullptr);
            copyNode->AddBehaviour(copy);
            behaviour->CopyTo(copy, sector_, copyNode, nullptr);
            node->Release();
            copyNode->Release();
        }
    }
    DesignerDataWriter Writer() const { return DesignerDataWriter(GetParam()); }

    test_support::OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    test_support::RecordingJointPort port_;
    test_support::NamedInstanceStore store_;
    test_support::TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
};

TEST_P(DamagedData, GroupsNeverHoldMoreMembersThanTheirArray)
{
    DesignerDataWriter w = Writer();
    w.Int(4).Int(3).Hash(HashName("member")).Hash(7).Hash(HashName("member"));
    Damage(w, CQBehaviourGroup::GetTypeId(), [](CQBehaviour* b) {
        auto* group = static_cast<CQBehaviourGroup*>(b);
        EXPECT_LE(group->count, group->capacity);
        EXPECT_GE(group->count, 0);
        EXPECT_EQ(group->lastIndex, group->count - 1);
        EXPECT_EQ(group->members == nullptr, group->capacity == 0);
    });
}

TEST_P(DamagedData, DataTablesHoldOnlyTheRowsTheyRead)
{
    DesignerDataWriter w = Writer();
    w.Int(3);
    for (const char* name : {"row", "missing", "shared"})
        w.EntityInstance(name, 1, 0, 0, 2).Int(1).Float(2.0f);
    // A damaged count may ask for more rows, but never more than the data has bytes.
    const size_t bytes = w.Bytes().size();
    Damage(w, CQBehaviourDataTable::GetTypeId(), [bytes](CQBehaviour* b) {
        auto* table = static_cast<CQBehaviourDataTable*>(b);
        EXPECT_LE(table->RowCount(), bytes);
    });
}

TEST_P(DamagedData, CellArraysHoldTheirCountOfCellsWithOnlyTheirFlagBits)
{
    DesignerDataWriter w = Writer();
    w.Float(1.0f).Float(2.0f).Int(0).Int(1).Int(0).Int(1);
    w.EntityInstance("shared", 2, 0, 0, 0);
    for (int cell = 0; cell < 4; ++cell)
        for (int flag = 0; flag < 9; ++flag)
            w.Int((cell + flag) % 3);
    Damage(w, CQBehaviourCellArray::GetTypeId(), [](CQBehaviour* b) {
        auto* array = static_cast<CQBehaviourCellArray*>(b);
        EXPECT_GE(array->cellCount, 0);
        EXPECT_LE(int64_t(array->cellCount),
                  CQBehaviourCellArray::CellCountOf(array->minX, array->maxX, array->minY, array->maxY));
        for (int32_t i = 0; array->cells != nullptr && i < array->cellCount; ++i)
            EXPECT_EQ(array->cells[i].flags & ~0x3feu, 0u);
    });
}

TEST_P(DamagedData, NavMeshesPointOnlyInsideTheirOwnMesh)
{
    DesignerDataWriter w = Writer();
    // Two triangles sharing edge 0: vertices 0-3, edges (1,2) inner, four border edges.
    w.Int(4).Int(1).Int(4).Int(0).Int(2);
    for (int i = 0; i < 6; ++i)
        w.Float(float(i));
    w.Int(0);
    w.NoEntityInstance();
    w.EntityInstance("shared", 2, 0, 0, 0);
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& c : corners)
        w.Float(c[0]).Float(c[1]);
    const int32_t edges[5][2] = {{1, 2}, {0, 1}, {2, 0}, {1, 3}, {3, 2}};
    for (const auto& e : edges)
        w.Int(e[0]).Int(e[1]).Int(0).Float(1.0f);
    w.Int(0).Int(1).Int(2).Float(0).Float(0).Int(1).Int(1).Int(1).Int(0).Int(1).Int(2);
    w.Int(1).Int(3).Int(2).Float(0).Float(0).Int(1).Int(3).Int(1).Int(4).Int(1).Int(0);
    w.Int(1).Int(2).Int(0).Hash(HashName("member"));
    Damage(w, CQBehaviourNavMesh::GetTypeId(), [](CQBehaviour* b) {
        auto* mesh = static_cast<CQBehaviourNavMesh*>(b);
        const NavVertex* firstVertex = mesh->vertices;
        const NavVertex* pastVertex = mesh->vertices + mesh->vertexCount;
        auto vertexInside = [&](const NavVertex* v) { return v == nullptr || (v >= firstVertex && v < pastVertex); };
        auto edgeInside = [&](const NavEdge* e) { return e >= mesh->edges && e < mesh->edges + mesh->edgeCount; };
        auto faceInside = [&](const NavFace* f) {
            return f == nullptr || (f >= mesh->faces && f < mesh->faces + mesh->faceCount);
        };
        for (int32_t i = 0; i < mesh->edgeCount; ++i) {
            EXPECT_TRUE(vertexInside(mesh->edges[i].a));
            EXPECT_TRUE(vertexInside(mesh->edges[i].b));
            EXPECT_TRUE(faceInside(mesh->edges[i].first));
            EXPECT_TRUE(faceInside(mesh->edges[i].second));
        }
        int64_t listed = 0;
        for (int32_t i = 0; i < mesh->faceCount; ++i) {
            listed += mesh->faces[i].edgeCount;
            for (uint32_t k = 0; k < mesh->faces[i].edgeCount; ++k)
                EXPECT_TRUE(edgeInside(mesh->faces[i].edges[k]));
            for (const NavVertex* v : mesh->faces[i].vertices)
                EXPECT_TRUE(vertexInside(v));
        }
        EXPECT_LE(listed, int64_t(mesh->edgeListLength));
        for (int32_t i = 0; i < mesh->linkCount; ++i)
            EXPECT_TRUE(edgeInside(mesh->links[i].edge));
    });
}

TEST_P(DamagedData, JointsKeepAxesAmongXYAndZ)
{
    DesignerDataWriter w = Writer();
    w.Int(16).Hash(0).Hash(0).Hash(0).Hash(0).Float(1).Float(2).Float(3);
    for (int i = 0; i < 6; ++i)
        w.Int(1);
    for (int i = 0; i < 6; ++i)
        w.Float(float(i));
    w.Float(9.0f).Float(30.0f).Int(0).Int(2).Int(1);
    for (int i = 0; i < 14; ++i)
        w.Float(float(i) * 5.0f);
    Damage(w, HashName(korvex::engine::BehaviourJointBase::kClassName), [](CQBehaviour* b) {
        auto* joint = static_cast<CQBehaviourJoint*>(b);
        for (uint8_t axis : joint->record.axes)
            EXPECT_LE(axis, 2);
    });
}

INSTANTIATE_TEST_SUITE_P(Encodings, DamagedData, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

} // namespace
