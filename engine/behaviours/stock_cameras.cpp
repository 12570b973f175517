#include "engine/behaviours/stock_cameras.h"

#include "engine/animation/actor_instance.h"
#include "engine/animation/actor_library_seam.h"
#include "engine/behaviours/prop_behaviour.h"
#include "engine/behaviours/spline_behaviour.h"
#include "engine/behaviours/spline_follower.h"
#include "engine/behaviours/stock_player_support.h"
#include "engine/core/camera.h"
#include "engine/core/frame_loop.h"
#include "engine/core/node_reference.h"
#include "engine/designer/entity_class.h"
#include "engine/physics/sweep_transform.h"
#include "engine/registry/value_layout.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"

#include <cstring>

namespace {

// Keys of the security camera's settings.
constexpr uint32_t kKeySweepAngle = 0x3631675b;  // m_rotationangle
constexpr uint32_t kKeySweepTime = 0xe9c9bdb7;   // m_rotationtime
constexpr uint32_t kKeyPauseTime = 0x4c8a7158;   // m_pausetime


constexpr int kSourceStage = 0;

struct TrackingLayout {
    uint32_t classHash;
    int32_t positionNode;
    int32_t positionPart;
    int32_t targetNode;
    int32_t targetPart;
    int32_t speed;
    int32_t splineMode;
    int32_t options;
    int32_t splineWrap;
};

const TrackingLayout& GetTrackingLayout()
{
    static const TrackingLayout layout = [] {
        TrackingLayout l{};
        l.classHash = HashName(CQBehaviourTrackingCamera::kSettingsClassName);
        l.positionNode = StockSettingOffset(l.classHash, kTrackingKeyPositionNode);
        l.targetNode = StockSettingOffset(l.classHash, kTrackingKeyTargetNode);
        l.positionPart = StockSettingOffset(l.classHash, kTrackingKeyPositionPart);
        l.targetPart = StockSettingOffset(l.classHash, kTrackingKeyTargetPart);
        l.speed = StockSettingOffset(l.classHash, kTrackingKeySpeed);
        l.splineMode = StockSettingOffset(l.classHash, kTrackingKeySplineMode);
        l.options = StockSettingOffset(l.classHash, kTrackingKeyOptions);
        l.splineWrap = StockSettingOffset(l.classHash, kTrackingKeySplineWrap);
        return l;
    }();
    return layout;
}

constexpr size_t kPartNameSize = kTrackingPartNameSize;
constexpr uint32_t kPartTransformFlags = 0;

// The part name setting, cut at its last byte; empty without the setting.
void ReadPartName(CQEntityClass* settings, int32_t offset, char out[kPartNameSize])
{
    out[0] = '\0';
    if (settings == nullptr || offset < 0)
        return;
    std::memcpy(out, settings->Attributes() + offset, kPartNameSize);
    out[kPartNameSize - 1] = '\0';
}

template <class T>
void Hold(T*& field, T* value)
{
    if (value != nullptr)
        value->AddRef(0);
    if (field != nullptr)
        field->Release(0);
    field = value;
}

} // namespace

// A prop's model as an attachment sees it. The model is found through the prop node's checked
// handle each time, so a node or model that has gone leaves the attachment where it was.
class PropPartSource final : public ActorPoseSource {
public:
    explicit PropPartSource(CQWorldNode* propNode) : node_(propNode->CheckedHandle()) {}

    Transform* GetTransform() override
    {
        CQActorInstance* model = Model();
        return model != nullptr ? model->transform : nullptr;
    }
    uint32_t GetChangeSerial() const override
    {
        CQActorInstance* model = Model();
        // Another model in the prop's hands counts as a change of nodes too.
        if (model != seen_) {
            seen_ = model;
            ++replaced_;
            node = nullptr;
        }
        return (model != nullptr ? model->changeSerial : 0) + replaced_;
    }
    bool HasModel() const override
    {
        CQActorInstance* model = Model();
        return model != nullptr && model->actor != nullptr;
    }
    const ActorNodePose* FindNode(uint32_t key) const override
    {
        CQActorInstance* model = Model();
        node = model != nullptr ? model->FindActorNode(key) : nullptr;
        if (node == nullptr)
            return nullptr;
        pose.nameKey = key;
        Refresh(model);
        return &pose;
    }
    // The part's matrix is read again at every update.
    bool IsPoseCurrent() const override { return false; }
    void UpdatePose() override { Refresh(Model()); }

    ~PropPartSource() = default;

private:
    CQActorInstance* Model() const
    {
        CQCheckedNodeHandle handle = node_;
        CQWorldNode* owner = handle.GetNode();
        if (owner == nullptr || (owner->StateFlags() & kNodeStateProp) == 0)
            return nullptr;
        CQBehaviour* prop = owner->GetBehaviour(kBehaviourKindProp);
        return prop != nullptr ? static_cast<CQBehaviourProp*>(prop)->model : nullptr;
    }
    void Refresh(CQActorInstance* model) const
    {
        pose.scale = {1.0f, 1.0f, 1.0f, 1.0f};
        if (model != nullptr && model->actor != nullptr && node != nullptr)
            GetActorLibrary().ActorNodeMatrix(model->actor, node, &pose.matrix);
    }

    CQCheckedNodeHandle node_;
    mutable CQActorInstance* seen_ = nullptr;
    mutable uint32_t replaced_ = 0;
    mutable bActorNode* node = nullptr;
    mutable ActorNodePose pose{};
};

// ---- the security camera ----

CQBehaviourSecurityCamera::CQBehaviourSecurityCamera(CQWorldNode* owner) : CQBehaviourCamera(owner)
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

CQBehaviourSecurityCamera::~CQBehaviourSecurityCamera()
{
    Hold<SweepTransform>(sweep, nullptr);
}

uint32_t CQBehaviourSecurityCamera::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourSecurityCamera::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourCamera::IsA(typeId);
}

int CQBehaviourSecurityCamera::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourCamera::Notify(world, stage);
    if (stage != kSourceStage || node == nullptr || node->IsNone())
        return result;
    auto* made = new SweepTransform();
    if (made == nullptr)
        return result;
    static const uint32_t classHash = HashName(kSettingsClassName);
    static const int32_t angleAt = StockSettingOffset(classHash, kKeySweepAngle);
    static const int32_t moveAt = StockSettingOffset(classHash, kKeySweepTime);
    static const int32_t pauseAt = StockSettingOffset(classHash, kKeyPauseTime);
    CQEntityClass* settings = StockSettings(GetEntityInstance(true), classHash);
    // Without settings the designer defaults stand: a quarter turn over three seconds, one at rest.
    const float angle = settings != nullptr ? StockFloat(settings, angleAt) : 90.0f;
    const float move = settings != nullptr ? StockFloat(settings, moveAt) : 3.0f;
    const float pause = settings != nullptr ? StockFloat(settings, pauseAt) : 1.0f;
    made->SetParams(move, pause, angle);
    if (Transform* current = node->TransformField()) {
        auto* base = new Transform(0);
        if (base != nullptr) {
            base->Copy(*current);
            made->SetBase(base);
            base->Release(0);
        }
    }
    made->Update(elapsed);
    Hold<SweepTransform>(sweep, made);
    made->Release(0);
    if (camera != nullptr)
        camera->SetTransform(sweep);
    node->SetExtraTransform(sweep);
    return result;
}

void CQBehaviourSecurityCamera::OnSectorUpdate()
{
    elapsed += timedelta;
    if (sweep != nullptr)
        sweep->Update(elapsed);
}

// ---- the tracking camera ----

CQBehaviourTrackingCamera::CQBehaviourTrackingCamera(CQWorldNode* owner) : CQBehaviourCamera(owner)
{
    SetCallbackFlags(1, 1, 1, 0, 1);
}

CQBehaviourTrackingCamera::~CQBehaviourTrackingCamera()
{
    ReleaseTransforms();
    SetOwnSettings(nullptr);
}

uint32_t CQBehaviourTrackingCamera::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourTrackingCamera::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourCamera::IsA(typeId);
}

void CQBehaviourTrackingCamera::SetOwnSettings(CQEntityClass* settings)
{
    if (settings != nullptr)
        settings->AddRef();
    if (ownSettings != nullptr)
        ownSettings->Release();
    ownSettings = settings;
}

CQEntityClass* CQBehaviourTrackingCamera::Settings() const
{
    const uint32_t classHash = GetTrackingLayout().classHash;
    CQEntityClass* own = StockSettings(ownSettings, classHash);
    return own != nullptr ? own : StockSettings(GetEntityInstance(true), classHash);
}

void CQBehaviourTrackingCamera::ReleaseTransforms()
{
    // The look transform (and with it the attachments) may outlive this camera in the node and
    // the camera: the attachments let go of their part sources before those go.
    for (AttachedTransform* attachment : {positionAttachment, targetAttachment})
        if (attachment != nullptr)
            attachment->Attach(nullptr, 0);
    Hold<SplineFollower>(positionFollower, nullptr);
    Hold<SplineFollower>(targetFollower, nullptr);
    Hold<AttachedTransform>(positionAttachment, nullptr);
    Hold<AttachedTransform>(targetAttachment, nullptr);
    Hold<BlendedTransform>(look, nullptr);
    delete positionPart_;
    positionPart_ = nullptr;
    delete targetPart_;
    targetPart_ = nullptr;
}

Transform* CQBehaviourTrackingCamera::MakeSource(CQMode_World* world, int32_t nodeAt, int32_t partAt,
                                                 const SourceSlots& slots, bool* hasNode)
{
    const TrackingLayout& l = GetTrackingLayout();
    CQEntityClass* settings = Settings();
    CQWorldNode* found = nullptr;
    if (settings != nullptr && nodeAt >= 0) {
        NodeValue value{};
        std::memcpy(&value, settings->Attributes() + nodeAt, sizeof value);
        CQNodeReference reference{value.nameHash, uint32_t(value.scope), kNoNodeHandle};
        found = reference.ResolveInWorld(node, world);
    }
    *hasNode = found != nullptr;
    if (found == nullptr)
        return node->TransformField();
    CQBehaviour* spline = found->GetBehaviour(kBehaviourKindSpline);
    if (spline != nullptr && spline->IsA(CQBehaviourSpline::GetTypeId())) {
        auto* made = new SplineFollower(static_cast<CQBehaviourSpline*>(spline));
        if (made != nullptr) {
            const uint32_t options = uint32_t(StockInt(settings, l.options));
            const int wrap = (options & kTrackingUseWrap) != 0 ? StockInt(settings, l.splineWrap) : kSplineWrapClamp;
            made->Start(wrap, StockInt(settings, l.splineMode), StockFloat(settings, l.speed), 0.0f, 0);
            Hold<SplineFollower>(*slots.follower, made);
            made->Release(0);
            return made;
        }
    }
    char part[kPartNameSize];
    ReadPartName(settings, partAt, part);
    if (part[0] != '\0' && (found->StateFlags() & kNodeStateProp) != 0 &&
        found->GetBehaviour(kBehaviourKindProp) != nullptr) {
        auto* source = new PropPartSource(found);
        auto* made = source != nullptr ? new AttachedTransform(source, HashName(part), kPartTransformFlags) : nullptr;
        if (made != nullptr) {
            *slots.part = source;
            Hold<AttachedTransform>(*slots.attachment, made);
            made->Release(0);
            made->Update();
            return made;
        }
        delete source;
    }
    return found->GetTransform(0);
}

int CQBehaviourTrackingCamera::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourCamera::Notify(world, stage);
    if (stage != kSourceStage || node == nullptr || node->IsNone())
        return result;
    // A second stage 0 builds afresh rather than keeping the first set.
    ReleaseTransforms();
    auto* made = new BlendedTransform(nullptr, nullptr, 0);
    if (made == nullptr)
        return result;
    Hold<BlendedTransform>(look, made);
    made->Release(0);
    if (camera != nullptr)
        camera->SetTransform(look);
    node->SetExtraTransform(look);

    const TrackingLayout& l = GetTrackingLayout();
    bool hasPosition = false;
    Transform* first =
        MakeSource(world, l.positionNode, l.positionPart, {&positionFollower, &positionAttachment, &positionPart_},
                   &hasPosition);
    look->SetSourceA(first);
    if (!hasPosition && first != nullptr)
        look->SetPosition(first->position);
    bool hasTarget = false;
    Transform* second =
        MakeSource(world, l.targetNode, l.targetPart, {&targetFollower, &targetAttachment, &targetPart_}, &hasTarget);
    // Without a target the camera takes its position source's placement.
    look->SetSourceB(hasTarget ? second : first);
    return result;
}

void CQBehaviourTrackingCamera::OnSectorUpdate()
{
    CQEntityClass* settings = Settings();
    const uint32_t options = uint32_t(StockInt(settings, GetTrackingLayout().options));
    CQWorldNode* timerNode = positionFollower != nullptr ? positionFollower->SplineNode() : nullptr;
    float t;
    // The spline node's timer drives the camera only when there is a position spline to time.
    if ((options & kTrackingSplineTimer) != 0 && timerNode != nullptr) {
        t = timerNode->GetTimerValue();
    } else {
        elapsed += timedelta;
        t = elapsed;
    }
    if (positionFollower != nullptr)
        positionFollower->Update(t);
    if (targetFollower != nullptr)
        targetFollower->Update(t);
    if (positionAttachment != nullptr)
        positionAttachment->Update();
    if (targetAttachment != nullptr)
        targetAttachment->Update();
    if (look == nullptr || look->SourceB() == nullptr)
        return;
    if (positionFollower != nullptr)
        look->roll = positionFollower->pointValue;
    look->Update();
}

void RegisterStockCameras()
{
    RegisterBehaviourClass<CQBehaviourSecurityCamera>(CQBehaviourSecurityCamera::kClassName, 0);
    RegisterBehaviourClass<CQBehaviourTrackingCamera>(CQBehaviourTrackingCamera::kClassName, 0);
}
