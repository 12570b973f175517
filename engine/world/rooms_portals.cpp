// Rooms and portals: reading them, connecting them at stage 0, the portal geometry and
// crossing tests, occluders, and the walk through the portals the camera can see.

#include "engine/world/behaviour.h"
#include "engine/world/rooms_portals.h"

#include "engine/world/room_classes.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/settings.h"
#include "engine/designer/action_list.h"
#include "engine/registry/data_reader.h"
#include "engine/world/room_tree_hooks.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "maths/transform.h"
#include "maths/vector.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kInstanceNameMax = 259;
// The fade quad's vertices are position, packed colour and texture coordinates: the layout of
// the sprite vertex kind.
constexpr int kFadeQuadVertexKind = 1;
static_assert(sizeof(PortalFadeVertex) == 24, "a fade-quad vertex is the sprite kind's 24 bytes");

// (u, v) of the axis plane to node space.
Vector4 AxisPoint(uint32_t axis, float u, float v)
{
    switch (axis) {
    case 0:
        return {u, 0.0f, v, 1.0f};
    case 2:
        return {0.0f, v, u, 1.0f};
    default:
        return {u, v, 0.0f, 1.0f};
    }
}

void AxisUV(uint32_t axis, const Vector4& p, float* u, float* v)
{
    switch (axis) {
    case 0:
        *u = p.x;
        *v = p.z;
        break;
    case 2:
        *u = p.z;
        *v = p.y;
        break;
    default:
        *u = p.x;
        *v = p.y;
        break;
    }
}

Vector4 AxisNormal(uint32_t axis)
{
    switch (axis) {
    case 0:
        return {0.0f, 1.0f, 0.0f, 0.0f};
    case 2:
        return {1.0f, 0.0f, 0.0f, 0.0f};
    default:
        return {0.0f, 0.0f, -1.0f, 0.0f};
    }
}

bool NodeMatrix(const CQWorldNode* node, Matrix44* m)
{
    const Transform* t = node != nullptr ? node->TransformField() : nullptr;
    if (t == nullptr)
        return false;
    t->GetMatrix(m);
    return true;
}

// The quad's corners against the planes: 0 when all four lie outside one of them.
bool QuadTouches(const Vector4* corners, const Vector4* planes, int count)
{
    for (int p = 0; p < count; ++p) {
        int outside = 0;
        for (int i = 0; i < 4; ++i)
            if (bVector3Dot(planes[p], corners[i]) - planes[p].w < 0.0f)
                ++outside;
        if (outside == 4)
            return false;
    }
    return true;
}

bool QuadInside(const Vector4* corners, const Vector4* planes, int count)
{
    for (int p = 0; p < count; ++p)
        for (int i = 0; i < 4; ++i)
            if (bVector3Dot(planes[p], corners[i]) - planes[p].w < 0.0f)
                return false;
    return true;
}

BehaviourSimulationBase* FirstSimulation(CQSector* sector)
{
    if (sector == nullptr || sector->KindCount(kBehaviourKindSimulation) == 0)
        return nullptr;
    return static_cast<BehaviourSimulationBase*>(sector->KindAt(kBehaviourKindSimulation, 0));
}

bool SectorLoaded(const CQSector* sector)
{
    return sector != nullptr && sector->IsLoaded();
}

} // namespace

void RunRoomList(CQActionListEntry* list, CQBehaviourRoom* room, CQMode_World* world)
{
    if (list == nullptr)
        return;
    CQActionContext context(room->node, room, world);
    ExecuteActionList(list, &context, 0);
}

void VisibleSectorList::Append(CQSector* sector)
{
    if (sector == nullptr || count >= kVisibleSectorCapacity)
        return;
    entries[count++] = {0.0f, 0, sector, 0};
}

float PortalFacingLimit(float horizontal, float vertical)
{
    return std::cos(std::min(std::max(horizontal, vertical) * 0.70710677f, 1.5707964f));
}

PortalCamera PortalCameraFromDisplay()
{
    PortalCamera camera;
    bdGetCameraPosition(&camera.eye);
    camera.eye.w = 1.0f;
    const Matrix44& m = bdGetCameraOrientation();
    camera.forward = {m.m[2][0], m.m[2][1], m.m[2][2], 0.0f};
    float h = 0.0f;
    float v = 0.0f;
    bdGetFieldOfView(&h, &v);
    camera.facingLimit = PortalFacingLimit(h, v);
    return camera;
}

void RebuildRoomTrees(CQSector* sector)
{
    if (sector == nullptr)
        return;
    const uint32_t rooms = sector->KindCount(kBehaviourKindRoom);
    for (uint32_t r = 0; r < rooms; ++r) {
        auto* room = static_cast<CQBehaviourRoom*>(sector->KindAt(kBehaviourKindRoom, r));
        if (room != nullptr && room->spatialTree != nullptr)
            GetRoomTreePort().RebuildTree(room->spatialTree);
    }
}

CQBehaviourRoom* GetNodeRoom(const CQWorldNode* node)
{
    if (node == nullptr)
        return nullptr;
    if (node->Room() != nullptr)
        return static_cast<CQBehaviourRoom*>(node->Room());
    return static_cast<CQBehaviourRoom*>(node->GetBehaviour(kBehaviourKindRoom));
}

// ---------------------------------------------------------------------------------------------
// Portal

CQBehaviourPortal::CQBehaviourPortal(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindPortal) {}

CQBehaviourPortal::~CQBehaviourPortal()
{
    std::free(fadeQuad);
}

void CQBehaviourPortal::RegisterClass()
{
    RegisterBehaviourClass<CQBehaviourPortal>("CQBehaviourPortal", 0);
}

bool CQBehaviourPortal::IsA(uint32_t typeId) const
{
    static const uint32_t id = HashName("CQBehaviourPortal");
    return typeId == id || CQBehaviour::IsA(typeId);
}

void CQBehaviourPortal::ReadData(CQMode_World* world)
{
    ReadRecord(world->reader);
}

void CQBehaviourPortal::ReadRecord(CQDataReader& r)
{
    for (int i = 0; i < 2; ++i) {
        rectangles[i] = r.ReadFloat();
        rectangles[4 + i] = r.ReadFloat();
        rectangles[2 + i] = r.ReadFloat();
        rectangles[6 + i] = r.ReadFloat();
    }
    axis = uint32_t(r.ReadInt());
    auto flag = [&](uint32_t bit, bool on) { portalFlags = on ? (portalFlags | bit) : (portalFlags & ~bit); };
    flag(kPortalViewBToA, r.ReadInt() != 0);
    flag(kPortalViewAToB, r.ReadInt() != 0);
    flag(kPortalPassBToA, r.ReadInt() != 0);
    flag(kPortalPassAToB, r.ReadInt() != 0);
    roomAHash = r.ReadHash();
    flag(kPortalContinueInA, r.ReadInt() == 0);
    roomBHash = r.ReadHash();
    flag(kPortalContinueInB, r.ReadInt() == 0);
    flag(kPortalStopBeyond, r.ReadInt() != 0);
    farDistance = r.ReadFloat();
    flag(kPortalHasFar, farDistance > 0.0f);
    nearDistance = r.ReadFloat();
    flag(kPortalHasNear, nearDistance > 0.0f);
    if (portalFlags & kPortalHasNear)
        for (uint8_t& c : colour)
            c = uint8_t(std::clamp(r.ReadInt(), 0, 127));
    FinishReading();
}

void CQBehaviourPortal::FinishReading()
{
    ComputePlane();
    ComputeCorners();
    if (portalFlags & kPortalHasNear) {
        if (!(portalFlags & kPortalHasFar)) {
            farDistance = nearDistance;
            portalFlags |= kPortalHasFar;
        }
        BuildFadeQuad();
    }
    if (portalFlags & kPortalHasFar)
        SetCallbackFlags(0x1, 0x1, 1, 0, 1);
}

uint32_t CQBehaviourPortal::FadeQuadColour() const
{
    // Colour and alpha run 0-127 with 127 full, as everywhere the designer gives colours: the
    // device's bytes are packed from them, else a closed portal would show at half strength.
    return bdPackColour7(colour[0], colour[1], colour[2], alpha);
}

void CQBehaviourPortal::BuildFadeQuad()
{
    if (fadeQuad == nullptr)
        fadeQuad = static_cast<PortalFadeVertex*>(std::calloc(4, sizeof(PortalFadeVertex)));
    if (fadeQuad == nullptr)
        return;
    // A strip: corners 0, 1, 3, 2.
    static const int order[4] = {0, 1, 3, 2};
    static const float uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        const Vector4& c = corners[order[i]];
        fadeQuad[i].position[0] = c.x;
        fadeQuad[i].position[1] = c.y;
        fadeQuad[i].position[2] = c.z;
        fadeQuad[i].colour = FadeQuadColour();
        fadeQuad[i].u = uv[i][0];
        fadeQuad[i].v = uv[i][1];
    }
}

int CQBehaviourPortal::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage == 0 && world != nullptr && !(world->worldFlags & kWorldNoCollisionNodes))
        ResolveRooms(world);
    return result;
}

void CQBehaviourPortal::ResolveRooms(CQMode_World* world)
{
    roomA = GetNodeRoom(roomAHash != 0 ? world->FindNodeByHash(roomAHash) : nullptr);
    if (roomA != nullptr)
        roomA->AddPortal(this);
    roomB = GetNodeRoom(roomBHash != 0 ? world->FindNodeByHash(roomBHash) : nullptr);
    if (roomB != nullptr)
        roomB->AddPortal(this);
    world->worldFlags |= kWorldPortalVisibilityOn | kWorldCameraRoomTracking;
}

void CQBehaviourPortal::OnRemoveFromWorld(CQMode_World* world)
{
    if (roomA != nullptr)
        roomA->RemovePortal(this);
    if (roomB != nullptr)
        roomB->RemovePortal(this);
    CQBehaviour::OnRemoveFromWorld(world);
}

void CQBehaviourPortal::SetPassable(bool on)
{
    portalFlags = on ? (portalFlags | kPortalPassBToA | kPortalPassAToB)
                     : (portalFlags & ~(kPortalPassBToA | kPortalPassAToB));
}

void CQBehaviourPortal::SetTransparent(bool on)
{
    portalFlags = on ? (portalFlags | kPortalViewBToA | kPortalViewAToB)
                     : (portalFlags & ~(kPortalViewBToA | kPortalViewAToB));
}

void CQBehaviourPortal::ComputePlane()
{
    Matrix44 m;
    const Vector4 local = AxisNormal(axis);
    if (!NodeMatrix(node, &m)) {
        plane = {local.x, local.y, local.z, 0.0f};
    } else {
        Vector3 n = {local.x * m.m[0][0] + local.y * m.m[1][0] + local.z * m.m[2][0],
                     local.x * m.m[0][1] + local.y * m.m[1][1] + local.z * m.m[2][1],
                     local.x * m.m[0][2] + local.y * m.m[1][2] + local.z * m.m[2][2], 0.0f};
        bVectorNormalise(&n, n);
        const Vector3 position = {m.m[3][0], m.m[3][1], m.m[3][2], 1.0f};
        plane = {n.x, n.y, n.z, bVector3Dot(n, position)};
    }
    portalFlags |= kPortalPlaneComputed;
}

void CQBehaviourPortal::ComputeCorners()
{
    Matrix44 m;
    const bool placed = NodeMatrix(node, &m);
    const float u[4] = {URect(0, false), URect(0, false), URect(0, true), URect(0, true)};
    const float v[4] = {VRect(0, false), VRect(0, true), VRect(0, true), VRect(0, false)};
    for (int i = 0; i < 4; ++i) {
        corners[i] = AxisPoint(axis, u[i], v[i]);
        if (placed)
            bmTransformPoint4(m, &corners[i]);
        corners[i].w = 1.0f;
    }
}

float CQBehaviourPortal::SignedDistance(const Vector3& point) const
{
    return bVector3Dot(plane, point) - plane.w;
}

bool CQBehaviourPortal::PointInRect(const Vector3& point, int rectangle) const
{
    Vector4 local = {point.x, point.y, point.z, 1.0f};
    Matrix44 m;
    if (NodeMatrix(node, &m)) {
        Matrix44 inverse;
        bMatrixInverse(&inverse, m);
        bmTransformPoint4(inverse, &local);
    }
    float u = 0.0f;
    float v = 0.0f;
    AxisUV(axis, local, &u, &v);
    return u >= URect(rectangle, false) && u <= URect(rectangle, true) && v >= VRect(rectangle, false) &&
           v <= VRect(rectangle, true);
}

float CQBehaviourPortal::ProjectPoint(const Vector3& point, bool* inside, int rectangle) const
{
    const float d = SignedDistance(point);
    const Vector3 onPlane = {point.x - plane.x * d, point.y - plane.y * d, point.z - plane.z * d, 1.0f};
    if (inside != nullptr)
        *inside = PointInRect(onPlane, rectangle);
    return d;
}

bool CQBehaviourPortal::SegmentCrosses(const Vector3& p0, const Vector3& p1, bool oneWay, int rectangle,
                                       Vector3* out) const
{
    const float d0 = SignedDistance(p0);
    const float d1 = SignedDistance(p1);
    const bool crosses = oneWay ? (d0 < 0.0f && d1 >= 0.0f) : ((d0 < 0.0f) != (d1 < 0.0f));
    if (!crosses)
        return false;
    const float t = d1 / (d1 - d0);
    const Vector3 at = {p0.x * t + p1.x * (1.0f - t), p0.y * t + p1.y * (1.0f - t), p0.z * t + p1.z * (1.0f - t),
                        1.0f};
    if (out != nullptr)
        *out = at;
    return PointInRect(at, rectangle);
}

CQBehaviourRoom* CQBehaviourPortal::SegmentCrossing(const Vector3& p0, const Vector3& p1,
                                                    const CQBehaviourRoom* fromRoom, Vector3* out) const
{
    if (fromRoom != roomB)
        return SegmentCrosses(p0, p1, true, 1, out) ? roomB : nullptr;
    return SegmentCrosses(p1, p0, true, 1, out) ? roomA : nullptr;
}

int CQBehaviourPortal::ClipView(const ViewRecord& record, const Frustum& frustum, const PortalCamera& camera)
{
    portalFlags &= ~(kPortalOccluded | kPortalCulled);
    if (portalFlags & kPortalClosed)
        return 1;
    portalFlags |= kPortalTested;
    if (!(portalFlags & kPortalPlaneComputed))
        ComputePlane();
    const float facing = bVector3Dot(plane, camera.forward);
    float s = SignedDistance(camera.eye);
    if (s == 0.0f)
        s = facing;
    if (s > 0.0f) {
        portalFlags |= kPortalCameraOnB;
        if (facing > camera.facingLimit) {
            portalFlags |= kPortalCulled;
            return 1;
        }
    } else {
        portalFlags &= ~kPortalCameraOnB;
        if (-facing > camera.facingLimit) {
            portalFlags |= kPortalCulled;
            return 1;
        }
    }
    if (!QuadTouches(corners, frustum.planes, 5))
        return 1;
    CQBehaviourRoom* seenFrom = record.room;
    if (seenFrom != nullptr && seenFrom->occluderCount > 0 && seenFrom->IsQuadOccluded(corners, camera.eye, false)) {
        portalFlags |= kPortalOccluded;
        return 1;
    }
    return 0;
}

void CQBehaviourPortal::UpdateFade()
{
    if (!(portalFlags & kPortalHasFar)) {
        SetCallbackFlags(0, 0x1, 1, 0, 1);
        return;
    }
    CQMode_World* world = node != nullptr ? node->GetWorld() : nullptr;
    if (world == nullptr || world->cameraPosition.x == kUnknownPosition || node == nullptr)
        return;
    const Transform* t = node->TransformField();
    if (t == nullptr)
        return;
    const NodeBounds& b = node->Bounds();
    const AABox box{{b.min[0], b.min[1], b.min[2], 1.0f}, {b.max[0], b.max[1], b.max[2], 1.0f}};
    UpdateFadeAt(t->DistanceSquared(world->cameraPosition, box));
}

void CQBehaviourPortal::UpdateFadeAt(float d)
{
    const float f = farDistance * farDistance;
    int newAlpha = 0;
    if (portalFlags & kPortalHasNear) {
        if (d <= nearDistance * nearDistance) {
            portalFlags &= ~kPortalClosed;
        } else if (d >= f) {
            portalFlags |= kPortalClosed;
            newAlpha = 127;
        } else {
            portalFlags &= ~kPortalClosed;
            newAlpha = int(127.0f * (std::sqrt(d) - nearDistance) / (farDistance - nearDistance));
        }
    } else {
        portalFlags = d > f ? (portalFlags | kPortalClosed) : (portalFlags & ~kPortalClosed);
    }
    if (newAlpha == alpha)
        return;
    if (newAlpha == 0)
        SetCallbackFlags(0, 0x3C, 1, 0, 1);
    else if (newAlpha == 127)
        SetCallbackFlags(0x8, 0x3C, 1, 0, 1);
    else
        SetCallbackFlags(0x10, 0x3C, 1, 0, 1);
    alpha = uint8_t(newAlpha);
    if (fadeQuad != nullptr)
        for (int i = 0; i < 4; ++i)
            fadeQuad[i].colour = FadeQuadColour();
}

void CQBehaviourPortal::DrawOpaque()
{
    DrawFadeQuad(false);
}

void CQBehaviourPortal::DrawTransparent()
{
    DrawFadeQuad(true);
}

void CQBehaviourPortal::DrawFadeQuad(bool blended)
{
    if (fadeQuad == nullptr)
        return;
    if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
        if (blended) {
            bdSetRenderState(kRsAlphaBlend, 1, 0);
            bdSetRenderState(kRsBlendMode, 0, 0);
        }
        bdSetRenderState(kRsCullMode, 0, 0);
        bdSetRenderState(kRsDepthWrite, blended ? 0 : 1, 0);
        bdSetRenderState(kRsLighting, 0, 0);
    }
    bdResetObjectMatrix();
    bdSetTexture(0, nullptr);
    bdSetTextureStageState(0, kSamplerAddress, 0, 0);
    // The vertices are position, colour and texture coordinates: the sprite kind's layout.
    bdDrawPrimitive(kPrimitiveTriangleStrip, fadeQuad, 4, kFadeQuadVertexKind);
}

// ---------------------------------------------------------------------------------------------
// Room

CQBehaviourRoom::CQBehaviourRoom(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindRoom)
{
    spatialTree = GetRoomTreePort().CreateTree();
}

CQBehaviourRoom::~CQBehaviourRoom()
{
    if (spatialTree != nullptr)
        GetRoomTreePort().DestroyTree(spatialTree);
    spatialTree = nullptr;
    if (enterList != nullptr)
        DestroyActionList(enterList);
    if (exitList != nullptr)
        DestroyActionList(exitList);
    std::free(portals);
    std::free(occluders);
    std::free(instanceNames);
}

void CQBehaviourRoom::RegisterClass()
{
    RegisterBehaviourClass<CQBehaviourRoom>("CQBehaviourRoom", 0);
}

bool CQBehaviourRoom::IsA(uint32_t typeId) const
{
    static const uint32_t id = HashName("CQBehaviourRoom");
    return typeId == id || CQBehaviour::IsA(typeId);
}

void CQBehaviourRoom::ReadData(CQMode_World* world)
{
    ReadRecord(world->reader);
}

void CQBehaviourRoom::ReadRecord(CQDataReader& r)
{
    for (uint8_t& c : ambient)
        c = uint8_t(std::clamp(r.ReadInt(), 0, 127));
    if (r.ReadInt() != 0)
        roomFlags |= kRoomOwnAmbient;
    if (r.ReadInt() != 0)
        roomFlags |= kRoomFog;
    for (uint8_t& c : fogColour)
        c = uint8_t(std::clamp(r.ReadInt(), 0, 127));
    fogNear = r.ReadFloat();
    fogFar = r.ReadFloat();
    blendTime = r.ReadFloat();
    if (r.ReadInt() != 0)
        roomFlags |= kRoomOwnEnvironment;
    r.ReadInt();
    for (uint8_t& c : clearColour)
        c = uint8_t(r.ReadInt());
    const int32_t streamPortals = r.ReadInt();
    const int32_t wanted = std::max<int32_t>(
        std::clamp(streamPortals, 0, 0xFFFF), GetSettingInt("maxportalsperroom", "maxppr", kDefaultPortalsPerRoom));
    portalCapacity = uint16_t(std::clamp(wanted, 0, 0xFFFF));
    portals = static_cast<CQBehaviourPortal**>(std::calloc(std::max<size_t>(portalCapacity, 1), sizeof(void*)));
    if (portals == nullptr)
        portalCapacity = 0;
    ReadOccluders(r, r.ReadInt());
    simulationHash = r.ReadHash();
    const int32_t listed = r.ReadInt();
    sectorCount = 0;
    for (int32_t i = 0; i < listed && !r.RanOut(); ++i) {
        const uint32_t hash = r.ReadHash();
        if (sectorCount < kRoomMaxSectors)
            sectorHashes[sectorCount++] = hash;
    }
    const int32_t names = r.ReadInt();
    if (names > 0 && names < 0x10000) {
        // A table of pointers, then the strings.
        const size_t bytes = size_t(names) * (sizeof(char*) + kInstanceNameMax + 1);
        instanceNames = static_cast<char**>(std::calloc(1, bytes));
        char* text = instanceNames != nullptr ? reinterpret_cast<char*>(instanceNames + names) : nullptr;
        char scratch[kInstanceNameMax + 1];
        for (int32_t i = 0; i < names && !r.RanOut(); ++i) {
            if (text == nullptr) {
                r.ReadString(scratch, sizeof scratch);
                continue;
            }
            r.ReadString(text, kInstanceNameMax + 1);
            instanceNames[i] = text;
            text += std::strlen(text) + 1;
            ++instanceNameCount;
        }
    }
    const int32_t enter = r.ReadInt();
    if (enter != 0)
        enterList = r.ReadActionList("RoomEnter", enter, nullptr);
    const int32_t exit = r.ReadInt();
    if (exit != 0)
        exitList = r.ReadActionList("RoomExit", exit, nullptr);
    if (enterList != nullptr || exitList != nullptr)
        SetCallbackFlags(0x1, 0x1, 1, 0, 1);
    SetCallbackFlags(0, 0x40, 1, 0, 1);
    SetCallbackFlags(0x180, 0x180, 1, 0, 1);
}

void CQBehaviourRoom::ReadOccluders(CQDataReader& r, int32_t count)
{
    if (count <= 0)
        return;
    occluders = static_cast<Occluder*>(std::calloc(size_t(count), sizeof(Occluder)));
    for (int32_t i = 0; i < count && !r.RanOut(); ++i) {
        Occluder o{};
        o.nameHash = r.ReadHash();
        Vector3 position;
        position.x = r.ReadFloat();
        position.y = r.ReadFloat();
        position.z = r.ReadFloat();
        position.w = 1.0f;
        Quaternion q;
        q.x = r.ReadFloat();
        q.y = r.ReadFloat();
        q.z = r.ReadFloat();
        q.w = r.ReadFloat();
        const float w = r.ReadFloat();
        const float h = r.ReadFloat();
        const uint32_t occluderAxis = uint32_t(r.ReadInt());
        Transform t(0);
        t.Set(0, nullptr, &position);
        t.rotation = q;
        t.flags |= kTransformRotated;
        Matrix44 m;
        t.GetMatrix(&m);
        const float us[4] = {-w / 2, -w / 2, w / 2, w / 2};
        const float vs[4] = {-h / 2, h / 2, h / 2, -h / 2};
        for (int c = 0; c < 4; ++c) {
            const int k = occluderAxis == 1 ? 3 - c : c;
            o.corners[k] = AxisPoint(occluderAxis, us[c], vs[c]);
            bmTransformPoint4(m, &o.corners[k]);
            o.corners[k].w = 1.0f;
        }
        Vector3 n;
        Vector3 e1 = {o.corners[1].x - o.corners[0].x, o.corners[1].y - o.corners[0].y,
                      o.corners[1].z - o.corners[0].z, 0.0f};
        Vector3 e2 = {o.corners[2].x - o.corners[0].x, o.corners[2].y - o.corners[0].y,
                      o.corners[2].z - o.corners[0].z, 0.0f};
        bVectorCross(&n, e1, e2);
        bVectorNormalise(&n, n);
        o.plane = {n.x, n.y, n.z, bVector3Dot(n, o.corners[0])};
        if (occluders != nullptr)
            occluders[occluderCount++] = o;
    }
}

int CQBehaviourRoom::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage != 0 || world == nullptr)
        return result;
    if (!(world->worldFlags & kWorldNoCollisionNodes))
        ResolveSectors(world);
    if (simulationHash != 0)
        simulation = world->FindBehaviourOnNode(simulationHash, kBehaviourKindSimulation, nullptr);
    if (enterList != nullptr)
        BindActionList(enterList, world, node);
    if (exitList != nullptr)
        BindActionList(exitList, world, node);
    if (!(world->worldFlags & kWorldNoCollisionNodes))
        CreateRoomVolume(world);
    return result;
}

void CQBehaviourRoom::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    if (enterList != nullptr)
        ActionListNotify(enterList, world, firstPackage, sectorPackage);
    if (exitList != nullptr)
        ActionListNotify(exitList, world, firstPackage, sectorPackage);
}

void CQBehaviourRoom::Deactivate()
{
    CQBehaviour::Deactivate();
    if (enterList != nullptr)
        ActionListUnbind(enterList);
    if (exitList != nullptr)
        ActionListUnbind(exitList);
}

void CQBehaviourRoom::CreateRoomVolume(CQMode_World* world)
{
    CQSector* sector = Sector();
    if (world == nullptr || sector == nullptr || world->loadStage < kRoomVolumeFirstStage || simulation != nullptr)
        return;
    if (sector->KindCount(kBehaviourKindSimulation) == 0 && sector->KindCount(kBehaviourKindSimulationObject) == 0)
        return;
    BehaviourSimulationBase* tree = FirstSimulation(sector);
    if (tree == nullptr)
        tree = FirstSimulation(world->firstSector);
    if (tree == nullptr)
        return;
    // The room's own node first, then each ancestor in turn.
    int32_t parent = sector->CollisionNode();
    for (CQWorldNode* at = node; at != nullptr; at = at->Parent().Resolve()) {
        if (CQBehaviour* group = at->GetBehaviour(kBehaviourKindCollisionNode)) {
            parent = static_cast<CollisionNodeBase*>(group)->ShapeHandle();
            break;
        }
    }
    ReleaseRoomVolume();
    roomVolume = tree->AddCollisionNode(kRoomVolumeKindFlags, parent, this);
    roomVolumeWorld = roomVolume != -1 ? tree : nullptr;
}

void CQBehaviourRoom::ReleaseRoomVolume()
{
    if (roomVolume == -1)
        return;
    if (roomVolumeWorld != nullptr)
        roomVolumeWorld->RemoveCollisionNode(roomVolume);
    roomVolume = -1;
    roomVolumeWorld = nullptr;
}

int ChangeCurrentRoom(CQMode_World* world, CQBehaviourRoom* room)
{
    return world != nullptr ? world->SetCurrentRoom(room) : 0;
}

void CQBehaviourRoom::ResolveSectors(CQMode_World* world)
{
    for (int i = 0; i < sectorCount; ++i) {
        if (sectors[i] != nullptr)
            continue;
        sectors[i] = world->FindSectorByHash(sectorHashes[i]);
        if (sectors[i] != nullptr && world->currentRoom == this && !(sectors[i]->sectorFlags & kSectorWanted))
            sectors[i]->SetWanted(1, 0);
    }
}

void CQBehaviourRoom::SetSectors(CQSector* const* given, int count)
{
    sectorCount = std::clamp(count, 0, kRoomMaxSectors);
    for (int i = 0; i < kRoomMaxSectors; ++i)
        sectors[i] = i < sectorCount ? given[i] : nullptr;
}

void CQBehaviourRoom::AddPortal(CQBehaviourPortal* portal)
{
    for (int i = 0; i < portalCount; ++i)
        if (portals[i] == portal)
            return;
    if (portalCount >= portalCapacity)
        return;
    portals[portalCount++] = portal;
}

void CQBehaviourRoom::RemovePortal(CQBehaviourPortal* portal)
{
    for (int i = 0; i < portalCount; ++i) {
        if (portals[i] != portal)
            continue;
        std::memmove(portals + i, portals + i + 1, sizeof(void*) * size_t(portalCount - i - 1));
        portals[--portalCount] = nullptr;
        return;
    }
}

void CQBehaviourRoom::OnRemoveFromWorld(CQMode_World* world)
{
    if (world != nullptr && world->currentRoom == this)
        world->currentRoom = nullptr;
    for (CQSector*& sector : sectors)
        sector = nullptr;
    for (int i = 0; i < portalCount; ++i) {
        if (portals[i]->roomA == this)
            portals[i]->roomA = nullptr;
        if (portals[i]->roomB == this)
            portals[i]->roomB = nullptr;
        portals[i] = nullptr;
    }
    portalCount = 0;
    ReleaseRoomVolume();
    CQBehaviour::OnRemoveFromWorld(world);
}

CQSector* CQBehaviourRoom::Sector() const
{
    return node != nullptr ? node->Sector() : nullptr;
}

CQBehaviourRoom* CQBehaviourRoom::FindPortalCrossing(const Vector3& from, const Vector3& to,
                                                     CQBehaviourPortal** outPortal, bool allowOtherSectors,
                                                     bool allowOtherWorlds) const
{
    for (int i = 0; i < portalCount; ++i) {
        CQBehaviourPortal* p = portals[i];
        CQBehaviourRoom* beyond = nullptr;
        if (p->roomA == this && (p->portalFlags & kPortalPassAToB))
            beyond = p->roomB;
        else if (p->roomB == this && (p->portalFlags & kPortalPassBToA))
            beyond = p->roomA;
        if (beyond == nullptr)
            continue;
        CQSector* there = beyond->Sector();
        if (there != Sector()) {
            if (!allowOtherSectors)
                continue;
            if (there != nullptr && Sector() != nullptr && there->world != Sector()->world && !allowOtherWorlds)
                continue;
        }
        CQBehaviourRoom* entered = p->SegmentCrossing(from, to, this, nullptr);
        if (entered == nullptr)
            continue;
        if ((p->portalFlags & kPortalNeedsLoadedSector) && entered->Sector() != Sector() &&
            !SectorLoaded(entered->Sector()))
            continue;
        if (outPortal != nullptr)
            *outPortal = p;
        return entered;
    }
    return nullptr;
}

void CQBehaviourRoom::UpdateOccluderVolumes(const Vector3& eye)
{
    if (eye.x == occluderEye.x && eye.y == occluderEye.y && eye.z == occluderEye.z)
        return;
    for (int i = 0; i < occluderCount; ++i) {
        Occluder& o = occluders[i];
        const bool behind = bVector3Dot(o.plane, eye) - o.plane.w <= 0.0f;
        const Vector4* c = o.corners;
        if (behind)
            o.volume.SetFromPortalQuad(eye, c[3], c[2], c[1], c[0], 0.0f);
        else
            o.volume.SetFromPortalQuad(eye, c[0], c[1], c[2], c[3], 0.0f);
    }
    occluderEye = {eye.x, eye.y, eye.z, 1.0f};
}

bool CQBehaviourRoom::IsQuadOccluded(const Vector4* quad, const Vector3& eye, bool volumesCurrent)
{
    if (occluderCount == 0)
        return false;
    if (!volumesCurrent)
        UpdateOccluderVolumes(eye);
    for (int i = 0; i < occluderCount; ++i)
        if (QuadInside(quad, occluders[i].volume.planes, 6))
            return true;
    return false;
}

void CQBehaviourRoom::TraversePortals(PortalWalk* walk, PlaneRange range)
{
    if (walk->count >= kViewRecordCount)
        return;
    ViewRecord* records = walk->records;
    ViewRecord* cur = &records[walk->count];
    const Vector3& eye = walk->camera.eye;

    // Occluders join the range through which the room is seen.
    for (int i = 0; i < occluderCount; ++i) {
        const Occluder& o = occluders[i];
        Vector3 quad[4];
        const bool behind = bVector3Dot(o.plane, eye) - o.plane.w <= 0.0f;
        for (int c = 0; c < 4; ++c)
            quad[c] = o.corners[behind ? 3 - c : c];
        const PlaneRange clip = range;
        walk->pool->AddFromPoint(eye, quad, 4, true, &range, &clip);
    }

    const CQBehaviourPortal* entry = cur->entryPortal;
    const bool stops = (cur->recordFlags & kViewRecordStops) != 0;
    ViewRecord* mine;
    if (!(roomFlags & kRoomReached)) {
        roomFlags |= kRoomReached;
        viewRecord = walk->count++;
        cur->room = this;
        cur->paths = 1;
        cur->range = range;
        mine = cur;
    } else {
        mine = &records[viewRecord];
        ++mine->paths;
        mine->frustum = *walk->frustum;
        walk->pool->AppendRange(&mine->range, range);
    }

    if (CQSector* sector = Sector(); sector != nullptr && !(sector->sectorFlags & kSectorVisible)) {
        walk->sectors->Append(sector);
        sector->sectorFlags |= kSectorVisible;
    }

    if (stops)
        return;
    if (entry != nullptr && ((entry->roomA == this && !(entry->portalFlags & kPortalContinueInA)) ||
                             (entry->roomB == this && !(entry->portalFlags & kPortalContinueInB))))
        return;

    for (int i = 0; i < portalCount; ++i) {
        CQBehaviourPortal* p = portals[i];
        if (p == entry || (p->portalFlags & (kPortalClosed | kPortalInWalk)))
            continue;
        const bool fromA = p->roomA == this;
        CQBehaviourRoom* other = fromA ? p->roomB : p->roomA;
        if (fromA) {
            if (!(p->portalFlags & kPortalViewAToB) || (entry != nullptr && !(p->portalFlags & kPortalContinueInA)))
                continue;
        } else if (!(p->portalFlags & kPortalViewBToA) ||
                   (entry != nullptr && !(p->portalFlags & kPortalContinueInB))) {
            continue;
        }
        if (other == nullptr)
            continue;
        CQSector* otherSector = other->Sector();
        if ((p->portalFlags & kPortalNeedsLoadedSector) && otherSector != Sector() && !SectorLoaded(otherSector))
            continue;
        // The room the portal is seen from decides its occluders.
        ViewRecord seenFrom = *mine;
        seenFrom.room = this;
        if (p->ClipView(seenFrom, *walk->frustum, walk->camera) != 0)
            continue;
        const bool cameraOnB = (p->portalFlags & kPortalCameraOnB) != 0;
        if (fromA == cameraOnB)
            continue;
        if (otherSector == nullptr || !(otherSector->sectorFlags & kSectorActive) ||
            ((otherSector->sectorFlags & kSectorStreamed) && !otherSector->IsLoaded()))
            continue;
        Vector3 quad[4];
        for (int c = 0; c < 4; ++c)
            quad[c] = p->corners[cameraOnB ? c : 3 - c];
        const PlaneRange through = walk->pool->AddFromPoint(eye, quad, 4, false, nullptr, &range);
        if (through.Empty())
            continue;
        // The record after the last is the scratch for the room beyond; without one the walk
        // reaches no further rooms.
        if (walk->count >= kViewRecordCount)
            return;
        ViewRecord& next = records[walk->count];
        next = *mine;
        next.frustum = *walk->frustum;
        next.entryPortal = p;
        next.recordFlags = 0;
        if (otherSector != Sector())
            next.recordFlags |= kViewRecordAcrossSectors;
        if (entry != nullptr && (p->portalFlags & kPortalStopBeyond))
            next.recordFlags |= kViewRecordStops;
        p->portalFlags |= kPortalInWalk;
        other->TraversePortals(walk, through);
        p->portalFlags &= ~kPortalInWalk;
    }
}

void ClearPortalPassFlags(CQSector* sector)
{
    for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindPortal); ++i)
        static_cast<CQBehaviourPortal*>(sector->KindAt(kBehaviourKindPortal, i))->portalFlags &=
            ~(kPortalTested | kPortalInWalk);
    for (uint32_t i = 0; i < sector->KindCount(kBehaviourKindRoom); ++i) {
        auto* room = static_cast<CQBehaviourRoom*>(sector->KindAt(kBehaviourKindRoom, i));
        room->roomFlags &= ~kRoomReached;
        room->viewRecord = -1;
    }
}

int WalkPortalsFrom(CQBehaviourRoom* room, PortalWalk* walk)
{
    walk->count = 0;
    for (int i = 0; i < kViewRecordCount; ++i) {
        walk->records[i].range = {};
        walk->records[i].secondRange = {};
    }
    ViewRecord& first = walk->records[0];
    first.frustum = *walk->frustum;
    first.recordFlags = 0;
    first.paths = 0;
    first.entryPortal = nullptr;
    first.room = nullptr;
    PlaneRange range;
    if (walk->pool->capacity > 0) {
        walk->pool->Clear();
        range = walk->pool->AddBox(walk->frustum->planes, false, nullptr, 1.0f);
    }
    first.range = range;
    if (room != nullptr) {
        CQSector* sector = room->Sector();
        if (sector == nullptr || (sector->sectorFlags & kSectorActive)) {
            room->roomFlags &= ~kRoomReached;
            room->viewRecord = -1;
            room->TraversePortals(walk, range);
        }
    }
    return walk->count;
}

void RegisterRoomAndPortalClasses()
{
    CQBehaviourPortal::RegisterClass();
    CQBehaviourRoom::RegisterClass();
}
