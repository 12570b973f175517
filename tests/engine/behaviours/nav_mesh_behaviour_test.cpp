// The nav mesh behaviour: a mesh written by the test's own writer (vertices, edges, quads,
// triangles, links, designer classes) read in both encodings; the triangle shapes, the edge
// orientation and corner flags of a pinwheel of triangles, links resolved at the world start,
// one navigation record for the world's meshes, the designer blocks of each element, and
// streams whose indices lie outside the mesh.

#include "engine/behaviours/nav_mesh_behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/behaviours/data_behaviours.h"
#include "engine/designer/entity_class.h"
#include "engine/registry/data_reader.h"
#include "engine/world/sector.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/designer_data_writer.h"
#include "support/designer_stream_values.h"
#include "support/instance_store.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

namespace {

using test_support::AddTopLevelNode;
using test_support::BehaviourLog;
using test_support::DesignerDataWriter;
using test_support::LoggingEntity;
using test_support::NamedInstanceStore;
using test_support::OwnBehaviourTable;
using test_support::TestWorld;
using test_support::kModeNew;
using test_support::kModeShared;
using test_support::kSentinel;

struct EdgePlan {
    int32_t a, b, kind;
    float value;
};
struct FacePlan {
    std::vector<int32_t> corners;             // 4 for a quad, 3 for a triangle
    std::vector<std::vector<int32_t>> sides;  // one list of edge indices per corner
    float value0 = 0.0f, value1 = 0.0f;
};
struct LinkPlan {
    int32_t edge, face;
    uint32_t target;
};
// A mesh as the designer tools store it; quads must come before triangles.
struct MeshPlan {
    std::vector<std::pair<float, float>> vertices;
    std::vector<EdgePlan> edges;
    int32_t innerEdges = 0;
    std::vector<FacePlan> faces;
    std::vector<LinkPlan> links;
    float params[6] = {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f};  // in stream order
    int32_t aligned = 0;
    // The class records: none, or a name and mode; the element block writers follow.
    std::function<void(DesignerDataWriter&)> faceClass = [](DesignerDataWriter& w) { w.NoEntityInstance(); };
    std::function<void(DesignerDataWriter&)> edgeClass = [](DesignerDataWriter& w) { w.NoEntityInstance(); };
    std::function<void(DesignerDataWriter&, int)> faceBlock = [](DesignerDataWriter&, int) {};
    std::function<void(DesignerDataWriter&, int)> edgeBlock = [](DesignerDataWriter&, int) {};
};

void WriteMesh(DesignerDataWriter& w, const MeshPlan& m)
{
    int32_t quads = 0;
    for (const FacePlan& f : m.faces)
        quads += f.corners.size() == 4 ? 1 : 0;
    w.Int(int32_t(m.vertices.size())).Int(m.innerEdges).Int(int32_t(m.edges.size()) - m.innerEdges);
    w.Int(quads).Int(int32_t(m.faces.size()) - quads);
    for (float p : m.params)
        w.Float(p);
    w.Int(m.aligned);
    m.faceClass(w);
    m.edgeClass(w);
    for (const auto& v : m.vertices)
        w.Float(v.first).Float(v.second);
    for (size_t i = 0; i < m.edges.size(); ++i) {
        const EdgePlan& e = m.edges[i];
        w.Int(e.a).Int(e.b).Int(e.kind).Float(e.value);
        m.edgeBlock(w, int(i));
    }
    for (size_t i = 0; i < m.faces.size(); ++i) {
        const FacePlan& f = m.faces[i];
        for (int32_t c : f.corners)
            w.Int(c);
        w.Float(f.value0).Float(f.value1);
        for (const auto& side : f.sides) {
            w.Int(int32_t(side.size()));
            for (int32_t e : side)
                w.Int(e);
        }
        m.faceBlock(w, int(i));
    }
    w.Int(int32_t(m.links.size()));
    for (const LinkPlan& l : m.links)
        w.Int(l.edge).Int(l.face).Hash(l.target);
}

// Four triangles round a centre: spokes s0-s3 (inner edges 0-3) from the centre to the
// corners p0-p3, rims r0-r3 (border edges 4-7); triangle k is (c, pk, pk+1) listing
// [sk, sk+1, rk]. Spokes are written centre first.
MeshPlan Pinwheel()
{
    MeshPlan m;
    m.vertices = {{0.0f, 0.0f}, {-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}};
    for (int k = 0; k < 4; ++k)
        m.edges.push_back({0, 1 + k, 0, float(k)});
    for (int k = 0; k < 4; ++k)
        m.edges.push_back({1 + k, 1 + (k + 1) % 4, 1, 10.0f + float(k)});
    m.innerEdges = 4;
    for (int k = 0; k < 4; ++k) {
        FacePlan f;
        f.corners = {0, 1 + k, 1 + (k + 1) % 4};
        f.sides = {{k}, {(k + 1) % 4}, {4 + k}};
        f.value0 = float(k);
        f.value1 = -float(k);
        m.faces.push_back(f);
    }
    return m;
}

// One triangle of the given corners, all three edges border edges.
MeshPlan Triangle(std::vector<std::pair<float, float>> corners)
{
    MeshPlan m;
    m.vertices = std::move(corners);
    m.edges = {{0, 1, 3, 0.0f}, {1, 2, 3, 0.0f}, {2, 0, 3, 0.0f}};
    FacePlan f;
    f.corners = {0, 1, 2};
    f.sides = {{0}, {1}, {2}};
    m.faces.push_back(f);
    return m;
}

class NavMeshTest : public testing::Test {
protected:
    NavMeshTest()
    {
        RegisterDataBehaviours();
        world_.referenceData = &store_;
        store_.Add("edgedata", [] { return LoggingEntity::Make(0xed6e); });
        store_.Add("shareddata", [] {
            LoggingEntity* entity = LoggingEntity::Make(0x5aa5);
            entity->flags |= CQEntityClass::kFlagShared;
            return entity;
        });
    }
    ~NavMeshTest() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        world_.referenceData = nullptr;
    }

    CQWorldNode* NewNode(CQSector* sector, const char* name)
    {
        CQWorldNode* node = AddTopLevelNode(sector, kNodeEnabled | kNodeShown);
        if (name != nullptr)
            world_.Name(node, HashName(name));
        nodes_.push_back(node);
        return node;
    }
    void Drop(CQWorldNode* node)
    {
        nodes_.erase(std::find(nodes_.begin(), nodes_.end(), node));
        node->Release();
    }
    CQBehaviourNavMesh* Read(const MeshPlan& plan, bool binary = true, CQSector* sector = nullptr,
                             const char* name = nullptr, CQWorldNode* node = nullptr)
    {
        DesignerDataWriter data(binary);
        WriteMesh(data, plan);
        data.Int(kSentinel);
        bytes_.push_back(data.Bytes());
        StartReader(bytes_.back().data(), bytes_.back().size());
        if (node == nullptr)
            node = NewNode(sector != nullptr ? sector : sector_, name);
        auto* mesh = static_cast<CQBehaviourNavMesh*>(
            CQBehaviour::Create(CQBehaviourNavMesh::GetTypeId(), node, "Unknown", nullptr, nullptr));
        EXPECT_NE(mesh, nullptr);
        node->AddBehaviour(mesh);
        mesh->ReadData(&world_);
        return mesh;
    }
    void StartReader(const uint8_t* data, size_t size)
    {
        world_.reader = CQDataReader();
        world_.reader.StartStream(data, size);
        world_.reader.flags |= CQDataReader::kFlagHashedNames;
    }
    bool AtSentinel() { return world_.reader.status == 0 && world_.reader.ReadInt() == kSentinel; }

    OwnBehaviourTable table_;
    test_support::BehaviourFixture fixture_{128};
    NamedInstanceStore store_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
    std::vector<CQWorldNode*> nodes_;
    std::vector<std::vector<uint8_t>> bytes_;
};

struct ShapeCase {
    const char* name;
    std::vector<std::pair<float, float>> corners;
    uint32_t shape;
};
void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}
class TriangleShape : public NavMeshTest, public testing::WithParamInterface<ShapeCase> {};

TEST_P(TriangleShape, ComesFromTheCornersAgainstTheSmallestUAndV)
{
    const ShapeCase& c = GetParam();
    CQBehaviourNavMesh* mesh = Read(Triangle(c.corners));
    ASSERT_TRUE(AtSentinel());
    ASSERT_EQ(mesh->faceCount, 1);
    // Every edge of a lone triangle is a border edge.
    EXPECT_EQ(mesh->faces[0].flags, kNavFaceBorder | c.shape);
    EXPECT_EQ(mesh->faces[0].vertices[3], nullptr);
}

const ShapeCase kShapes[] = {
    // minimum v 0 at corners 0 and 2, minimum u 0 at corner 1.
    {"FirstAndThirdLowestSecondLeftmost", {{1.0f, 0.0f}, {0.0f, 2.0f}, {3.0f, 0.0f}}, kNavFaceShapeB},
    {"FirstLowestSecondLeftmost", {{1.0f, 0.0f}, {0.0f, 2.0f}, {3.0f, 1.0f}}, kNavFaceShapeA | kNavFaceShapeB},
    {"FirstNotLowest", {{0.0f, 1.0f}, {1.0f, 0.0f}, {2.0f, 2.0f}}, kNavFaceShapeA},
    {"FirstLowestSecondNotLeftmost", {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 2.0f}}, 0},
};
INSTANTIATE_TEST_SUITE_P(Cases, TriangleShape, testing::ValuesIn(kShapes), test_support::CaseNameFrom(&ShapeCase::name));

class PinwheelMesh : public NavMeshTest, public testing::WithParamInterface<bool> {};

TEST_P(PinwheelMesh, EdgesAreJoinedOrientedAndGivenTheirCornerFlags)
{
    CQBehaviourNavMesh* mesh = Read(Pinwheel(), GetParam());
    ASSERT_TRUE(AtSentinel());
    ASSERT_EQ(mesh->vertexCount, 5);
    ASSERT_EQ(mesh->edgeCount, 8);
    ASSERT_EQ(mesh->faceCount, 4);
    EXPECT_EQ(mesh->innerEdgeCount, 4);
    EXPECT_EQ(mesh->borderEdgeCount, 4);
    // Stream order p2, p3, p0, p1, p5, p4.
    const float params[6] = {12.0f, 13.0f, 10.0f, 11.0f, 15.0f, 14.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(mesh->params[i], params[i]) << "p" << i;
    EXPECT_EQ(mesh->vertices[3].u, 1.0f);
    EXPECT_EQ(mesh->vertices[3].v, 1.0f);

    NavEdge* e = mesh->edges;
    NavFace* f = mesh->faces;
    NavVertex* v = mesh->vertices;
    // Spoke k lies in triangles k-1 and k (s0 in 0 and 3).
    EXPECT_EQ(e[0].first, &f[0]);
    EXPECT_EQ(e[0].second, &f[3]);
    EXPECT_EQ(e[2].first, &f[1]);
    EXPECT_EQ(e[2].second, &f[2]);
    EXPECT_EQ(e[5].first, &f[1]);
    EXPECT_EQ(e[5].second, nullptr);
    // s0 follows r0 in triangle 0's list, and r0 does not hold the centre: s0 is turned
    // round. The others follow a spoke, which holds the centre.
    EXPECT_EQ(e[0].a, &v[1]);
    EXPECT_EQ(e[0].b, &v[0]);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(e[k].a, &v[0]) << "spoke " << k;
    // s0 meets r0 going back in triangle 0; forwards the walk turns round the centre through
    // spokes only. s1, s2, s3 meet their triangle's rim going forwards and only spokes going back.
    EXPECT_EQ(e[0].flags, kNavEdgeInner | kNavEdgeKindA | kNavEdgeCornerBack);
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(e[k].flags, kNavEdgeInner | kNavEdgeKindA | kNavEdgeCornerForward) << "spoke " << k;
    for (int k = 4; k < 8; ++k)
        EXPECT_EQ(e[k].flags, kNavEdgeKindB | kNavEdgeCornerBack | kNavEdgeCornerForward) << "rim " << k;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f[k].edgeCount, 3u);
        EXPECT_EQ(f[k].edges[0], &e[k]);
        EXPECT_EQ(f[k].edges[1], &e[(k + 1) % 4]);
        EXPECT_EQ(f[k].edges[2], &e[4 + k]);
        EXPECT_EQ(f[k].owner, mesh);
        EXPECT_EQ(f[k].flags & kNavFaceBorder, kNavFaceBorder);
        EXPECT_EQ(f[k].value1, -float(k));
    }
}
INSTANTIATE_TEST_SUITE_P(Encodings, PinwheelMesh, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Binary" : "Text"; });

TEST_F(NavMeshTest, EdgeKindsGiveTheirFlags)
{
    MeshPlan m = Triangle({{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}});
    const int32_t kinds[] = {0, 1, 2, 3, 4, 5, 9};
    const uint32_t flags[] = {0x2, 0x4, 0x6, 0, 0, 0x8, 0};
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) {
        m.edges[0].kind = kinds[i];
        CQBehaviourNavMesh* mesh = Read(m);
        ASSERT_TRUE(AtSentinel());
        EXPECT_EQ(mesh->edges[0].flags & 0xe, flags[i]) << "kind " << kinds[i];
    }
}

TEST_F(NavMeshTest, QuadsComeBeforeTrianglesAndShareTheirInnerEdge)
{
    // Two unit squares side by side, then a triangle on top of the right one.
    MeshPlan m;
    m.vertices = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}};
    m.edges = {{1, 4, 0, 0}, {4, 5, 0, 0}, {0, 1, 0, 0}, {1, 2, 0, 0}, {2, 5, 0, 0},
               {4, 3, 0, 0}, {3, 0, 0, 0}, {5, 6, 0, 0}, {6, 4, 0, 0}};
    m.innerEdges = 2;
    m.faces.push_back({{0, 1, 4, 3}, {{2}, {0}, {5}, {6}}, 1.0f, 2.0f});
    m.faces.push_back({{1, 2, 5, 4}, {{3}, {4}, {1}, {0}}, 3.0f, 4.0f});
    m.faces.push_back({{4, 5, 6}, {{1}, {7}, {8}}, 5.0f, 6.0f});
    CQBehaviourNavMesh* mesh = Read(m);
    ASSERT_TRUE(AtSentinel());
    ASSERT_EQ(mesh->faceCount, 3);
    EXPECT_NE(mesh->faces[0].vertices[3], nullptr);
    EXPECT_EQ(mesh->faces[2].vertices[3], nullptr);
    EXPECT_EQ(mesh->faces[0].edges[1], &mesh->edges[0]);
    EXPECT_EQ(mesh->edges[0].first, &mesh->faces[0]);
    EXPECT_EQ(mesh->edges[0].second, &mesh->faces[1]);
    EXPECT_EQ(mesh->edges[1].first, &mesh->faces[1]);
    EXPECT_EQ(mesh->edges[1].second, &mesh->faces[2]);
    EXPECT_EQ(mesh->faces[1].edges, mesh->faces[0].edges + 4) << "each face's list follows the last";
    EXPECT_EQ(mesh->faces[2].edges, mesh->faces[1].edges + 4);
    EXPECT_EQ(mesh->FaceAt(2)->value0, 5.0f);
    EXPECT_EQ(mesh->FaceAt(3), nullptr);
    EXPECT_EQ(mesh->FaceAt(-1), nullptr);
}

TEST_F(NavMeshTest, LinksFlagTheirEdgeAtOnceAndFindTheirTargetsAtStageZero)
{
    CQBehaviourNavMesh* target = Read(Pinwheel(), true, nullptr, "there");
    NewNode(sector_, "nomesh");
    MeshPlan m = Triangle({{0, 0}, {1, 0}, {0, 1}});
    m.links = {{1, 2, HashName("there")}, {2, 9, HashName("there")}, {0, 0, HashName("nomesh")}};
    CQBehaviourNavMesh* mesh = Read(m);
    ASSERT_TRUE(AtSentinel());
    ASSERT_EQ(mesh->linkCount, 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(mesh->edges[i].flags & kNavEdgeLinked, kNavEdgeLinked) << "edge " << i;
    EXPECT_EQ(mesh->links[0].target, nullptr) << "not before the world starts";
    EXPECT_EQ(mesh->links[0].edge, &mesh->edges[1]);

    mesh->Notify(&world_, 1);
    EXPECT_EQ(mesh->links[0].target, nullptr);
    mesh->Notify(&world_, 0);
    EXPECT_EQ(mesh->links[0].target, target);
    EXPECT_EQ(mesh->links[0].targetFace, &target->faces[2]);
    EXPECT_EQ(mesh->links[1].target, target);
    EXPECT_EQ(mesh->links[1].targetFace, nullptr) << "face 9 is not in the target";
    EXPECT_EQ(mesh->links[2].target, nullptr) << "the node has no nav mesh";
}

TEST_F(NavMeshTest, TheWorldsMeshesShareOneNavigationRecord)
{
    CQSector* second = world_.MakeSector("Second", 8);
    CQBehaviourNavMesh* a = Read(Pinwheel(), true, sector_);
    CQBehaviourNavMesh* b = Read(Triangle({{0, 0}, {1, 0}, {0, 1}}), true, second);
    CQBehaviourNavMesh* c = Read(Pinwheel(), false, second);
    b->Notify(&world_, 0);
    NavigationRecord* record = b->navigation;
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(a->navigation, record);
    EXPECT_EQ(c->navigation, record);
    ASSERT_EQ(record->count, 3);
    EXPECT_EQ(record->meshes[0], a) << "sectors in order";
    EXPECT_EQ(record->workingCount, 8 + 3 + 8);
    EXPECT_EQ(record->workListLength, 3 + 2);
    EXPECT_EQ(record->weight, 2.0f);
    EXPECT_EQ(record->identity[1][1], 1.0f);
    EXPECT_EQ(record->identity[1][0], 0.0f);
    a->Notify(&world_, 0);
    EXPECT_EQ(a->navigation, record) << "a mesh with a record keeps it";

    // A mesh that comes later gets a record of its own; the first one's members stay.
    CQBehaviourNavMesh* late = Read(Triangle({{0, 0}, {1, 0}, {0, 1}}), true, second);
    late->Notify(&world_, 0);
    ASSERT_NE(late->navigation, nullptr);
    EXPECT_NE(late->navigation, record);
    EXPECT_EQ(late->navigation->count, 1);
    EXPECT_EQ(record->count, 3);

    // Within a sector the kind list keeps its own order: find b's entry.
    CQBehaviourNavMesh** end = record->meshes + record->count;
    CQBehaviourNavMesh** entryOfB = std::find(record->meshes, end, b);
    ASSERT_NE(entryOfB, end);
    ASSERT_NE(std::find(record->meshes, end, c), end);
    Drop(b->node);
    EXPECT_EQ(record->released, 1);
    EXPECT_EQ(*entryOfB, nullptr);
    EXPECT_NE(std::find(record->meshes, end, c), end) << "the other entries stay";
    Drop(a->node);
    EXPECT_EQ(c->navigation, record);
    EXPECT_EQ(record->released, 2);
}

TEST_F(NavMeshTest, NoClassReadsNoElementData)
{
    for (bool binary : {true, false}) {
        Read(Pinwheel(), binary);
        EXPECT_TRUE(AtSentinel());
        EXPECT_EQ(store_.made, 0);
    }
}

TEST_F(NavMeshTest, AClassThatCannotBeHadStillHasEveryElementsBlockPassedOver)
{
    for (bool binary : {true, false}) {
        MeshPlan m = Pinwheel();
        m.faceClass = [](DesignerDataWriter& w) { w.EntityInstance("nobody", kModeNew, 0, 0, 0); };
        m.edgeClass = [](DesignerDataWriter& w) { w.EntityInstance("noone", kModeNew, 0, 0, 0); };
        m.faceBlock = [](DesignerDataWriter& w, int i) { w.Hash(1).Hash(2).Int(2).String("x").Int(i); };
        m.edgeBlock = [](DesignerDataWriter& w, int) { w.Hash(3).Hash(4).Int(1).Float(1.0f); };
        world_.reader.missing = 0;
        CQBehaviourNavMesh* mesh = Read(m, binary);
        EXPECT_TRUE(AtSentinel());
        EXPECT_EQ(world_.reader.missing, 2);
        for (int i = 0; i < mesh->faceCount; ++i)
            EXPECT_EQ(mesh->faces[i].instance, nullptr);
        EXPECT_EQ(mesh->edges[0].flags & kNavEdgeCornerBack, kNavEdgeCornerBack) << "the mesh is whole";
    }
}

TEST_F(NavMeshTest, ElementsGetCopiesOrTheSharedInstanceAndHandThemTheStages)
{
    for (bool binary : {true, false}) {
        MeshPlan m = Pinwheel();
        m.edgeClass = [](DesignerDataWriter& w) { w.EntityInstance("edgedata", kModeNew, 0, 0, 0); };
        m.faceClass = [](DesignerDataWriter& w) { w.EntityInstance("shareddata", kModeShared, 0, 0, 0); };
        // The copies are of the class the store made, whatever its type: each block names
        // another class and is passed over.
        m.edgeBlock = [](DesignerDataWriter& w, int i) { w.Hash(uint32_t(i)).Hash(0xbad).Int(1).Int(i); };
        CQBehaviourNavMesh* mesh = Read(m, binary);
        ASSERT_TRUE(AtSentinel()) << "a shared class reads no blocks";
        CQEntityClass* shared = mesh->faces[0].instance;
        ASSERT_NE(shared, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(mesh->faces[i].instance, shared);
        EXPECT_EQ(shared->refCount, 1 + 4) << "the store's and one per face";
        for (int i = 0; i < 8; ++i)
            ASSERT_NE(mesh->edges[i].instance, nullptr) << "edge " << i;
        EXPECT_NE(mesh->edges[0].instance, mesh->edges[1].instance);

        BehaviourLog().clear();
        mesh->Notify(&world_, 0);
        mesh->Notify(&world_, 2);
        EXPECT_EQ(std::count(BehaviourLog().begin(), BehaviourLog().end(), "entity:ResolveReferences 0"), 4)
            << "the shared instance once per face; the edges' copies are of the base class";
        EXPECT_EQ(std::count(BehaviourLog().begin(), BehaviourLog().end(), "entity:ResolveReferences 2"), 0)
            << "only stage 0";
        Drop(mesh->node);
        EXPECT_EQ(shared->refCount, 1);
    }
}

TEST_F(NavMeshTest, AnAlignedMeshPutsItsNodeAtTheOriginAfterKeepingItsMatrix)
{
    CQWorldNode* node = NewNode(sector_, nullptr);
    auto* transform = new Transform(0);
    transform->SetPosition(Vector3{3.0f, 4.0f, 5.0f, 1.0f});
    node->SetTransform(transform, 0);
    transform->Release(0);
    MeshPlan m = Triangle({{0, 0}, {1, 0}, {0, 1}});
    m.aligned = 1;
    CQBehaviourNavMesh* mesh = Read(m, true, nullptr, nullptr, node);
    ASSERT_TRUE(AtSentinel());
    EXPECT_EQ(mesh->navFlags, kNavAlignedToOrigin);
    EXPECT_EQ(mesh->nodeMatrix.m[3][0], 3.0f);
    EXPECT_EQ(mesh->nodeMatrix.m[3][2], 5.0f);
    EXPECT_EQ(mesh->inverseNodeMatrix.m[3][1], -4.0f);
    Transform* now = node->TransformField();
    EXPECT_EQ(now->position.x, 0.0f);
    EXPECT_EQ(now->position.y, 0.0f);
    EXPECT_EQ(now->position.z, 0.0f);
    EXPECT_EQ(now->rotation.w, 1.0f);
}

struct BadMeshCase {
    const char* name;
    std::function<void(MeshPlan&)> damage;
};
void PrintTo(const BadMeshCase& c, std::ostream* os)
{
    *os << c.name;
}
class BadMesh : public NavMeshTest, public testing::WithParamInterface<BadMeshCase> {};

TEST_P(BadMesh, StopsTheReaderInsteadOfReachingOutsideTheMesh)
{
    for (bool binary : {true, false}) {
        MeshPlan m = Pinwheel();
        GetParam().damage(m);
        CQBehaviourNavMesh* mesh = Read(m, binary);
        EXPECT_EQ(world_.reader.status, 2);
        mesh->Notify(&world_, 0);
        Drop(mesh->node);
    }
}

const BadMeshCase kBadMeshes[] = {
    {"EdgeVertexPastTheEnd", [](MeshPlan& m) { m.edges[2].b = 5; }},
    {"EdgeVertexNegative", [](MeshPlan& m) { m.edges[6].a = -1; }},
    {"FaceVertexPastTheEnd", [](MeshPlan& m) { m.faces[1].corners[2] = 40; }},
    {"FaceEdgePastTheEnd", [](MeshPlan& m) { m.faces[3].sides[0] = {8}; }},
    {"FaceEdgeNegative", [](MeshPlan& m) { m.faces[0].sides[2] = {-3}; }},
    {"FacesListMoreEdgesThanTheMeshHolds", [](MeshPlan& m) { m.faces[0].sides[0] = {0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4}; }},
    {"LinkEdgePastTheEnd", [](MeshPlan& m) { m.links = {{8, 0, 1}}; }},
    {"NegativeInnerEdgeCount", [](MeshPlan& m) { m.innerEdges = -1; }},
};
INSTANTIATE_TEST_SUITE_P(Cases, BadMesh, testing::ValuesIn(kBadMeshes), test_support::CaseNameFrom(&BadMeshCase::name));

TEST_F(NavMeshTest, CountsTheDataCannotHoldStopTheReader)
{
    DesignerDataWriter data(true);
    data.Int(100000000).Int(0).Int(0).Int(0).Int(0);
    bytes_.push_back(data.Bytes());
    StartReader(bytes_.back().data(), bytes_.back().size());
    CQWorldNode* node = NewNode(sector_, nullptr);
    auto* mesh = static_cast<CQBehaviourNavMesh*>(
        CQBehaviour::Create(CQBehaviourNavMesh::GetTypeId(), node, "Unknown", nullptr, nullptr));
    node->AddBehaviour(mesh);
    mesh->ReadData(&world_);
    EXPECT_EQ(world_.reader.status, 2);
    EXPECT_EQ(mesh->meshBlock, nullptr);
}

TEST_F(NavMeshTest, CutStreamsInBothEncodingsEndQuietly)
{
    for (bool binary : {true, false}) {
        MeshPlan m = Pinwheel();
        m.edgeClass = [](DesignerDataWriter& w) { w.EntityInstance("edgedata", kModeNew, 0, 0, 0); };
        m.edgeBlock = [](DesignerDataWriter& w, int i) { w.Hash(uint32_t(i)).Hash(0xbad).Int(1).Int(i); };
        m.links = {{4, 1, HashName("x")}};
        DesignerDataWriter data(binary);
        WriteMesh(data, m);
        const std::vector<uint8_t> bytes = data.Bytes();
        for (size_t length = 0; length < bytes.size(); length += 3) {
            StartReader(bytes.data(), length);
            CQWorldNode* node = NewNode(sector_, nullptr);
            auto* mesh = static_cast<CQBehaviourNavMesh*>(
                CQBehaviour::Create(CQBehaviourNavMesh::GetTypeId(), node, "Unknown", nullptr, nullptr));
            node->AddBehaviour(mesh);
            mesh->ReadData(&world_);
            EXPECT_LE(mesh->linkCount, 1) << "length " << length;
            mesh->Notify(&world_, 0);
            Drop(node);
        }
    }
}

} // namespace
