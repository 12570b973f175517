#include "engine/animation/animated_instances.h"

#include <cstring>
#include <new>

#include "engine/animation/anim_resources.h"
#include "engine/animation/playback/anim_queue_player.h"
#include "engine/core/frame_loop.h"
#include "engine/core/world_hooks.h"
#include "engine/resources/resource_manager.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

namespace {

// A blend longer than this (after scaling by the level of detail) is a cut.
constexpr float kLongestBlend = 1.0f;
// The instance updates on the next frame.
constexpr uint8_t kSkipUpdateNow = 99;
constexpr int kStartCut = 1;
constexpr int kStartBlend = 2;
constexpr int kSlotModeOnce = 1;
constexpr int kSlotModeLoop = 17;
constexpr int kSlotModeFlag20 = 0x20;
constexpr float kFromTheStart = -1.0f;
constexpr int kNodeFadeFlags = 4096;
constexpr int kNodeModeWholeTree = 255;
constexpr uint32_t kPlaybackCopiedFlags = kInstAnimating | kInstPoseDirty;

// Slot speed units per unit of the animation's own speed.
float SlotScale(const AnimationEntry& entry)
{
    return entry.rate != 0.0f ? kSlotUnits / entry.rate : 1.0f;
}

bool SameAnimation(const AnimationEntry& entry, uint32_t animation)
{
    return entry.source == animation || entry.groupKey == animation;
}

ModelInfo Describe(const void* model)
{
    ModelInfo info{};
    if (model != nullptr)
        GetActorLibrary().DescribeModel(model, &info);
    return info;
}

const void* LookupAnimation(CQActorInstance* owner, uint32_t source)
{
    auto* instance = static_cast<CQAnimatedActorInstance*>(owner);
    return instance != nullptr && instance->AnimDataReady() ? instance->animData->FindAnimation(source) : nullptr;
}

void ForwardToListener(void* event, int32_t a, int32_t, void* data)
{
    auto* listener = static_cast<AnimListener*>(data);
    if (listener->function != nullptr)
        listener->function(event, listener->instance, a, listener->user);
    static_cast<CQAnimTreeActorInstance*>(listener->instance)->OnAnimationEnd(event, false);
}

void OwnAnimationEnd(void* event, int32_t, int32_t, void* data)
{
    static_cast<CQAnimTreeActorInstance*>(data)->OnAnimationEnd(event, true);
}

} // namespace

// The animated base.

CQAnimatedActorInstance::CQAnimatedActorInstance(int32_t packageId, const char* name, int16_t slots, uint32_t state,
                                                 uint32_t opts)
    : CQActorInstance(packageId, name, slots, state, opts)
{
    InitAnimated();
}

CQAnimatedActorInstance::CQAnimatedActorInstance(int32_t packageId, uint32_t hash, int16_t slots, uint32_t state,
                                                 uint32_t opts)
    : CQActorInstance(packageId, hash, slots, state, opts)
{
    InitAnimated();
}

void CQAnimatedActorInstance::InitAnimated()
{
    options |= kOptAnimated;
    if ((options & kOptLinkAnimData) != 0)
        LinkAnimDataByHash(packageId, nameHash, 1);
}

CQAnimatedActorInstance::~CQAnimatedActorInstance()
{
    SetAnimData(nullptr);
}

bool CQAnimatedActorInstance::AnimDataReady() const
{
    return animData != nullptr && animData->IsBound() && animData->data != nullptr;
}

void CQAnimatedActorInstance::RemoveDependency(CQResource* handle)
{
    CQActorInstance::RemoveDependency(handle);
    if (handle == animData)
        animData = nullptr;
}

void CQAnimatedActorInstance::SetAnimData(CQAnimDataResource* data)
{
    if (data == animData)
        return;
    if (animData != nullptr) {
        CQAnimDataResource* old = animData;
        if (g_resourceManager != nullptr)
            g_resourceManager->RemoveDependency(this, old);
        animData = nullptr;
    }
    if (data == nullptr)
        return;
    if (g_resourceManager == nullptr) {
        bkMessage("CQAnimatedActorInstance::SetAnimData: no resource manager to link with\n");
        return;
    }
    // Set first: the link tells this instance at once when both are bound.
    animData = data;
    if (g_resourceManager->AddDependency(this, data, 1) == 0)
        animData = nullptr;
}

void CQAnimatedActorInstance::LinkAnimDataByName(int32_t package, const char* name, int share)
{
    LinkAnimDataByHash(package, name != nullptr ? HashName(name) : 0, share);
}

void CQAnimatedActorInstance::LinkAnimDataByHash(int32_t package, uint32_t hash, int share)
{
    if (animData != nullptr && animData->nameHash == hash)
        return;
    SetAnimData(nullptr);
    if (hash == 0)
        return;
    if (share != 0 && g_resourceManager != nullptr) {
        CQResource* found = g_resourceManager->FindResourceInPackage(hash, kResourceTypeAnimData, package, 0);
        if (found != nullptr) {
            found->flags |= kResShared;
            SetAnimData(static_cast<CQAnimDataResource*>(found));
            return;
        }
    }
    auto* made = new (std::nothrow) CQAnimDataResource(package, hash);
    if (made == nullptr) {
        bkMessage("CQAnimatedActorInstance::LinkAnimDataByHash: no memory for animation data %08x\n", hash);
        return;
    }
    CQResource* registered = CQResource::Register(made, package, 0, 1, share, 1);
    if (registered == nullptr) {
        made->Release();
        return;
    }
    SetAnimData(static_cast<CQAnimDataResource*>(registered));
    // The link holds the handle now.
    registered->Release();
}

void CQAnimatedActorInstance::SetAnimDataAndMesh(uint32_t meshHash, uint32_t animDataHash, uint32_t animation,
                                                 int level)
{
    CQResource* found = g_resourceManager != nullptr
                            ? g_resourceManager->FindResourceInPackage(animDataHash, kResourceTypeAnimData,
                                                                       GetPackageId(), 0)
                            : nullptr;
    if (found != nullptr) {
        UnbindAnimData();
        SetAnimData(static_cast<CQAnimDataResource*>(found));
        SetDefaultAnimation(animation, 0, 1);
        BindAnimData();
    }
    SetLodMeshByHash(meshHash, level);
}

CQResource* CQAnimatedActorInstance::Clone(CQResource* target)
{
    CQResource* made = CQActorInstance::Clone(target);
    if (made != nullptr && made != this && animData != nullptr)
        static_cast<CQAnimatedActorInstance*>(made)->LinkAnimDataByHash(animData->packageId, animData->nameHash, 1);
    return made;
}

void CQAnimatedActorInstance::OnDependencyChanged(CQResource* handle, int event)
{
    if (handle == nullptr || handle != animData)
        return;
    if (event == kDependencyBound)
        BindAnimData();
    else if (event == kDependencyGoing)
        UnbindAnimData();
}

AnimationLookupFn CQAnimatedActorInstance::GetAnimationLookup() const
{
    return LookupAnimation;
}

int CQAnimatedActorInstance::BindAnimData()
{
    if (actor == nullptr || !AnimDataReady())
        return 0;
    if (worldNode != nullptr)
        GetWorldPort().MarkPropsForRefresh(worldNode, this);
    GetActorLibrary().BindActorAnimations(animData->data, actor);
    RefreshAnimationBounds();
    stateFlags |= kInstAnimDataBound;
    return 1;
}

void CQAnimatedActorInstance::UnbindAnimData()
{
    if (actor == nullptr)
        return;
    ActorLibrary& library = GetActorLibrary();
    library.BindActorAnimations(library.ActorModel(actor), actor);
    if (worldNode != nullptr)
        GetWorldPort().MarkPropsForRefresh(worldNode, this);
    RefreshBoundsWithout(animData);
    stateFlags &= ~kInstAnimDataBound;
}

void CQAnimatedActorInstance::SetDefaultAnimation(uint32_t animation, int, int indexed)
{
    defaultAnimation = animation;
    if (indexed != 0)
        stateFlags |= kInstDefaultByIndex;
    else
        stateFlags &= ~kInstDefaultByIndex;
}

void CQAnimatedActorInstance::RefreshAnimationBounds()
{
    RefreshBoundsWithout(nullptr);
}

void CQAnimatedActorInstance::RefreshBoundsWithout(const CQAnimDataResource* departing)
{
    if (actor == nullptr)
        return;
    ActorLibrary& library = GetActorLibrary();
    const ModelInfo model = Describe(library.ActorModel(actor));
    Vector3 min = model.boxMin;
    Vector3 max = model.boxMax;
    if (AnimDataReady() && animData != departing) {
        Vector3 animationMin;
        Vector3 animationMax;
        animData->GetAnimationBounds(&animationMin, &animationMax, departing);
        min.x = animationMin.x < min.x ? animationMin.x : min.x;
        min.y = animationMin.y < min.y ? animationMin.y : min.y;
        min.z = animationMin.z < min.z ? animationMin.z : min.z;
        max.x = animationMax.x > max.x ? animationMax.x : max.x;
        max.y = animationMax.y > max.y ? animationMax.y : max.y;
        max.z = animationMax.z > max.z ? animationMax.z : max.z;
    }
    min.w = max.w = 1.0f;
    library.SetActorBox(actor, min, max);
}

void CQAnimatedActorInstance::OnAnimDataRemoved(CQAnimDataResource* data)
{
    RefreshBoundsWithout(data);
}

bool CQAnimatedActorInstance::CurrentSlotEntry(AnimationEntry* entry, ActorSlot* slot) const
{
    if (actor == nullptr)
        return false;
    ActorLibrary& library = GetActorLibrary();
    ActorSlot current{};
    if (!library.GetActorSlot(actor, library.ActorCurrentSlot(actor), &current) || current.active == 0)
        return false;
    if (slot != nullptr)
        *slot = current;
    *entry = AnimationEntry{};
    entry->record = current.record;
    if (animData != nullptr)
        animData->DescribeAnimation(current.record, entry);
    return true;
}

// Kind 0: animation slots.

CQAnimTreeActorInstance::CQAnimTreeActorInstance(int32_t packageId, const char* name, int16_t slots, uint32_t state,
                                                 uint32_t opts)
    : CQAnimatedActorInstance(packageId, name, slots, state, opts)
{
    InitTree();
}

CQAnimTreeActorInstance::CQAnimTreeActorInstance(int32_t packageId, uint32_t hash, int16_t slots, uint32_t state,
                                                 uint32_t opts)
    : CQAnimatedActorInstance(packageId, hash, slots, state, opts)
{
    InitTree();
}

namespace {

// What the instance asks of its queue player for every request.
constexpr int32_t kQueuePlayMode = 3;
constexpr int32_t kQueueBlendAtOnce = 0;
constexpr int32_t kQueueBehindCurrent = 2;
constexpr int32_t kQueueRepeatCount = 1;
constexpr char kQueueRequestName[] = "";

} // namespace

void CQAnimTreeActorInstance::InitTree()
{
    kind = kInstanceKindAnimTree;
    if (gPlaybackGraphSwitch == 1) {
        queuePlayer = new (std::nothrow) CQAnimQueuePlayer;
        if (queuePlayer == nullptr)
            bkMessage("CQAnimTreeActorInstance: no memory for the queue player\n");
    }
    if ((stateFlags & kInstQueueRequests) != 0 && slotCount > 0) {
        queue = new (std::nothrow) Request[size_t(slotCount)]();
        if (queue == nullptr)
            bkMessage("CQAnimTreeActorInstance: no memory for %d queued requests\n", slotCount);
    }
}

CQAnimTreeActorInstance::~CQAnimTreeActorInstance()
{
    delete queuePlayer;
    queuePlayer = nullptr;
    delete[] queue;
    queue = nullptr;
}

int CQAnimTreeActorInstance::Enqueue(const Request& request, uint32_t flags)
{
    if ((stateFlags & kInstQueueRequests) == 0)
        return 0;
    if ((flags & kAnimContinueSlots) == 0)
        requestCount = 0;
    if (queue == nullptr || requestCount >= slotCount) {
        bkMessage("CQAnimTreeActorInstance: request for %08x refused: the queue holds %d\n", request.animation,
                  slotCount);
        return 0;
    }
    queue[requestCount++] = request;
    return 1;
}

int CQAnimTreeActorInstance::QueueAnim(uint32_t animation, int playType, uint32_t flags, float blendTime, float speed,
                                       float startFraction, AnimListener* listener)
{
    if (actor != nullptr && AnimDataReady()) {
        AnimationEntry entry{};
        if (animData->FindAnimation(animation, &entry) == nullptr)
            return 0;
        return PlayAnimationNow(entry, playType, flags, blendTime, speed, startFraction, listener) != 0 ? 1 : 0;
    }
    return Enqueue(Request{animation, -1, playType, flags, speed, startFraction, listener}, flags);
}

int CQAnimTreeActorInstance::PlayAnimationVariant(uint32_t animation, int playType, int variantType, uint32_t flags,
                                                  int variantIndex, float blendTime, float speed, float startFraction,
                                                  AnimListener* listener)
{
    if (actor == nullptr || !AnimDataReady())
        return Enqueue(Request{animation, variantIndex, playType, flags, speed, startFraction, listener}, flags);
    AnimationEntry playing{};
    if (CurrentSlotEntry(&playing, nullptr) && SameAnimation(playing, animation)) {
        if (variantType == kVariantSameAnimation)
            return 1;
        if (variantType == kVariantSameIndex && int(playing.variantIndex) == variantIndex)
            return 1;
    }
    AnimationEntry entry{};
    if (animData->FindAnimationVariant(animation, variantIndex, &entry) == nullptr)
        return 0;
    // The animation itself rather than a variant: it plays once.
    if (entry.groupKey != animation && playType == 2)
        playType = 1;
    return PlayAnimationNow(entry, playType, flags, blendTime, speed, startFraction, listener) != 0 ? 1 : 0;
}

bool CQAnimTreeActorInstance::QueuePlaying() const
{
    return queuePlayer != nullptr && queuePlayer->Running();
}

void CQAnimTreeActorInstance::StartQueuePlayer()
{
    if (queuePlayer == nullptr || queuePlayer->Running() || actor == nullptr)
        return;
    // The player works on the library's own actor records; a library without them keeps
    // the slots.
    Actor* record = GetActorLibrary().ActorRecord(actor);
    if (record == nullptr)
        return;
    queuePlayer->Bind(record, &stateFlags, animData, this, 0);
    if (queuePlayer->Start(nullptr, slotCount) == 0)
        return;
    AnimationEntry entry{};
    if (defaultAnimation != 0 && animData != nullptr && animData->FindAnimation(defaultAnimation, &entry) != nullptr)
        queuePlayer->controller.defaultAnimation = static_cast<const ActorAnim*>(entry.record);
}

int CQAnimTreeActorInstance::RunActor(float step)
{
    if (!QueuePlaying())
        return CQAnimatedActorInstance::RunActor(step);
    queuePlayer->PreUpdate();
    queuePlayer->Update(step);
    queuePlayer->UpdateTime(step);
    queuePlayer->WritePose();
    queuePlayer->AfterPose();
    return 1;
}

int CQAnimTreeActorInstance::PlayAnimationNow(const AnimationEntry& entry, int playType, uint32_t flags,
                                              float blendTime, float speed, float startFraction,
                                              AnimListener* listener)
{
    if (actor == nullptr || entry.record == nullptr)
        return 0;
    if (QueuePlaying()) {
        // A request that lets the playing animation go on waits behind it; any other takes
        // over at once.
        const int32_t queueKind = (flags & kAnimContinueSlots) != 0 ? kQueueBehindCurrent : kQueueBlendAtOnce;
        if (queuePlayer->PlayAnim(static_cast<const ActorAnim*>(entry.record), kQueuePlayMode, queueKind, 0.0f, speed,
                                  kQueueRepeatCount, kQueueRequestName, 0.0f) == nullptr)
            return 0;
        currentAnimation = entry;
        currentSpeed = 1.0f;
        stateFlags |= kInstAnimating;
        return 1;
    }
    const float progress = GetAnimProgress();
    currentAnimation = entry;
    currentSpeed = 1.0f;
    int slotMode = playType == 1 ? kSlotModeOnce : playType == 2 ? kSlotModeLoop : 0;
    if ((flags & kAnimSlotFlag20) != 0)
        slotMode |= kSlotModeFlag20;
    float blend = float(currentLevel + 1) * blendTime;
    if (blend > kLongestBlend)
        blend = 0.0f;
    const int startMode = (stateFlags & kInstFirstFrame) != 0 || blend <= 0.0f ? kStartCut : kStartBlend;
    const float range = float(entry.lastFrame - entry.firstFrame);
    float start = kFromTheStart;
    if ((flags & kAnimKeepPhase) != 0)
        start = progress * range + float(entry.firstFrame) + timedelta * SlotScale(entry);
    else if (startFraction > 0.0f)
        start = startFraction * range + float(entry.firstFrame);
    else if (speed < 0.0f)
        start = float(entry.lastFrame);
    ActorLibrary& library = GetActorLibrary();
    if ((flags & kAnimContinueSlots) != 0)
        library.ContinueActorSlots(actor);
    else
        StopAnimations();
    skipCounter = kSkipUpdateNow;
    stateFlags |= kInstAnimating;
    void* data = listener != nullptr ? static_cast<void*>(listener) : static_cast<void*>(this);
    library.PlayActorAnimation(actor, startMode, entry.record, speed * SlotScale(entry), start, blend, slotMode,
                               listener != nullptr ? ForwardToListener : OwnAnimationEnd, data);
    return 1;
}

void CQAnimTreeActorInstance::OnAnimationEnd(void* event, bool own)
{
    if (animationEnd != nullptr)
        animationEnd(this, event, animationEndUser);
    if (own && event == nullptr && HasActiveAnimation() == 0) {
        stateFlags &= ~kInstAnimating;
        PlayDefaultAnimation(0, kDefaultBlendTime, 0);
    }
}

bool CQAnimTreeActorInstance::QueueCurrentEntry(AnimationEntry* entry) const
{
    if (!QueuePlaying() || queuePlayer->controller.current == nullptr)
        return false;
    const auto* node = dynamic_cast<const CQPlaybackGraphNodeAnim*>(queuePlayer->controller.current->child);
    if (node == nullptr || node->play.animation == nullptr)
        return false;
    *entry = AnimationEntry{};
    entry->record = node->play.animation;
    if (animData != nullptr)
        animData->DescribeAnimation(entry->record, entry);
    return true;
}

int CQAnimTreeActorInstance::HasActiveAnimation() const
{
    AnimationEntry entry{};
    const bool playing = QueuePlaying() ? QueueCurrentEntry(&entry) : CurrentSlotEntry(&entry, nullptr);
    if (!playing)
        return 0;
    return defaultAnimation == 0 || !SameAnimation(entry, defaultAnimation) ? 1 : 0;
}

int CQAnimTreeActorInstance::IsPlayingAnimation(uint32_t animation) const
{
    AnimationEntry entry{};
    const bool playing = QueuePlaying() ? QueueCurrentEntry(&entry) : CurrentSlotEntry(&entry, nullptr);
    return playing && SameAnimation(entry, animation) ? 1 : 0;
}

int CQAnimTreeActorInstance::BindAnimData()
{
    if (CQAnimatedActorInstance::BindAnimData() == 0)
        return 0;
    StartQueuePlayer();
    // Requests made before the bind are played now, without blending.
    const int count = requestCount;
    requestCount = 0;
    for (int i = 0; i < count; ++i) {
        const Request request = queue[i];
        const uint32_t flags = i == 0 ? request.flags & ~kAnimContinueSlots : request.flags;
        PlayAnimationVariant(request.animation, request.playType, 0, flags, request.variantIndex, 0.0f, request.speed,
                             request.startFraction, request.listener);
    }
    AnimationEntry playing{};
    // A queue player falls back to the default animation itself; the slots stay unused.
    if (!QueuePlaying() && !CurrentSlotEntry(&playing, nullptr)) {
        if (defaultAnimation != 0)
            PlayDefaultAnimation(1, 0.0f, 0);
        if (!CurrentSlotEntry(&playing, nullptr) && currentAnimation.record != nullptr)
            GetActorLibrary().SetAnimFrameByFraction(actor, currentAnimation.record, currentSpeed);
    }
    MarkDirty();
    return 1;
}

void CQAnimTreeActorInstance::UnbindAnimData()
{
    ActorLibrary& library = GetActorLibrary();
    if (actor != nullptr && HasActiveAnimation() != 0 && (stateFlags & kInstQueueRequests) != 0 && queue != nullptr) {
        // What plays is asked for again once the data is back.
        requestCount = 0;
        const int slots = library.ActorSlotCount(actor);
        const int current = library.ActorCurrentSlot(actor);
        for (int n = 0; n < slots && requestCount < slotCount; ++n) {
            ActorSlot slot{};
            const int index = (current + n) % slots;
            if (!library.GetActorSlot(actor, index, &slot) || slot.active == 0)
                continue;
            AnimationEntry entry{};
            entry.record = slot.record;
            if (animData != nullptr)
                animData->DescribeAnimation(slot.record, &entry);
            const float range = float(entry.lastFrame - entry.firstFrame);
            Request request{};
            request.animation = entry.source;
            request.variantIndex = entry.variantIndex;
            request.playType = (slot.flags & kSlotLooping) != 0 ? 2 : int(slot.flags & kSlotStopped);
            request.flags = 1;
            request.speed = slot.speed / SlotScale(entry);
            request.startFraction = range != 0.0f ? (slot.time - float(entry.firstFrame)) / range : 0.0f;
            queue[requestCount++] = request;
        }
    }
    stateFlags &= ~kInstAnimating;
    if (queuePlayer != nullptr)
        queuePlayer->Stop();
    CQAnimatedActorInstance::UnbindAnimData();
}

void CQAnimTreeActorInstance::SetDefaultAnimation(uint32_t animation, int play, int indexed)
{
    AnimationEntry playing{};
    const bool oldPlaying =
        defaultAnimation != 0 && CurrentSlotEntry(&playing, nullptr) && SameAnimation(playing, defaultAnimation);
    CQAnimatedActorInstance::SetDefaultAnimation(animation, play, indexed);
    if (QueuePlaying()) {
        // The queue falls back to the new default by itself once its current play ends.
        AnimationEntry entry{};
        const bool found =
            animation != 0 && animData != nullptr && animData->FindAnimation(animation, &entry) != nullptr;
        queuePlayer->controller.defaultAnimation = found ? static_cast<const ActorAnim*>(entry.record) : nullptr;
    }
    if (animation != 0 && play != 0 && AnimDataReady())
        PlayDefaultAnimation(0, kDefaultBlendTime, 0);
    else if (animation == 0 && play != 0 && oldPlaying)
        StopAnimations();
}

int CQAnimTreeActorInstance::PlayDefaultAnimation(int useBlend, float blend, uint32_t flags)
{
    if (actor == nullptr || !AnimDataReady() || defaultAnimation == 0)
        return 0;
    const float time = useBlend != 0 ? blend : defaultBlend;
    if ((stateFlags & kInstDefaultByIndex) != 0)
        return PlayAnimationVariant(defaultAnimation, 2, 0, flags, -1, time, 1.0f, 0.0f, nullptr);
    return QueueAnim(defaultAnimation, 1, flags, time, 1.0f, 0.0f, nullptr);
}

void CQAnimTreeActorInstance::StopAnimations()
{
    if (QueuePlaying())
        queuePlayer->StopAll();
    else if (actor != nullptr)
        GetActorLibrary().StopActorAnimations(actor);
    else
        requestCount = 0;
    stateFlags &= ~kInstAnimating;
}

void CQAnimTreeActorInstance::OnAnimDataRemoved(CQAnimDataResource* data)
{
    if (actor != nullptr && data != nullptr && data->data != nullptr)
        GetActorLibrary().FreeActorSlotsOf(actor, data->data);
    CQAnimatedActorInstance::OnAnimDataRemoved(data);
}

int CQAnimTreeActorInstance::GetCurrentAnimSlot() const
{
    return actor != nullptr ? GetActorLibrary().ActorCurrentSlot(actor) : -1;
}

CQPlaybackGraphNodeAnim* CQAnimTreeActorInstance::QueueCurrentNode() const
{
    if (!QueuePlaying() || queuePlayer->controller.current == nullptr)
        return nullptr;
    return dynamic_cast<CQPlaybackGraphNodeAnim*>(queuePlayer->controller.current->child);
}

void CQAnimTreeActorInstance::SetQueuePhase(CQPlaybackGraphNodeAnim* node, float phase)
{
    // The phase is the node's place between the animation's first and last frame.
    const float clamped = phase < 0.0f ? 0.0f : (phase > 1.0f ? 1.0f : phase);
    node->time.SetPhase(clamped);
    PlaybackPhase* record = node->PhaseRecord();
    record->previous = clamped;
    record->phase = clamped;
    record->wrapCount = 0;
}

float CQAnimTreeActorInstance::GetAnimProgress() const
{
    if (QueuePlaying()) {
        const CQPlaybackGraphNodeAnim* node = QueueCurrentNode();
        return node != nullptr && node->play.animation != nullptr ? node->time.Phase() : 0.0f;
    }
    AnimationEntry entry{};
    ActorSlot slot{};
    if (!CurrentSlotEntry(&entry, &slot) || entry.lastFrame == entry.firstFrame)
        return 0.0f;
    return (slot.time - float(entry.firstFrame)) / float(entry.lastFrame - entry.firstFrame);
}

void CQAnimTreeActorInstance::SetAnimPosition(float position)
{
    AnimationEntry entry{};
    if (QueuePlaying()) {
        CQPlaybackGraphNodeAnim* node = QueueCurrentNode();
        if (node == nullptr || !QueueCurrentEntry(&entry) || entry.lastFrame == entry.firstFrame)
            return;
        const float time = position * SlotScale(entry);
        SetQueuePhase(node, (time - float(entry.firstFrame)) / float(entry.lastFrame - entry.firstFrame));
        return;
    }
    if (actor == nullptr || !CurrentSlotEntry(&entry, nullptr))
        return;
    GetActorLibrary().SetActorSlotTime(actor, position * SlotScale(entry));
}

void CQAnimTreeActorInstance::PlayAnimAt(uint32_t animation, float fraction)
{
    currentAnimation = AnimationEntry{};
    currentAnimation.source = animation;
    currentSpeed = fraction;
    if (actor == nullptr || !AnimDataReady())
        return;
    AnimationEntry entry{};
    if (animData->FindAnimationVariant(animation, 0, &entry) == nullptr)
        return;
    currentAnimation = entry;
    if (QueuePlaying()) {
        // The pose comes from the queue: its current child takes the place when it plays this.
        CQPlaybackGraphNodeAnim* node = QueueCurrentNode();
        if (node != nullptr && node->play.animation == entry.record)
            SetQueuePhase(node, fraction);
        return;
    }
    ActorLibrary& library = GetActorLibrary();
    library.SetAnimFrameByFraction(actor, entry.record, fraction);
    AnimationEntry playing{};
    if (CurrentSlotEntry(&playing, nullptr) && playing.record == entry.record)
        library.SetActorSlotTime(actor,
                                 float(entry.firstFrame) + fraction * float(entry.lastFrame - entry.firstFrame));
}

void CQAnimTreeActorInstance::SetCurrentAnimAt(uint32_t animation, float fraction)
{
    PlayAnimAt(animation, fraction);
}

CQResource* CQAnimTreeActorInstance::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr) {
        target = new (std::nothrow) CQAnimTreeActorInstance(0, 0u, slotCount, stateFlags, options);
        if (target == nullptr) {
            bkMessage("CQAnimTreeActorInstance::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    CQResource* made = CQAnimatedActorInstance::Clone(target);
    if (made == nullptr || made == this)
        return made;
    auto* copy = static_cast<CQAnimTreeActorInstance*>(made);
    copy->defaultAnimation = defaultAnimation;
    copy->stateFlags = (copy->stateFlags & ~kInstDefaultByIndex) | (stateFlags & kInstDefaultByIndex);
    if (copy->queue != nullptr && queue != nullptr) {
        const int count = requestCount < copy->slotCount ? requestCount : copy->slotCount;
        std::memcpy(static_cast<void*>(copy->queue), queue, sizeof(Request) * size_t(count));
        copy->requestCount = count;
    }
    return made;
}

void CQAnimTreeActorInstance::CopyPoseFrom(CQActorInstance* source, int force, int copy)
{
    CQAnimatedActorInstance::CopyPoseFrom(source, force, copy);
    if (source == nullptr || source->kind != kInstanceKindAnimTree || copy == 0)
        return;
    auto* other = static_cast<CQAnimTreeActorInstance*>(source);
    currentAnimation = other->currentAnimation;
    currentSpeed = other->currentSpeed;
    if (queue != nullptr && other->queue != nullptr) {
        const int count = other->requestCount < slotCount ? other->requestCount : slotCount;
        std::memcpy(static_cast<void*>(queue), other->queue, sizeof(Request) * size_t(count));
        requestCount = count;
    }
    // Through queues the play is the queues': this one cuts to what the other's current child
    // plays, at the same place.
    const CQPlaybackGraphNodeAnim* theirs = other->QueueCurrentNode();
    if (!QueuePlaying() || theirs == nullptr || theirs->play.animation == nullptr)
        return;
    const AnimPlayRequest& play = theirs->play;
    PlaybackNodeLink* link = queuePlayer->PlayAnim(play.animation, play.playMode, kQueueBlendAtOnce, 0.0f, play.speed,
                                                   play.repeatCount, kQueueRequestName, 0.0f);
    if (link != nullptr)
        if (auto* mine = dynamic_cast<CQPlaybackGraphNodeAnim*>(link->child)) {
            mine->time.repeatCount = theirs->time.repeatCount;
            SetQueuePhase(mine, theirs->time.Phase());
        }
}

// Kind 1: the node animation tree.

CQAnimGraphActorInstance::CQAnimGraphActorInstance(int32_t packageId, const char* name, int16_t slots, uint32_t state,
                                                   uint32_t opts)
    : CQAnimatedActorInstance(packageId, name, slots, state, opts | kOptAnimGraph)
{
    kind = kInstanceKindAnimGraph;
}

CQAnimGraphActorInstance::CQAnimGraphActorInstance(int32_t packageId, uint32_t hash, int16_t slots, uint32_t state,
                                                   uint32_t opts)
    : CQAnimatedActorInstance(packageId, hash, slots, state, opts | kOptAnimGraph)
{
    kind = kInstanceKindAnimGraph;
}

CQAnimGraphActorInstance::~CQAnimGraphActorInstance()
{
    SetAnimGraph(nullptr, 0.0f);
}

void CQAnimGraphActorInstance::SetAnimGraph(CQResource* graph, float weight)
{
    graphWeight = weight;
    if (graph == animGraph)
        return;
    if (animGraph != nullptr) {
        if (g_resourceManager != nullptr)
            g_resourceManager->RemoveDependency(this, animGraph);
        animGraph = nullptr;
    }
    if (graph == nullptr || g_resourceManager == nullptr)
        return;
    animGraph = graph;
    if (g_resourceManager->AddDependency(this, graph, 1) == 0)
        animGraph = nullptr;
}

void CQAnimGraphActorInstance::RemoveDependency(CQResource* handle)
{
    CQAnimatedActorInstance::RemoveDependency(handle);
    if (handle == animGraph)
        animGraph = nullptr;
}

void CQAnimGraphActorInstance::OnDependencyChanged(CQResource* handle, int event)
{
    CQAnimatedActorInstance::OnDependencyChanged(handle, event);
    if (event != kDependencyBound || handle == nullptr)
        return;
    if (handle == animGraph || (handle == animData && animGraph != nullptr && animGraph->IsBound()))
        StartAnimGraph();
}

int CQAnimGraphActorInstance::StartAnimGraph()
{
    if (actor == nullptr || animGraph == nullptr || !animGraph->IsBound())
        return 0;
    const void* from = AnimDataReady() ? animData->data : nullptr;
    GetActorLibrary().CrossFadeAnimation(actor, from, animGraph->GetData(), graphWeight);
    stateFlags |= kInstAnimating;
    return 1;
}

int CQAnimGraphActorInstance::CrossFadeTo()
{
    if (actor == nullptr || animGraph == nullptr || !animGraph->IsBound())
        return 0;
    ActorLibrary& library = GetActorLibrary();
    return library.CrossFadeAnimation(actor, library.ActorModel(actor), animGraph->GetData(), 0.0f);
}

void CQAnimGraphActorInstance::StopAllNodes()
{
    if (actor != nullptr)
        GetActorLibrary().PrepareNodeTree(actor, nullptr);
    stateFlags &= ~kInstAnimating;
}

int CQAnimGraphActorInstance::HasActiveAnimation() const
{
    return actor != nullptr && GetActorLibrary().ActiveNodeCount(actor) > 0 ? 1 : 0;
}

int CQAnimGraphActorInstance::IsPlayingAnimation(uint32_t animation) const
{
    if (actor == nullptr || !AnimDataReady())
        return 0;
    const void* record = animData->FindAnimation(animation);
    return record != nullptr && GetActorLibrary().FindNodePlaying(actor, record, nullptr) != nullptr ? 1 : 0;
}

int CQAnimGraphActorInstance::StartNode(bActorNode* node, const void* record, float weight, float speed, float start,
                                        int mode, float fadeTime)
{
    if (actor == nullptr || record == nullptr)
        return 0;
    ActorLibrary& library = GetActorLibrary();
    bAnimState* state = library.CreateAnimState(actor, node);
    if (state == nullptr)
        return 0;
    library.SetNodeBlend(state, 1.0f, fadeTime, 0.0f, kNodeFadeFlags);
    stateFlags |= kInstAnimating;
    library.StartNodeAnimation(actor, state, record, weight, speed, start, mode);
    return 1;
}

int CQAnimGraphActorInstance::PlayNodeAnimation(bActorNode* node, uint32_t animation, float weight, float speed,
                                                float start, int mode, float fadeTime)
{
    if (actor == nullptr || !AnimDataReady())
        return 0;
    return StartNode(node, animData->FindAnimation(animation), weight, speed, start, mode, fadeTime);
}

int CQAnimGraphActorInstance::PlayNodeAnimationVariant(bActorNode* node, uint32_t animation, float weight,
                                                       float speed, float start, int mode, float fadeTime)
{
    if (actor == nullptr || !AnimDataReady())
        return 0;
    return StartNode(node, animData->FindAnimationVariant(animation, -1), weight, speed, start, mode, fadeTime);
}

int CQAnimGraphActorInstance::CrossFadeNodeAnimation(bActorNode* node, uint32_t animation, float weight, float speed,
                                                     float start, int mode, float fadeTime)
{
    if (actor == nullptr)
        return 0;
    GetActorLibrary().FadeOutActiveNodes(actor, fadeTime);
    return PlayNodeAnimation(node, animation, weight, speed, start, mode, fadeTime);
}

int CQAnimGraphActorInstance::CrossFadeNodeAnimationVariant(bActorNode* node, uint32_t animation, float weight,
                                                            float speed, float start, int mode, float fadeTime)
{
    if (actor == nullptr)
        return 0;
    GetActorLibrary().FadeOutActiveNodes(actor, fadeTime);
    return PlayNodeAnimationVariant(node, animation, weight, speed, start, mode, fadeTime);
}

int CQAnimGraphActorInstance::HoldNodePose(bActorNode* node, uint32_t animation, uint32_t flags)
{
    if (actor == nullptr || !AnimDataReady())
        return 0;
    const void* record = animData->FindAnimation(animation);
    if (record == nullptr)
        return 0;
    GetActorLibrary().HoldNodePose(actor, node, record, flags);
    return 1;
}

bActorNode* CQAnimGraphActorInstance::FindNodePlaying(uint32_t animation, bActorNode* node)
{
    if (actor == nullptr || !AnimDataReady())
        return nullptr;
    const void* record = animData->FindAnimation(animation);
    return record != nullptr ? GetActorLibrary().FindNodePlaying(actor, record, node) : nullptr;
}

void CQAnimGraphActorInstance::PlayDefaultOnTree()
{
    if (defaultAnimation == 0 || actor == nullptr || GetActorLibrary().ActiveNodeCount(actor) > 0)
        return;
    if ((stateFlags & kInstDefaultByIndex) != 0)
        PlayNodeAnimationVariant(nullptr, defaultAnimation, 1.0f, 1.0f, 0.0f, kNodeModeWholeTree, 0.0f);
    else
        PlayNodeAnimation(nullptr, defaultAnimation, 1.0f, 1.0f, 0.0f, kNodeModeWholeTree, 0.0f);
}

int CQAnimGraphActorInstance::BindAnimData()
{
    if (CQAnimatedActorInstance::BindAnimData() == 0)
        return 0;
    GetActorLibrary().ResolveNodeAnimations(actor, this, GetAnimationLookup());
    PlayDefaultOnTree();
    return 1;
}

void CQAnimGraphActorInstance::UnbindAnimData()
{
    if (actor != nullptr)
        GetActorLibrary().UnresolveNodeAnimations(actor, nullptr);
    CQAnimatedActorInstance::UnbindAnimData();
}

void CQAnimGraphActorInstance::SetDefaultAnimation(uint32_t animation, int play, int indexed)
{
    if (actor == nullptr) {
        CQAnimatedActorInstance::SetDefaultAnimation(animation, play, indexed);
        return;
    }
    if (defaultAnimation != 0 && AnimDataReady()) {
        ActorLibrary& library = GetActorLibrary();
        if (const void* old = animData->FindAnimation(defaultAnimation)) {
            if (bActorNode* playing = library.FindNodePlaying(actor, old, nullptr))
                library.PrepareNodeTree(actor, playing);
        }
    }
    CQAnimatedActorInstance::SetDefaultAnimation(animation, play, indexed);
    if (AnimDataReady())
        PlayDefaultOnTree();
}

void CQAnimGraphActorInstance::OnAnimDataRemoved(CQAnimDataResource* data)
{
    if (actor != nullptr && data != nullptr)
        GetActorLibrary().UnresolveNodeAnimations(actor, data->data);
    CQAnimatedActorInstance::OnAnimDataRemoved(data);
}

int CQAnimGraphActorInstance::AdvanceAnimation(float step)
{
    if (skipCounter < updateIntervals[currentLevel] || actor == nullptr || (stateFlags & kInstAnimating) == 0)
        return 0;
    GetActorLibrary().EvaluateNodeTree(actor, step + skippedTime);
    return 1;
}

int CQAnimGraphActorInstance::ApplyAnimation()
{
    if (skipCounter < updateIntervals[currentLevel] || actor == nullptr || (stateFlags & kInstAnimating) == 0)
        return 0;
    GetActorLibrary().ApplyNodeTree(actor);
    return 1;
}

int CQAnimGraphActorInstance::FinishAnimation(float step)
{
    if (skipCounter < updateIntervals[currentLevel] || actor == nullptr || (stateFlags & kInstAnimating) == 0)
        return 0;
    if (GetActorLibrary().AdvanceNodeTree(actor, step + skippedTime) == 0)
        return 0;
    stateFlags |= kInstPoseDirtyOnce;
    stateFlags &= ~kInstPrepared;
    return 1;
}

void CQAnimGraphActorInstance::CopyPoseFrom(CQActorInstance* source, int force, int copy)
{
    CQAnimatedActorInstance::CopyPoseFrom(source, force, copy);
    if (source == nullptr || source->kind != kInstanceKindAnimGraph || actor == nullptr || source->actor == nullptr ||
        copy == 0)
        return;
    ActorLibrary& library = GetActorLibrary();
    const bool byName = force != 0 || library.ActorNodeCount(actor) != library.ActorNodeCount(source->actor);
    library.PrepareNodeTree(actor, nullptr);
    library.CopyNodeAnimationTree(actor, source->actor, byName ? 1 : 0);
}

CQResource* CQAnimGraphActorInstance::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr) {
        target = new (std::nothrow) CQAnimGraphActorInstance(0, 0u, slotCount, stateFlags, options);
        if (target == nullptr) {
            bkMessage("CQAnimGraphActorInstance::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    CQResource* made = CQAnimatedActorInstance::Clone(target);
    if (made != nullptr && made != this)
        static_cast<CQAnimGraphActorInstance*>(made)->CopyPoseFrom(this, 0, 1);
    return made;
}

// Kind 2: the playback graph.

CQPlaybackActorInstance::CQPlaybackActorInstance(int32_t packageId, const char* name, int16_t, uint32_t state,
                                                 uint32_t opts)
    : CQAnimatedActorInstance(packageId, name, 1, state, opts)
{
    kind = kInstanceKindPlayback;
    CreatePlayback();
}

CQPlaybackActorInstance::CQPlaybackActorInstance(int32_t packageId, uint32_t hash, int16_t, uint32_t state,
                                                 uint32_t opts)
    : CQAnimatedActorInstance(packageId, hash, 1, state, opts)
{
    kind = kInstanceKindPlayback;
    CreatePlayback();
}

CQPlaybackActorInstance::~CQPlaybackActorInstance()
{
    DestroyPlayback();
}

void CQPlaybackActorInstance::CreatePlayback()
{
    if (playback == nullptr)
        playback = GetActorLibrary().CreatePlayback(this);
}

void CQPlaybackActorInstance::DestroyPlayback()
{
    if (playback == nullptr)
        return;
    GetActorLibrary().DestroyPlayback(playback);
    playback = nullptr;
}

void CQPlaybackActorInstance::AttachPlayback()
{
    if (playback != nullptr)
        GetActorLibrary().PlaybackAttach(playback, actor, &stateFlags, AnimDataReady() ? animData->data : nullptr,
                                         this, worldNode);
}

void CQPlaybackActorInstance::DetachPlayback()
{
    if (playback != nullptr)
        GetActorLibrary().PlaybackDetach(playback);
}

int CQPlaybackActorInstance::StartGraph(CQResource* graph, int record)
{
    if (playback == nullptr || graph == nullptr || !graph->IsBound())
        return 0;
    return GetActorLibrary().PlaybackStart(playback, graph, record);
}

void CQPlaybackActorInstance::StopGraph()
{
    if (playback != nullptr)
        GetActorLibrary().PlaybackStop(playback);
}

int CQPlaybackActorInstance::IsAnimating() const
{
    return playback != nullptr ? GetActorLibrary().PlaybackIsPlaying(playback) : 0;
}

int CQPlaybackActorInstance::AdvanceAnimation(float step)
{
    if (actor == nullptr)
        return 0;
    ActorLibrary& library = GetActorLibrary();
    library.SetActorFlags(actor, 0, kActorEventsHandled);
    if (playback == nullptr || skipCounter < updateIntervals[currentLevel])
        return 0;
    library.PlaybackAdvance(playback, step + skippedTime);
    return 1;
}

int CQPlaybackActorInstance::ApplyAnimation()
{
    if (playback == nullptr)
        return 0;
    GetActorLibrary().PlaybackApply(playback);
    return 1;
}

int CQPlaybackActorInstance::FinishAnimation(float step)
{
    if (playback == nullptr)
        return 0;
    GetActorLibrary().PlaybackFinish(playback, step);
    stateFlags |= kInstPoseDirtyOnce;
    stateFlags &= ~kInstPrepared;
    return 1;
}

void CQPlaybackActorInstance::PrepareBegin()
{
    if (playback != nullptr)
        GetActorLibrary().PlaybackBeginPrepare(playback);
}

bool CQPlaybackActorInstance::PrepareEnd()
{
    if (playback != nullptr)
        GetActorLibrary().PlaybackEndPrepare(playback);
    return false;
}

int CQPlaybackActorInstance::RunActor(float step)
{
    return GetActorLibrary().EvaluateActor(actor, step);
}

void CQPlaybackActorInstance::CopyPoseFrom(CQActorInstance* source, int force, int copy)
{
    CQAnimatedActorInstance::CopyPoseFrom(source, force, copy);
    if (source != nullptr && copy != 0)
        stateFlags = (stateFlags & ~kPlaybackCopiedFlags) | (source->stateFlags & kPlaybackCopiedFlags);
}

CQResource* CQPlaybackActorInstance::Clone(CQResource* target)
{
    if ((flags & kResShared) == 0 && target == nullptr) {
        target = new (std::nothrow) CQPlaybackActorInstance(0, 0u, 1, stateFlags, options);
        if (target == nullptr) {
            bkMessage("CQPlaybackActorInstance::Clone: no memory for the copy\n");
            return nullptr;
        }
    }
    CQResource* made = CQAnimatedActorInstance::Clone(target);
    if (made != nullptr && made != this)
        static_cast<CQPlaybackActorInstance*>(made)->CopyPoseFrom(this, 0, 1);
    return made;
}
