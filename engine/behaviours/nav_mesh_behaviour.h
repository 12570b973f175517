#pragma once
// The nav mesh behaviour: a flat navigation mesh for its node, read from designer data:
// vertices in the mesh's plane, edges and faces (quads, then triangles) with their designer
// instances, and links from its edges to faces of other nav meshes. At the world start it
// resolves the links, makes every nav mesh of the world share one navigation record and lets
// the edges' and faces' instances resolve their node references. Edges are classified for
// later traversal (inner or border, corner flags); path queries are not made here.

#include "engine/world/behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindNavMesh = 19;

// Nav flags.
constexpr uint32_t kNavAlignedToOrigin = 0x1;
// Edge flags.
constexpr uint32_t kNavEdgeInner = 0x1;
constexpr uint32_t kNavEdgeKindA = 0x2;
constexpr uint32_t kNavEdgeKindB = 0x4;
constexpr uint32_t kNavEdgeKindC = 0x8;
constexpr uint32_t kNavEdgeLinked = 0x20;
constexpr uint32_t kNavEdgeCornerBack = 0x40;
constexpr uint32_t kNavEdgeCornerForward = 0x80;
// Face flags.
constexpr uint32_t kNavFaceBorder = 0x1;
constexpr uint32_t kNavFaceShapeA = 0x2;
constexpr uint32_t kNavFaceShapeB = 0x4;

class CQBehaviourNavMesh;
struct ElementClass;
struct NavFace;

struct NavVertex {
    float u;
    float v;
};

struct NavEdge {
    NavVertex* a;
    NavVertex* b;
    NavFace* first;   // null until a face lists the edge
    NavFace* second;
    uint32_t flags;
    uint32_t spare;
    CQEntityClass* instance;  // held with one reference, or null
    float value;
};

struct NavFace {
    NavVertex* vertices[4];  // the fourth null for a triangle
    uint32_t edgeCount;
    uint32_t flags;
    float value0;
    CQEntityClass* instance;  // held with one reference, or null
    float value1;
    CQBehaviourNavMesh* owner;
    // The face's part of the mesh block's edge list.
    NavEdge** edges;
};

// A link from one of this mesh's edges to a face of another nav mesh. The names stay beside
// what they resolve to, so a later world start can resolve them again.
struct NavLink {
    uint32_t targetHash;       // the name hash of the target mesh's node
    int32_t targetFaceIndex;
    CQBehaviourNavMesh* target;  // null until resolved, or when the node has no nav mesh
    NavFace* targetFace;
    NavEdge* edge;
};

// Shared by the nav meshes of one world; freed when the last listed mesh is destroyed.
struct NavigationRecord {
    int32_t count;
    int32_t released;
    CQBehaviourNavMesh** meshes;  // count entries; cleared as meshes go
    int32_t workingCount;         // one per edge of every listed mesh
    uint32_t (*working)[8];
    int32_t workListLength;  // count + 2
    CQBehaviourNavMesh** workList;
    float identity[3][4];
    float weight;
};

class CQBehaviourNavMesh : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourNavMesh";
    static constexpr float kDefaultWeight = 2.0f;

    explicit CQBehaviourNavMesh(CQWorldNode* node);
    // Releases the edges' and faces' instances, frees the mesh, counts itself out of the
    // navigation record (freeing it as the last) and frees the links.
    ~CQBehaviourNavMesh() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // The mesh from the world's reader. Counts, vertex, edge or face indices outside the mesh
    // stop the reader with status 2; what was read before stays, nothing past it is built.
    void ReadData(CQMode_World* world) override;
    // Stage 0: links resolved, the shared navigation record made or joined, the designer
    // instances resolved.
    int Notify(CQMode_World* world, int stage) override;
    void ReadEntityData(const NodeCreationRecord*, int) override {}

    // The face at the index (quads first), or null outside the mesh.
    NavFace* FaceAt(int32_t index) const;
    int32_t EdgeIndexOf(const NavEdge* edge) const { return int32_t(edge - edges); }

    uint32_t navFlags = 0;
    int32_t vertexCount = 0;
    void* meshBlock = nullptr;
    int32_t innerEdgeCount = 0;
    int32_t borderEdgeCount = 0;
    int32_t faceCount = 0;
    NavFace* faces = nullptr;
    int32_t edgeCount = 0;
    NavEdge* edges = nullptr;
    NavigationRecord* navigation = nullptr;
    int32_t linkCount = 0;
    NavLink* links = nullptr;
    float params[6] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    Matrix44 nodeMatrix{};
    Matrix44 inverseNodeMatrix{};
    uint32_t spare = 0;

    NavVertex* vertices = nullptr;
    // The mesh block's edge list, shared out to the faces in order.
    NavEdge** edgeList = nullptr;
    int32_t edgeListLength = 0;

private:
    bool AllocateMesh(int32_t vertexTotal, int32_t edgeTotal, int32_t faceTotal, int32_t listLength);
    // Reads the faces of one shape; false when the data stopped the reader.
    bool ReadFaces(CQMode_World* world, int32_t first, int32_t count, int corners, const ElementClass& faceClass,
                   int32_t* listUsed);
    void ClassifyEdges();
    // The border edge the walk from the edge reaches within four steps, or null.
    NavEdge* Walk(NavEdge* edge, bool forwards) const;
    void JoinNavigationRecord(CQMode_World* world);
    void LeaveNavigationRecord();
};
