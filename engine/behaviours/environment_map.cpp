#include "engine/behaviours/environment_map.h"

#include "display/debug/screenshot.h"
#include "display/resources/render_target.h"
#include "display/text/font.h"
#include "engine/core/blend_curves.h"
#include "engine/core/camera_context.h"
#include "engine/designer/catalogue.h"
#include "engine/designer/entity_class.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/frustum.h"
#include "maths/matrix.h"
#include "maths/quaternion.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"
#include "display/states/render_states.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kKeyFlags = 0xa96aaa32;
constexpr uint32_t kKeyCubeSize = 0xa278ec0b;
constexpr uint32_t kKeyColourBits = 0xb386e416;
constexpr uint32_t kKeyTargetFlags = 0x5c7bfbac;
constexpr uint32_t kKeyFacesPerFrame = 0xad5b72c2;
constexpr uint32_t kKeyWorldFaces = 0xf82211b9;
constexpr uint32_t kKeyFaceColours[6] = {0xd0ee5bea, 0x4745f360, 0xd718b8ec, 0x40b31066, 0xdf039de6, 0x48a8356c};
constexpr uint32_t kKeyClearDepth = 0x89bc1aaa;
constexpr uint32_t kKeyWholeSectors = 0xac48dba4;
constexpr uint32_t kKeyViewLayer = 0x0a9e569c;
constexpr uint32_t kKeyNearClip = 0xe0bb9e7e;
constexpr uint32_t kKeyFarClip = 0xfd5ed9fb;

// Callback requests: the behaviour's own (value and mask 0xA8), then node flag 0x40 cleared.
constexpr uint32_t kRequests = 0xA8;
constexpr uint32_t kNoVisibilityTest = 0x40;
constexpr uint32_t kCameraUpdateView = 0x20;
constexpr int kNodeLists = kSectorListCount;
constexpr int kFramePasses = 3;
constexpr int kRenderStateCull = 7;

class SettingsReader {
public:
    explicit SettingsReader(const CQEntityClass* instance) : instance_(instance) {}
    template <class T>
    void Field(uint32_t key, T* out) const
    {
        if (instance_ == nullptr)
            return;
        const int32_t at = EngineCatalogueFieldOffset(instance_->typeHash, key, uint32_t(sizeof(void*)));
        if (at >= 0)
            std::memcpy(out, const_cast<CQEntityClass*>(instance_)->Attributes() + at, sizeof *out);
    }

private:
    const CQEntityClass* instance_;
};

bool NodeUsable(const CQWorldNode* node)
{
    return node != nullptr && !node->IsNone();
}

} // namespace

const float CQBehaviourDynamicEnvironmentMap::kFaceAxes[kFaces][2][3] = {
    {{-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 1, 0}},  {{0, -1, 0}, {0, 0, -1}},
    {{0, 1, 0}, {0, 0, 1}},  {{0, 0, -1}, {0, 1, 0}}, {{0, 0, 1}, {0, 1, 0}},
};

EnvironmentMapSettings ReadEnvironmentMapSettings(const CQEntityClass* instance)
{
    EnvironmentMapSettings s;
    const SettingsReader r(instance);
    r.Field(kKeyFlags, &s.flags);
    r.Field(kKeyCubeSize, &s.cubeSize);
    r.Field(kKeyColourBits, &s.colourBits);
    r.Field(kKeyTargetFlags, &s.targetFlags);
    r.Field(kKeyFacesPerFrame, &s.facesPerFrame);
    r.Field(kKeyWorldFaces, &s.worldFaces);
    for (int i = 0; i < 6; ++i)
        r.Field(kKeyFaceColours[i], &s.faceColour[i]);
    r.Field(kKeyClearDepth, &s.clearDepth);
    uint8_t whole = s.wholeSectors ? 1 : 0;
    r.Field(kKeyWholeSectors, &whole);
    s.wholeSectors = whole != 0;
    r.Field(kKeyViewLayer, &s.viewLayer);
    r.Field(kKeyNearClip, &s.nearClip);
    r.Field(kKeyFarClip, &s.farClip);
    return s;
}

CQBehaviourDynamicEnvironmentMap::CQBehaviourDynamicEnvironmentMap(CQWorldNode* owner) : CQBehaviour(owner, kKind)
{
    SetCallbackFlags(kRequests, kRequests, 1, 0, 1);
    SetCallbackFlags(0, kNoVisibilityTest, 1, 0, 1);
    for (int i = 0; i < kFaces; ++i) {
        CQCamera& camera = cameras_[i];
        camera.SetFieldOfView(90.0f, 90.0f, kBlendAtOnce, 1.0f);
        const Vector3 direction{kFaceAxes[i][0][0], kFaceAxes[i][0][1], kFaceAxes[i][0][2], 0.0f};
        const Vector3 up{kFaceAxes[i][1][0], kFaceAxes[i][1][1], kFaceAxes[i][1][2], 0.0f};
        Quaternion orientation;
        bQuatLookAt(&orientation, direction, &up);
        camera.OwnTransform().rotation = orientation;
        camera.OwnTransform().UpdateRotatedFlag();
    }
}

CQBehaviourDynamicEnvironmentMap::~CQBehaviourDynamicEnvironmentMap()
{
    for (CQCamera& camera : cameras_) {
        if (g_currentCamera == &camera)
            g_currentCamera = nullptr;
    }
    if (target_ != nullptr)
        bdDeleteRenderTarget(target_);
    target_ = nullptr;
}

uint32_t CQBehaviourDynamicEnvironmentMap::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourDynamicEnvironmentMap::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviour::IsA(typeId);
}

void CQBehaviourDynamicEnvironmentMap::OnAddToWorld(CQMode_World* world)
{
    if (world != nullptr)
        world->worldFlags |= kWorldReflectionPlanes;
}

int CQBehaviourDynamicEnvironmentMap::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviour::Notify(world, stage);
    if (stage == 0 && world != nullptr)
        world->worldFlags |= kWorldReflectionPlanes;
    if (stage == 2) {
        const EnvironmentMapSettings s = ReadEnvironmentMapSettings(GetEntityInstance(true));
        if (!(s.flags & EnvironmentMapSettings::kNoTarget) && target_ == nullptr) {
            const int format = (s.flags & EnvironmentMapSettings::kFloatColour) && s.colourBits == 32 ? kFormatFloat
                                                                                                       : kFormatDefault;
            const uint32_t kind = (s.flags & EnvironmentMapSettings::kKindWithBit) ? kTargetKindBit : kTargetKindPlain;
            const int edge = int(uint16_t(s.cubeSize));
            AllocParams params{};
            params.category = kClassName;
            target_ = bdCreateCubeRenderTarget(edge, format, int(uint8_t(s.colourBits)), int(s.targetFlags), kind, 1,
                                               &params);
            // A size, depth or format the display lacks: the map draws nothing.
            if (target_ == nullptr)
                bkMessage("CQBehaviourDynamicEnvironmentMap::Notify: the display made no %d-texel cube of %u bits; "
                          "nothing is rendered\n",
                          edge, unsigned(uint8_t(s.colourBits)));
        }
        nextFace_ = 0;
        for (CQCamera& camera : cameras_)
            camera.SetNearFar(s.nearClip, s.farClip);
    }
    return result;
}

void CQBehaviourDynamicEnvironmentMap::BindEnvironmentMap(int stage)
{
    if (target_ != nullptr)
        bdSetRenderTargetTexture(target_, stage, 0);
}

void CQBehaviourDynamicEnvironmentMap::DumpEnvironmentMap()
{
    if (target_ != nullptr)
        bdDumpRenderTargets(target_);
}

void CQBehaviourDynamicEnvironmentMap::RenderEnvironmentMap(CQMode_World* world)
{
    if (!NodeUsable(node) || !(node->Flags() & kNodeEnabled))
        return;
    if (world == nullptr)
        world = node->GetWorld();
    const EnvironmentMapSettings s = ReadEnvironmentMapSettings(GetEntityInstance(true));
    renderCallback_.BeginRenderCallbackPass(kPassKind, uint16_t(s.viewLayer), node);
    CQCamera* remembered = g_currentCamera;
    const Transform* at = node->GetTransform(0);
    const Vector3 position = at != nullptr ? at->position : Vector3{0.0f, 0.0f, 0.0f, 1.0f};
    // A count that does not divide six wraps inside the loop, so every face takes its turn.
    const int count = s.facesPerFrame >= 1 && s.facesPerFrame <= uint32_t(kFaces) ? int(s.facesPerFrame) : 1;
    int face = nextFace_;
    for (int done = 0; done < count; ++done, face = (face + 1) % kFaces) {
        CQCamera& camera = cameras_[face];
        camera.OwnTransform().SetPosition(Vector3{position.x, position.y, position.z, 1.0f});
        camera.SetNearFar(s.nearClip, s.farClip);
        camera.Activate(1);
        camera.flags |= kCameraUpdateView;
        camera.BuildMatrices(nullptr);
        g_currentCamera = &camera;
        Matrix44 rotation;
        bQuatToMatrix(&rotation, camera.rotation);
        const float half = 45.0f * kDegreesToRadians;
        Frustum view{};
        view.SetFromHalfAngles(rotation, camera.position, camera.farClip, std::sin(half), std::cos(half),
                               std::sin(half), std::cos(half));
        if (target_ != nullptr) {
            const uint8_t* c = s.faceColour[face];
            const uint32_t packed = bdPackColour7(c[0], c[1], c[2], 0);
            uint32_t clear = 0;
            if (s.flags & EnvironmentMapSettings::kClearColour)
                clear |= kBindClearColour;
            if (s.flags & EnvironmentMapSettings::kClearDepth)
                clear |= kBindClearDepth;
            if (bdSetRenderTargetFace(target_, int((packed >> 16) & 0xFF), int((packed >> 8) & 0xFF),
                                      int(packed & 0xFF), c[3], s.clearDepth, 0, clear, face) == 1 &&
                (s.worldFaces & (1u << face)))
                DrawWorldFace(world, s, view);
        }
        camera.Deactivate();
    }
    nextFace_ = face;
    g_currentCamera = remembered;
    renderCallback_.EndRenderCallbackPass();
    bdSetRenderTarget(nullptr, 0, 0, 0, 127, 1.0f, 0, 0);
}

void CQBehaviourDynamicEnvironmentMap::DrawWorldFace(CQMode_World* world, const EnvironmentMapSettings& s,
                                                     const Frustum& view)
{
    if (world == nullptr)
        return;
    for (uint32_t i = 0; i < world->SectorCount(); ++i) {
        CQSector* sector = world->SectorAt(i);
        if (sector == nullptr)
            continue;
        if (s.wholeSectors) {
            if ((sector->sectorFlags & kSectorActive) && sector->RenderTables() != nullptr)
                sector->DrawRenderTables(&view, 1, nullptr, nullptr);
            continue;
        }
        // Each node of the sector's lists, once, through the three frame passes.
        for (int list = 0; list < kNodeLists; ++list) {
            CQWorldNode* cursor = nullptr;
            for (CQWorldNode* n = sector->IterateList(list, 0, &cursor, 0); n != nullptr;
                 n = sector->IterateList(list, 1, &cursor, 0)) {
                if (n == node || !(n->Flags() & kNodeShown))
                    continue;
                int lockHeld = 0;
                for (int pass = 0; pass < kFramePasses; ++pass)
                    if (n->StateFlags() & (0x4u << pass))
                        sector->DrawTableNode(n, pass, &view, 1, &lockHeld, nullptr, nullptr);
                if (lockHeld) {
                    bdUnlockRenderState(kRenderStateCull);
                    bdPopRenderState(kRenderStateCull);
                }
            }
        }
    }
}
