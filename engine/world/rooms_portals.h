#pragma once
// Rooms and portals: a world may be divided into rooms joined by portals. Each frame the
// world walks from the camera's room through the portals the camera can see, narrowing the
// view volume at each one; what a room's occluders hide is cut from the volume. A node that
// moves through a portal changes room, and a portal can fade to a coloured quad and close
// with distance.

#include "engine/world/behaviour.h"
#include "engine/world/visibility_plane_sets.h"
#include "maths/frustum.h"

#include <cstdint>

class BehaviourSimulationBase;
class CQActionListEntry;
struct CQDataReader;
class CQBehaviourPortal;
class CQBehaviourRoom;
class CQSector;
class SpatialTreeNode;

constexpr uint8_t kBehaviourKindPortal = 26;
constexpr uint8_t kBehaviourKindRoom = 32;

// Portal flags.
constexpr uint32_t kPortalViewBToA = 0x1;
constexpr uint32_t kPortalPassBToA = 0x2;
constexpr uint32_t kPortalCameraOnB = 0x4;
constexpr uint32_t kPortalCulled = 0x8;
constexpr uint32_t kPortalContinueInB = 0x10;
constexpr uint32_t kPortalContinueInA = 0x20;
constexpr uint32_t kPortalTested = 0x40;
constexpr uint32_t kPortalPlaneComputed = 0x80;
constexpr uint32_t kPortalViewAToB = 0x100;
constexpr uint32_t kPortalPassAToB = 0x200;
constexpr uint32_t kPortalConstructed = 0x800;
constexpr uint32_t kPortalStopBeyond = 0x1000;
constexpr uint32_t kPortalHasFar = 0x2000;
constexpr uint32_t kPortalHasNear = 0x4000;
constexpr uint32_t kPortalClosed = 0x8000;
constexpr uint32_t kPortalInWalk = 0x10000;
constexpr uint32_t kPortalOccluded = 0x20000;
constexpr uint32_t kPortalNeedsLoadedSector = 0x40000;

// Room flags.
constexpr uint32_t kRoomOwnEnvironment = 0x1;
constexpr uint32_t kRoomOwnAmbient = 0x2;
constexpr uint32_t kRoomFog = 0x4;
constexpr uint32_t kRoomReached = 0x8;

// World flags the rooms and portals set.
constexpr uint32_t kWorldPortalVisibilityOn = 0x40;
constexpr uint32_t kWorldCameraRoomTracking = 0x10000;

// View-record flags.
constexpr uint16_t kViewRecordAcrossSectors = 0x2;
constexpr uint16_t kViewRecordStops = 0x4;

constexpr int kViewRecordCount = 32;
constexpr int kRoomMaxSectors = 8;
constexpr int kDefaultPortalsPerRoom = 8;
constexpr int kVisibleSectorCapacity = 32;
constexpr float kUnknownPosition = 3.4028235e38f;
// Kind flags of a room's volume in the collision tree.
constexpr uint32_t kRoomVolumeKindFlags = 0x441;
// The world's load stage from which rooms make their volumes.
constexpr int32_t kRoomVolumeFirstStage = 2;

// One per room reached in a visibility pass.
struct ViewRecord {
    Frustum frustum;
    uint16_t recordFlags;
    uint16_t paths;
    CQBehaviourPortal* entryPortal;
    CQBehaviourRoom* room;
    PlaneRange range;
    PlaneRange secondRange;
};

struct VisibleSectorEntry {
    float distance;
    int32_t reserved0;
    CQSector* sector;
    int32_t reserved1;
};

// The sectors reached in a pass; a full list takes no more.
struct VisibleSectorList {
    VisibleSectorEntry entries[kVisibleSectorCapacity];
    int32_t count = 0;

    void Append(CQSector* sector);
};

// The camera as the walk sees it: its position, its view direction and the cosine beyond
// which a portal's normal counts as facing away.
struct PortalCamera {
    Vector3 eye;
    Vector3 forward;
    float facingLimit;
};
// The display's camera view state and field of view.
PortalCamera PortalCameraFromDisplay();
// The limit from the horizontal and vertical fields of view (radians).
float PortalFacingLimit(float horizontal, float vertical);

// Everything one visibility pass walks with.
struct PortalWalk {
    ViewRecord* records;
    int32_t count;  // records used; the one at count is the scratch
    VisibleSectorList* sectors;
    const Frustum* frustum;
    VisibilityPlaneSets* pool;
    PortalCamera camera;
};

struct PortalFadeVertex {
    float position[3];
    uint32_t colour;
    float u, v;
};

class CQBehaviourPortal : public CQBehaviour {
public:
    explicit CQBehaviourPortal(CQWorldNode* node);
    ~CQBehaviourPortal() override;
    static void RegisterClass();

    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    int Notify(CQMode_World* world, int stage) override;
    void OnRemoveFromWorld(CQMode_World* world) override;
    void OnSectorUpdate() override { UpdateFade(); }
    void DrawStage1(void* /*view*/) override { DrawOpaque(); }
    void DrawStage2(void* /*view*/) override { DrawTransparent(); }

    // The portal record from the reader, with the plane, corners and fade quad made from it.
    void ReadRecord(CQDataReader& reader);

    void ResolveRooms(CQMode_World* world);
    void SetPassable(bool on);
    void SetTransparent(bool on);
    void ComputePlane();
    void ComputeCorners();
    float SignedDistance(const Vector3& point) const;
    bool PointInRect(const Vector3& point, int rectangle) const;
    float ProjectPoint(const Vector3& point, bool* inside, int rectangle) const;
    bool SegmentCrosses(const Vector3& p0, const Vector3& p1, bool oneWay, int rectangle, Vector3* out) const;
    // The room entered by moving from p0 to p1 out of fromRoom, or null.
    CQBehaviourRoom* SegmentCrossing(const Vector3& p0, const Vector3& p1, const CQBehaviourRoom* fromRoom,
                                     Vector3* out) const;
    // 1 when the portal cannot be seen from the camera, 0 when it can.
    int ClipView(const ViewRecord& record, const Frustum& frustum, const PortalCamera& camera);
    void UpdateFade();
    // The fade quad, as the camera at that distance would leave it.
    void UpdateFadeAt(float distanceSquared);
    // The fade quad in the portal's colour: solid once the portal has closed, blended by its
    // alpha while it fades in. Nothing without a fade quad.
    void DrawOpaque();
    void DrawTransparent();

    uint32_t portalFlags = kPortalConstructed;
    // u-min at i, v-min at 4 + i, u-max at 2 + i, v-max at 6 + i for rectangle i.
    float rectangles[8] = {};
    uint32_t axis = 0;
    CQBehaviourRoom* roomB = nullptr;
    uint32_t roomBHash = 0;
    CQBehaviourRoom* roomA = nullptr;
    uint32_t roomAHash = 0;
    Vector4 plane = {};
    Vector4 corners[4] = {};
    PortalFadeVertex* fadeQuad = nullptr;
    float farDistance = 0.0f;
    float nearDistance = 0.0f;
    uint8_t colour[3] = {};
    uint8_t alpha = 0;

private:
    void BuildFadeQuad();
    // The fade quad's vertex colour for the device from the 0-127 colour and alpha.
    uint32_t FadeQuadColour() const;
    void FinishReading();
    void DrawFadeQuad(bool blended);
    float URect(int rectangle, bool max) const { return rectangles[(max ? 2 : 0) + rectangle]; }
    float VRect(int rectangle, bool max) const { return rectangles[(max ? 6 : 4) + rectangle]; }
};

struct Occluder {
    Vector4 corners[4];
    Vector4 plane;
    Frustum volume;
    uint32_t nameHash;
};

class CQBehaviourRoom : public CQBehaviour {
public:
    explicit CQBehaviourRoom(CQWorldNode* node);
    ~CQBehaviourRoom() override;
    static void RegisterClass();

    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    void ReadData(CQMode_World* world) override;
    int Notify(CQMode_World* world, int stage) override;
    void Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage) override;
    void Deactivate() override;
    void OnRemoveFromWorld(CQMode_World* world) override;
    void OnStageReset(int /*stage*/) override { ReleaseRoomVolume(); }

    // The room record from the reader.
    void ReadRecord(CQDataReader& reader);

    void ResolveSectors(CQMode_World* world);
    // The room's node in the collision tree: only for a room without a simulation of its own,
    // in a sector that collides, once the world is past its early load stages. It goes under
    // the collision group of the room's node or of its nearest ancestor with one, else under
    // the sector's node.
    void CreateRoomVolume(CQMode_World* world);
    void ReleaseRoomVolume();
    void SetSectors(CQSector* const* sectors, int count);
    void AddPortal(CQBehaviourPortal* portal);
    void RemovePortal(CQBehaviourPortal* portal);
    CQBehaviourRoom* FindPortalCrossing(const Vector3& from, const Vector3& to, CQBehaviourPortal** outPortal,
                                        bool allowOtherSectors, bool allowOtherWorlds) const;
    void UpdateOccluderVolumes(const Vector3& eye);
    bool IsQuadOccluded(const Vector4* corners, const Vector3& eye, bool volumesCurrent);
    void TraversePortals(PortalWalk* walk, PlaneRange range);
    // The sector of the room's node.
    CQSector* Sector() const;

    uint32_t roomFlags = 0;
    // The room's light matrix (kind 18), which answers its baked light colour; none without.
    CQBehaviour* lightMatrix = nullptr;
    uint8_t ambient[3] = {};
    uint8_t fogColour[3] = {};
    uint8_t clearColour[4] = {};
    float fogNear = 0.0f;
    float fogFar = 0.0f;
    float blendTime = 0.0f;
    // The stream gives a node's name hash; stage 0 resolves it. Kept apart, as a pointer
    // cannot hold a hash on every build.
    uint32_t simulationHash = 0;
    CQBehaviour* simulation = nullptr;
    uint16_t portalCount = 0;
    uint16_t portalCapacity = 0;
    CQBehaviourPortal** portals = nullptr;
    int32_t occluderCount = 0;
    Occluder* occluders = nullptr;
    int32_t viewRecord = -1;
    int32_t sectorCount = 0;
    CQSector* sectors[kRoomMaxSectors] = {};
    uint32_t sectorHashes[kRoomMaxSectors] = {};
    int32_t instanceNameCount = 0;
    char** instanceNames = nullptr;
    CQActionListEntry* enterList = nullptr;
    CQActionListEntry* exitList = nullptr;
    Vector4 occluderEye = {kUnknownPosition, kUnknownPosition, kUnknownPosition, 1.0f};
    // -1 when the room has no volume; the simulation whose tree holds it.
    int32_t roomVolume = -1;
    BehaviourSimulationBase* roomVolumeWorld = nullptr;
    // The render props and casters inside the room, from the renderer (none without one).
    SpatialTreeNode* spatialTree = nullptr;

private:
    void ReadOccluders(CQDataReader& reader, int32_t count);
};

// Clears the per-pass flags of the sector's portals and rooms.
void ClearPortalPassFlags(CQSector* sector);
// Starts a pass from the room: the pool emptied, the records' ranges cleared, the camera
// volume as the first set and record 0's range, then the walk. The records used.
int WalkPortalsFrom(CQBehaviourRoom* room, PortalWalk* walk);

// Makes the room (or none) the world's current room (`CQMode_World::SetCurrentRoom`). 1 when
// the room changed, 0 when it was current already.
int ChangeCurrentRoom(CQMode_World* world, CQBehaviourRoom* room);
// Runs a room's enter or exit list with the room's node and the room as its context.
void RunRoomList(CQActionListEntry* list, CQBehaviourRoom* room, CQMode_World* world);

// Rebuilds the spatial tree of every room of the sector (when its sector is fixed up).
void RebuildRoomTrees(CQSector* sector);

// The node's room: its room field, else its own room behaviour.
CQBehaviourRoom* GetNodeRoom(const CQWorldNode* node);
