#include "engine/behaviours/sky_box.h"

#include "display/device/queries.h"
#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/core/camera.h"
#include "engine/core/camera_context.h"
#include "engine/registry/data_reader.h"
#include "engine/resources/resource_manager.h"
#include "engine/world/render_items.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/maths_types.h"
#include "maths/scalar.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/memory/memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

const SkyBoxGhost kSkyBoxGhosts[kSkyGhostCount] = {
    {30.0f, 1.5f, 0, 127, 127, 127},  {60.0f, 1.2f, 1, 127, 127, 127}, {50.0f, 0.5f, 2, 127, 127, 127},
    {40.0f, 0.4f, 3, 127, 127, 127},  {70.0f, -0.7f, 0, 127, 127, 127}, {90.0f, -1.0f, 1, 127, 127, 127},
    {40.0f, -1.3f, 2, 127, 127, 127},
};

namespace {

constexpr char kSkyBufferName[] = "_skyBox";
const AllocParams kSkyBufferParams = {nullptr, "CQBehaviourSkyBox: VB", 0x2, 0, 0, nullptr};
constexpr uint32_t kSkyLockFlags = 1024;
constexpr int kSkyVertexKind = 0;

// Callback requests: the frame's sun size, the box (value and mask 0x88, node flag 0x40
// cleared) and, with any flag, the sun after the nodes.
constexpr uint32_t kRequestSubmitRender = 0x800;
constexpr uint32_t kRequestBox = 0x88;
constexpr uint32_t kRequestSun = 0x10;
constexpr uint32_t kNoVisibilityTest = 0x40;

constexpr int kRegisterByPackage = 2;
constexpr int kSamplerParameterZero = 0;
constexpr int kSamplerParameterOne = 1;
constexpr int kSamplerClamp = 3;
constexpr int kSamplerBoxFilter = 4;
constexpr int kBoxBlendPair = 4;
constexpr int kSunBlendPair = 1;
constexpr int kColourWriteEvery = 30;
constexpr int kColourWriteLockedMask = 14;
constexpr int kReflectionPassKind = 1;
// The sun lies inside the box.
constexpr float kSunDistanceShare = 0.99f;
constexpr float kSkyCornerShare = 0.98f;
constexpr float kDegrees = kPi / 180.0f;
// The quad's corners lie up to sqrt(2) sun sizes from its centre, plus the sky's distance.
constexpr float kSunQuadHeadroom = 4.0f;

// The face table: four strip vertices a face, 0 top (+y), 1 bottom (-y), 2 (-x), 3 (+x), 4 (+z),
// 5 (-z).
constexpr float kFaceCorners[kSkyFaceCount][4][3] = {
    {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},     {{-1, -1, -1}, {-1, -1, 1}, {1, -1, -1}, {1, -1, 1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}}, {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},     {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
};
constexpr float kFaceNormals[kSkyFaceCount][3] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};

bdTexture* FoundOrDefault(uint32_t hash)
{
    bdTexture* found = hash != 0 ? bdFindTextureResource(hash) : nullptr;
    return found != nullptr ? found : bdGetWhiteTexture();
}

Vector3 CameraPosition()
{
    Vector4 eye;
    bdGetCameraPosition(&eye);
    return Vector3{eye.x, eye.y, eye.z, 1.0f};
}

Vector3 CameraAxis(int row)
{
    const Matrix44& m = bdGetCameraOrientation();
    return Vector3{m.m[row][0], m.m[row][1], m.m[row][2], 0.0f};
}

bdQuadVertex Vertex(const Vector3& at, uint32_t colour, float u, float v)
{
    bdQuadVertex out{};
    out.x = at.x;
    out.y = at.y;
    out.z = at.z;
    out.colour = colour;
    out.u = u;
    out.v = v;
    return out;
}

Vector3 Offset(const Vector3& p, const Vector3& d, float s)
{
    return Vector3{p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, 1.0f};
}

// A quad in the draw's own queries: issued anew only when asked.
void DrawInQuery(bdQuery* query, bool issue, const bdQuadVertex* quad)
{
    const bool around = issue && query != nullptr;
    if (around)
        bdQueryIssueBegin(query);
    bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, quad, 4);
    if (around)
        bdQueryIssueEnd(query);
}

} // namespace

SkyBoxResource::SkyBoxResource(CQBehaviourSkyBox* owner) : CQResource(0, uint32_t(0), kResourceTypeSkybox), sky(owner)
{
    flags |= kResRunTime;
}

int SkyBoxResource::Fixup(Package*)
{
    for (int i = 0; i < kSkyFaceCount; ++i)
        sky->faceTextures[i] = sky->faceTextureHashes[i] != 0 ? FoundOrDefault(sky->faceTextureHashes[i]) : nullptr;
    sky->sunTexture = sky->sunTextureHash != 0 ? FoundOrDefault(sky->sunTextureHash) : nullptr;
    sky->ghostTexture = sky->ghostTextureHash != 0 ? FoundOrDefault(sky->ghostTextureHash) : nullptr;
    return 1;
}

void SkyBoxResource::Unload()
{
    for (bdTexture*& texture : sky->faceTextures)
        texture = nullptr;
    sky->sunTexture = nullptr;
    sky->ghostTexture = nullptr;
}

CQBehaviourSkyBox::CQBehaviourSkyBox(CQWorldNode* owningNode)
    : CQBehaviour(owningNode, kBehaviourKindSkyBox), resource(this)
{
    visibleQuery = bdCreateQuery(kQueryOcclusion, 0);
    allQuery = bdCreateQuery(kQueryOcclusion, 0);
    SetCallbackFlags(kRequestSubmitRender, kRequestSubmitRender, 1, 0, 1);
}

CQBehaviourSkyBox::~CQBehaviourSkyBox()
{
    if ((resource.flags & kResRegistered) != 0 && g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(&resource);
    if (vertexBuffer != nullptr)
        bkReleaseResource(&vertexBuffer->header);
    vertexBuffer = nullptr;
    if (visibleQuery != nullptr)
        bdDeleteQuery(visibleQuery);
    if (allQuery != nullptr)
        bdDeleteQuery(allQuery);
}

uint32_t CQBehaviourSkyBox::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSkyBox::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourSkyBox::ApplySettings(const SkyBoxSettings& s)
{
    registrationHash = s.registrationHash;
    skyFlags = s.flags & (kSkySunDisc | kSkyLensGhosts | kSkyGlow | kSkyAzimuthFollowsNode);
    std::memcpy(faceColour, s.faceColour, sizeof faceColour);
    std::memcpy(glowColour, s.glowColour, sizeof glowColour);
    const auto finite = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    sunSize = finite(s.sunSize, 25.0f);
    azimuth = finite(s.azimuth, 0.0f);
    elevation = finite(s.elevation, 45.0f);
    turnPeriod = finite(s.turnPeriod, 0.0f);
    sideTop = finite(s.sideTop, 0.0f);
    sideBottom = finite(s.sideBottom, 1.0f);
    std::memcpy(faceTextureHashes, s.faceTextures, sizeof faceTextureHashes);
    sunTextureHash = s.sunTexture;
    ghostTextureHash = s.ghostTexture;
    BuildVertexBuffer();
    if (node != nullptr && !node->IsNone())
        resource.nameHash = node->NameHash();
    if (skyFlags != 0)
        SetCallbackFlags(kRequestSun, kRequestSun, 1, 0, 1);
    SetCallbackFlags(kRequestBox, kRequestBox, 1, 0, 1);
    SetCallbackFlags(0, kNoVisibilityTest, 1, 0, 1);
}

void CQBehaviourSkyBox::ReadData(CQMode_World* world)
{
    if (world == nullptr)
        return;
    CQDataReader& r = world->reader;
    const uint32_t nodeHash = node != nullptr && !node->IsNone() ? node->NameHash() : 0;
    const char* caller = "CQBehaviourSkyBox::ReadData";
    SkyBoxSettings s;
    s.sideTop = r.ReadFiniteFloat(0.0f, caller, nodeHash, "top coordinate");
    s.sideBottom = r.ReadFiniteFloat(1.0f, caller, nodeHash, "bottom coordinate");
    s.turnPeriod = r.ReadFiniteFloat(0.0f, caller, nodeHash, "turn period");
    for (uint8_t& c : s.faceColour)
        c = uint8_t(std::clamp(r.ReadInt(), 0, 255));
    if (r.ReadInt() & 1)
        s.flags |= kSkySunDisc;
    s.sunSize = r.ReadFiniteFloat(25.0f, caller, nodeHash, "sun size");
    if (r.ReadInt() & 1)
        s.flags |= kSkyAzimuthFollowsNode;
    s.azimuth = r.ReadFiniteFloat(0.0f, caller, nodeHash, "azimuth");
    s.elevation = r.ReadFiniteFloat(45.0f, caller, nodeHash, "elevation");
    if (r.ReadInt() & 1)
        s.flags |= kSkyGlow;
    for (int i = 0; i < 4; ++i) {
        const int value = std::clamp(r.ReadInt(), 0, 255);
        s.glowColour[i] = uint8_t(i == 3 ? value * 127 / 255 : value);
    }
    if (r.ReadInt() & 1)
        s.flags |= kSkyLensGhosts;
    s.registrationHash = uint32_t(r.ReadInt());
    for (uint32_t& hash : s.faceTextures)
        hash = r.ReadHash();
    s.sunTexture = r.ReadHash();
    s.ghostTexture = r.ReadHash();
    ApplySettings(s);
}

void CQBehaviourSkyBox::ReadEntityData(const NodeCreationRecord* record, int flag)
{
    CQBehaviour::ReadEntityData(record, flag);
    if (record != nullptr)
        ApplySettings(static_cast<const SkyBoxCreationRecord*>(record)->settings);
}

void CQBehaviourSkyBox::Activate(CQMode_World* world, int32_t firstPackage, int32_t sectorPackage)
{
    CQBehaviour::Activate(world, firstPackage, sectorPackage);
    // The textures are there once the sector's packages are.
    resource.Fixup(nullptr);
    if (registrationHash == 0 || (resource.flags & kResRegistered) != 0)
        return;
    resource.nameHash = registrationHash;
    resource.flags |= kResNamedByHash;
    CQResource::Register(&resource, 0, uint32_t(sectorPackage), kRegisterByPackage, 0, 0);
}

void CQBehaviourSkyBox::Deactivate()
{
    if ((resource.flags & kResRegistered) != 0 && g_resourceManager != nullptr)
        g_resourceManager->UnregisterResource(&resource);
    CQBehaviour::Deactivate();
}

void CQBehaviourSkyBox::BuildVertexBuffer()
{
    if (vertexBuffer == nullptr &&
        bdCreateVertexBuffer(kSkyBufferName, &vertexBuffer, kSkyVertexCount, kSkyVertexKind, kVertexBufferSingle,
                             &kSkyBufferParams, 0, 0) == 0)
        vertexBuffer = nullptr;
    if (vertexBuffer == nullptr)
        return;
    auto* out = static_cast<bdQuadVertex*>(bdVertexBufferLock(vertexBuffer, kSkyLockFlags));
    if (out == nullptr)
        return;
    const uint32_t colour = bdPackColour7(faceColour[0], faceColour[1], faceColour[2], faceColour[3]);
    for (int f = 0; f < kSkyFaceCount; ++f) {
        float uv[4][2] = {{0, sideTop}, {1, sideTop}, {0, sideBottom}, {1, sideBottom}};
        if (f == 0) {
            const float top[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
            std::memcpy(uv, top, sizeof uv);
        } else if (f == 1) {
            const float bottom[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
            std::memcpy(uv, bottom, sizeof uv);
        }
        for (int v = 0; v < 4; ++v) {
            const float* p = kFaceCorners[f][v];
            out[4 * f + v] = Vertex(Vector3{p[0], p[1], p[2], 1.0f}, colour, uv[v][0], uv[v][1]);
        }
    }
    bdVertexBufferUnlock(vertexBuffer);
}

float CQBehaviourSkyBox::SkyDistance()
{
    return g_currentCamera != nullptr ? kSkyCornerShare * g_currentCamera->farClip / std::sqrt(3.0f) : 0.0f;
}

void CQBehaviourSkyBox::SubmitRender()
{
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    bdGetViewport(&x, &y, &width, &height);
    float fovH = 0.0f, fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    sunScreenSize = height > 0.0f ? sunSize / (height * 0.5f) * std::tan(fovV * 0.5f) * kSunDistanceShare *
                                        SkyDistance()
                                  : 0.0f;
    // A sun this large (a damaged size) would put the quad's corners past the float range.
    if (!std::isfinite(sunScreenSize * kSunQuadHeadroom))
        sunScreenSize = 0.0f;
}

Matrix44 CQBehaviourSkyBox::BoxMatrix(float seconds) const
{
    float turn = turnPeriod != 0.0f ? seconds / (turnPeriod * 60.0f) * (2.0f * kPi) : 0.0f;
    // A period too small for its turns to be counted (a damaged file's) leaves the box unturned
    // rather than filling the matrix with NaN.
    if (!std::isfinite(turn))
        turn = 0.0f;
    const float c = std::cos(turn), s = std::sin(turn);
    const float d = SkyDistance();
    const Vector3 eye = CameraPosition();
    // Rows: a cube point v goes to eye + d x (v turned about y by `turn`).
    Matrix44 m{{{c * d, 0.0f, -s * d, 0.0f}, {0.0f, d, 0.0f, 0.0f}, {s * d, 0.0f, c * d, 0.0f}, {eye.x, eye.y, eye.z, 1.0f}}};
    return m;
}

uint32_t CQBehaviourSkyBox::FacesToDraw(const Matrix44& box) const
{
    uint32_t mask = 0;
    for (int f = 0; f < kSkyFaceCount; ++f)
        if (faceTextures[f] != nullptr)
            mask |= 1u << f;
    float fovH = 0.0f, fovV = 0.0f;
    bdGetFieldOfView(&fovH, &fovV);
    if (mask == 0 || !(fovH < kSkyCullFieldOfView && fovV < kSkyCullFieldOfView))
        return mask;
    const Vector3 view = CameraAxis(2);
    for (int f = 0; f < kSkyFaceCount; ++f) {
        const float* n = kFaceNormals[f];
        // The face's outward normal as the box turns it (rows 0 to 2 without their scale).
        float out[3];
        for (int axis = 0; axis < 3; ++axis)
            out[axis] = n[0] * box.m[0][axis] + n[1] * box.m[1][axis] + n[2] * box.m[2][axis];
        if (out[0] * view.x + out[1] * view.y + out[2] * view.z < 0.0f)
            mask &= ~(1u << f);
    }
    return mask;
}

void CQBehaviourSkyBox::DrawStage0(void*)
{
    if (g_currentCamera == nullptr || vertexBuffer == nullptr)
        return;
    CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
    const Matrix44 box = BoxMatrix(world != nullptr ? world->modeTime : 0.0f);
    const uint32_t faces = FacesToDraw(box);
    if (faces == 0)
        return;
    bdSetRenderMode(kRenderMode3D, 0);
    bdSetObjectMatrix(box);
    const int fog = bdGetRenderState(kRsFog);
    if (node == nullptr || node->IsNone() || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, kBoxBlendPair, 0);
        bdSetRenderState(kRsFog, 0, 0);
        bdSetTextureStageState(0, kSamplerParameterZero, kSamplerBoxFilter, 0);
    }
    // A reflection pass keeps the colour mask locked; the sky draws every channel all the same.
    const bool locked = bdIsRenderStateLocked(kRsColourWrite) != 0;
    if (locked) {
        bdUnlockRenderState(kRsColourWrite);
        bdSetRenderState(kRsColourWrite, kColourWriteEvery, 0);
    }
    for (int f = 0; f < kSkyFaceCount; ++f) {
        if ((faces & (1u << f)) == 0)
            continue;
        bdSetTexture(0, faceTextures[f]);
        bdDrawVertexBuffer(kPrimitiveTriangleStrip, vertexBuffer, 4 * f, 4);
    }
    if (locked) {
        bdSetRenderState(kRsColourWrite, kColourWriteLockedMask, 0);
        bdLockRenderState(kRsColourWrite);
    }
    bdSetRenderState(kRsFog, fog, 0);
    bdResetObjectMatrix();
}

void CQBehaviourSkyBox::DrawStage1(void* view)
{
    bdSetTextureStageState(0, kSamplerParameterOne, kSamplerClamp, 0);
    DrawStage0(view);
}

void CQBehaviourSkyBox::GetSunPosition(Vector3* position, Vector3* direction)
{
    const Vector3 eye = CameraPosition();
    if ((skyFlags & kSkyAzimuthFollowsNode) != 0 && node != nullptr && !node->IsNone() &&
        node->TransformField() != nullptr) {
        const Vector3& at = node->TransformField()->position;
        azimuth = std::atan2(eye.x - at.x, eye.y - at.y) / kDegrees;
    }
    const float a = azimuth * kDegrees, e = elevation * kDegrees;
    const Vector3 d{std::sin(a) * std::cos(e), -std::sin(e), std::cos(a) * std::cos(e), 0.0f};
    if (direction != nullptr)
        *direction = d;
    if (position != nullptr)
        *position = Offset(eye, d, kSunDistanceShare * SkyDistance());
}

void CQBehaviourSkyBox::BuildSunQuad(bdQuadVertex out[4])
{
    Vector3 p{};
    GetSunPosition(&p, nullptr);
    const float h = sunScreenSize * std::sqrt(2.0f);
    const Vector3 right = CameraAxis(0), up = CameraAxis(1);
    const uint32_t white = bdPackColour7(127, 127, 127, 127);
    out[0] = Vertex(Offset(p, up, -h), white, 0.0f, 0.0f);
    out[1] = Vertex(Offset(p, right, h), white, 1.0f, 0.0f);
    out[2] = Vertex(Offset(p, right, -h), white, 0.0f, 1.0f);
    out[3] = Vertex(Offset(p, up, h), white, 1.0f, 1.0f);
    bdSetRenderMode(kRenderMode3D, 0);
    bdResetObjectMatrix();
    bdSetTexture(0, sunTexture != nullptr ? sunTexture : bdGetWhiteTexture());
}

float CQBehaviourSkyBox::MeasureSunVisibility()
{
    // The visible-pixels query's readiness decides, as it was issued last.
    bool ready = false;
    if (queriesIssued) {
        if (allQuery != nullptr)
            bdQueryGetResult(allQuery);
        ready = visibleQuery != nullptr && bdQueryGetResult(visibleQuery) != 0;
    }
    if (ready && allQuery != nullptr && allQuery->result != 0)
        sunVisibility = std::min(1.0f, float(visibleQuery->result) / float(allQuery->result));
    const bool issue = !queriesIssued || ready;
    bdQuadVertex quad[4];
    BuildSunQuad(quad);
    bdSetRenderState(kRsDepthWrite, 0, 0);
    bdSetRenderState(kRsColourWrite, 0, 0);
    bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
    DrawInQuery(allQuery, issue, quad);
    bdSetRenderState(kRsDepthWrite, 1, 0);
    bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
    DrawInQuery(visibleQuery, issue, quad);
    bdSetRenderState(kRsColourWrite, kColourWriteEvery, 0);
    bdSetRenderState(kRsDepthWrite, 0, 0);
    if (issue && (allQuery != nullptr || visibleQuery != nullptr))
        queriesIssued = true;
    return sunVisibility;
}

void CQBehaviourSkyBox::DrawStage2(void*)
{
    if (g_currentCamera == nullptr)
        return;
    bool allowed = true;
    if (CurrentRenderCallbackPass().kind == kReflectionPassKind) {
        allowed = false;
        bdSetRenderState(kRsColourWrite, kColourWriteEvery, 0);
    }
    const bool measure = allowed && (skyFlags & (kSkyGlow | kSkyLensGhosts)) != 0;
    if ((skyFlags & kSkySunDisc) == 0 && !measure)
        return;
    if (measure)
        MeasureSunVisibility();
    Vector3 sun{};
    GetSunPosition(&sun, nullptr);
    bdSetRenderMode(kRenderMode3D, 0);
    bdResetObjectMatrix();
    Vector4 projected{};
    const Vector4 in{sun.x, sun.y, sun.z, 1.0f};
    bdProjectPoints(&projected, &in, 1);
    float vx = 0.0f, vy = 0.0f, width = 0.0f, height = 0.0f;
    bdGetViewport(&vx, &vy, &width, &height);
    const float x = projected.x, y = projected.y;
    if (!(projected.z >= 0.0f && projected.z <= 1.0f) || std::fabs(x) > width + sunScreenSize ||
        std::fabs(y) > height + sunScreenSize)
        return;
    if (node == nullptr || node->IsNone() || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsDepthWrite, 0, 0);
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsAlphaBlend, 1, 0);
        bdSetRenderState(kRsBlendMode, kSunBlendPair, 0);
        bdSetTextureStageState(0, kSamplerParameterOne, kSamplerClamp, 0);
    }

    if (allowed && (skyFlags & kSkyGlow) != 0) {
        const float d = std::sqrt(x * x + y * y);
        const float f = (width + height) > 0.0f ? (1.0f - 3.0f * d / (width + height)) * sunVisibility : 0.0f;
        if (f > 0.0f) {
            const int alpha = int(f * float(glowColour[3]));
            bdSetRenderState(kRsDepthCompare, kCompareAlways, 0);
            bdSetRenderMode(kRenderMode2D, 0);
            // Plain colour: an empty stage would read black under the vertex colour.
            bdSetTexture(0, bdGetWhiteTexture());
            const uint32_t colour = bdPackColour7(glowColour[0], glowColour[1], glowColour[2], alpha);
            const float l = -width * 0.5f, r = width * 0.5f, t = height * 0.5f, b = -height * 0.5f;
            const bdQuadVertex rect[4] = {Vertex(Vector3{l, t, 0.0f, 1.0f}, colour, 0, 0),
                                          Vertex(Vector3{r, t, 0.0f, 1.0f}, colour, 1, 0),
                                          Vertex(Vector3{l, b, 0.0f, 1.0f}, colour, 0, 1),
                                          Vertex(Vector3{r, b, 0.0f, 1.0f}, colour, 1, 1)};
            bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, rect, 4);
        }
    }

    if ((skyFlags & kSkySunDisc) != 0) {
        bdQuadVertex quad[4];
        BuildSunQuad(quad);
        bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
        bdDrawPrimitiveDefault(kPrimitiveTriangleStrip, quad, 4);
    }

    if (allowed && (skyFlags & kSkyLensGhosts) != 0 && ghosts != nullptr && ghostCount > 0) {
        const float reach = width * width + height * height;
        const float f = reach > 0.0f ? (1.0f - 5.0f * (x * x + y * y) / reach) * sunVisibility : 0.0f;
        CQMode_World* world = node != nullptr && !node->IsNone() ? node->GetWorld() : nullptr;
        if (f > 0.0f && world != nullptr) {
            const int alpha = int(f * 127.99f) / 2;
            bdSetRenderState(kRsDepthCompare, kCompareLessEqual, 0);
            bdSetRenderMode(kRenderMode2D, 0);
            bdSetTexture(0, ghostTexture != nullptr ? ghostTexture : bdGetWhiteTexture());
            const uint32_t count = uint32_t(ghostCount) * 4;
            uint32_t room = 0;
            auto* out = static_cast<bdQuadVertex*>(world->GetVertexSpace(&room, count));
            if (out != nullptr && room >= count) {
                for (int32_t i = 0; i < ghostCount; ++i) {
                    const SkyBoxGhost& g = ghosts[i];
                    const float cx = g.position * x, cy = g.position * y, s = g.halfSize;
                    const float u0 = (g.quarter & 1) ? 0.5f : 0.0f, v0 = (g.quarter & 2) ? 0.5f : 0.0f;
                    const uint32_t colour = bdPackColour7(g.red, g.green, g.blue, alpha);
                    out[4 * i + 0] = Vertex(Vector3{cx - s, cy + s, 0.0f, 1.0f}, colour, u0, v0);
                    out[4 * i + 1] = Vertex(Vector3{cx + s, cy + s, 0.0f, 1.0f}, colour, u0 + 0.5f, v0);
                    out[4 * i + 2] = Vertex(Vector3{cx - s, cy - s, 0.0f, 1.0f}, colour, u0, v0 + 0.5f);
                    out[4 * i + 3] = Vertex(Vector3{cx + s, cy - s, 0.0f, 1.0f}, colour, u0 + 0.5f, v0 + 0.5f);
                }
                world->AppendVertices(count, kPrimitiveQuadStrips);
            }
        }
    }
    bdSetRenderMode(kRenderMode3D, 0);
}
