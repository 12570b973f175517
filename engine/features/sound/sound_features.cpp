#include "engine/features/sound/sound_features.h"

#include <cstddef>
#include <cstring>

#include "engine/animation/anim_event_context.h"
#include "engine/behaviours/audio_emitters.h"
#include "engine/behaviours/group_behaviour.h"
#include "engine/behaviours/sound_emitter.h"
#include "engine/core/audio_stream_manager.h"
#include "engine/core/current_world.h"
#include "engine/core/media_hooks.h"
#include "engine/features/bounded_text.h"
#include "engine/resources/sound_context.h"
#include "engine/resources/sound_handle.h"
#include "engine/world/sector.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "platform/kernel/base/name_hash.h"

namespace {

// The sound context of the current world (the top of the current-world stack), or null.
CQSoundContext* CurrentSoundContext()
{
    CQMode_World* world = GetCurrentWorld();
    return world != nullptr ? static_cast<CQSoundContext*>(world->soundContext) : nullptr;
}

CQBehaviourSoundEmitter* SoundEmitterOf(CQBehaviour* found)
{
    if (found == nullptr || !found->IsA(CQBehaviourSoundEmitter::GetTypeId()))
        return nullptr;
    return static_cast<CQBehaviourSoundEmitter*>(found);
}

// The emitters a start or stop reaches: a group's members' emitters in member order, up to
// the first member without one, else the node's own.
int CollectEmitters(CQFunctionActionParms* instance, NodeValue* reference,
                    CQBehaviourSoundEmitter* out[kGroupEmitterMembers])
{
    CQWorldNode* actionNode = FeatureActionNode(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, reference);
    if (node == nullptr)
        return 0;
    CQBehaviour* found = node->GetBehaviour(kBehaviourKindGroup);
    if (found == nullptr || !found->IsA(CQBehaviourGroup::GetTypeId())) {
        out[0] = SoundEmitterOf(node->GetBehaviour(kBehaviourKindSoundEmitter));
        return out[0] != nullptr ? 1 : 0;
    }
    const auto* group = static_cast<const CQBehaviourGroup*>(found);
    CQSector* sector = actionNode != nullptr ? actionNode->Sector() : nullptr;
    if (group->members == nullptr || sector == nullptr)
        return 0;
    int last = group->lastIndex < group->capacity ? group->lastIndex : group->capacity - 1;
    if (last >= kGroupEmitterMembers)
        last = kGroupEmitterMembers - 1;
    int count = 0;
    for (int i = 0; i <= last; ++i) {
        CQWorldNode* member = nullptr;
        CQBehaviourSoundEmitter* emitter = SoundEmitterOf(
            sector->FindBehaviourOnNode(group->members[i].nameHash, kBehaviourKindSoundEmitter, &member));
        if (emitter == nullptr)
            break;
        out[count++] = emitter;
    }
    return count;
}

} // namespace

int ExecutePlaySound2D(CQFunctionActionParms* instance)
{
    const PlaySound2DParams& p = FeatureParamsOf<faPlaySound2D>(instance);
    if (CQSoundContext* context = CurrentSoundContext())
        context->PlaySample(p.sound.attributeHash, p.volume, 0, p.flat != 0 ? kSoundOptionFlat : 0);
    return 0;
}

int ExecutePlaySound3D(CQFunctionActionParms* instance)
{
    PlaySound3DParams& p = FeatureParamsOf<faPlaySound3D>(instance);
    CQSoundContext* context = CurrentSoundContext();
    if (context == nullptr)
        return 0;
    // Inside an animation event the emitter is named from the animated instance's node.
    CQWorldNode* eventNode = gAnimationEventContext.actor != nullptr ? gAnimationEventContext.instanceNode : nullptr;
    CQWorldNode* node =
        eventNode != nullptr ? ResolveNodeValue(&p.emitter, eventNode) : ResolveFeatureNode(instance, &p.emitter);
    Transform* follow = node != nullptr ? node->TransformField() : nullptr;
    if (follow == nullptr) {
        context->PlaySample(p.sound.attributeHash, p.volume, 0, p.option8 != 0 ? kSoundOptionFlat : 0);
        return 0;
    }
    const uint32_t options = (p.option8 != 0 ? kSoundOption8 : 0) | (p.option16 != 0 ? kSoundOption16 : 0);
    context->PlaySample3D(p.sound.attributeHash, p.volume, &follow->position, p.nearDistance, p.farDistance, options,
                          0);
    return 0;
}

int ExecuteStartAmbientSound(CQFunctionActionParms* instance)
{
    const StartAmbientParams& p = FeatureParamsOf<faStartAmbientSound>(instance);
    CQSoundContext* context = CurrentSoundContext();
    if (context == nullptr)
        return 0;
    // The context's list keeps the handle.
    SoundHandle* handle = context->CreateSound(kAnyPackage, p.sound.attributeHash, 0, p.volume, 0, nullptr);
    if (handle == nullptr)
        return 0;
    handle->fadeInMs = float(int32_t(p.fadeInSeconds) * kMillisecondsPerSecondInt);
    handle->Play();
    return 0;
}

int ExecuteStopAmbientSound(CQFunctionActionParms* instance)
{
    const StopAmbientParams& p = FeatureParamsOf<faStopAmbientSound>(instance);
    CQSoundContext* context = CurrentSoundContext();
    if (context == nullptr)
        return 0;
    const float fadeOut = float(int32_t(p.fadeOutSeconds) * kMillisecondsPerSecondInt);
    SoundHandle* at = context->First();
    while (at != nullptr) {
        SoundHandle* next = context->Next(at);
        if (at->nameHash == p.sound.attributeHash && at->IsActive()) {
            // With a fade-out the handle ramps down and stops by itself.
            if (fadeOut > 0.0f)
                at->fadeOutMs = fadeOut;
            else
                context->ReleaseSound(at);
        }
        at = next;
    }
    return 0;
}

int ExecuteStartSoundEmitter(CQFunctionActionParms* instance)
{
    CQBehaviourSoundEmitter* emitters[kGroupEmitterMembers] = {};
    const int count = CollectEmitters(instance, &FeatureParamsOf<faStartSoundEmitter>(instance).node, emitters);
    for (int i = 0; i < count; ++i)
        emitters[i]->StartStop(1, 0);
    return 0;
}

int ExecuteStopSoundEmitter(CQFunctionActionParms* instance)
{
    StopEmitterParams& p = FeatureParamsOf<faStopSoundEmitter>(instance);
    CQBehaviourSoundEmitter* emitters[kGroupEmitterMembers] = {};
    const int count = CollectEmitters(instance, &p.node, emitters);
    for (int i = 0; i < count; ++i)
        emitters[i]->StartStop(0, p.option);
    return 0;
}

int ExecuteSetAudioStreamEmitterVolume(CQFunctionActionParms* instance)
{
    StreamVolumeParams& p = FeatureParamsOf<faSetAudioStreamEmitterVolume>(instance);
    CQWorldNode* node = ResolveFeatureNode(instance, &p.node);
    if (node == nullptr)
        return 0;
    for (int i = 0;; ++i) {
        CQBehaviour* behaviour = node->GetBehaviourAt(i);
        if (behaviour == nullptr)
            break;
        if (behaviour->kind != kBehaviourKindAudioStreamEmitter ||
            !behaviour->IsA(CQBehaviourAudioStreamEmitter::GetTypeId()))
            continue;
        auto* emitter = static_cast<CQBehaviourAudioStreamEmitter*>(behaviour);
        if (emitter->entry != nullptr)
            emitter->entry->volumeFactor = float(p.volume) / 255.0f;
    }
    return 0;
}

namespace {

void EnableReverb(const ReverbParams& p)
{
    ReverbSettings settings{};
    settings.preset = p.preset;
    settings.level = p.level;
    settings.second = p.second;
    settings.third = p.third;
    GetMediaPort().EnableGlobalReverb(settings);
}

} // namespace

int ExecuteSetReverbGeneric(CQFunctionActionParms* instance)
{
    EnableReverb(FeatureParamsOf<faSetReverbGeneric>(instance));
    return 0;
}

int ExecuteSetReverbPC(CQFunctionActionParms* instance)
{
    EnableReverb(FeatureParamsOf<faSetReverbPC>(instance));
    return 0;
}

int ExecuteSetSoundPackages(CQFunctionActionParms* instance)
{
    const SoundPackagesParams& p = FeatureParamsOf<faSetSoundPackages>(instance);
    CQMode_World* world = GetCurrentWorld();
    if (world == nullptr)
        return 0;
    char names[kSoundPackageNames][kSoundPackageNameSize + 1];
    const char* list[kSoundPackageNames] = {};
    int count = 0;
    for (int i = 0; i < kSoundPackageNames; ++i) {
        std::memcpy(names[i], p.names[i], kSoundPackageNameSize);
        names[i][kSoundPackageNameSize] = '\0';
        if (names[i][0] != '\0')
            list[count++] = names[i];
    }
    world->RequestSectorPackages(list, count);
    return 0;
}

int ExecutePushStreamGroup(CQFunctionActionParms* instance)
{
    const PushStreamGroupParams& p = FeatureParamsOf<faPushStreamGroup>(instance);
    const BoundedText<kStreamGroupNameSize> name(p.name);
    if (g_audioStreamManager != nullptr)
        g_audioStreamManager->PushStreamGroup(name.text, kStreamGroupFade, kStreamGroupLevel, p.option);
    return 0;
}

int ExecutePopStreamGroup(CQFunctionActionParms* instance)
{
    const BoundedText<kStreamGroupNameSize> name(FeatureParamsOf<faPopStreamGroup>(instance).name);
    if (g_audioStreamManager != nullptr)
        g_audioStreamManager->PopStreamGroup(HashName(name.text), kStreamGroupFade);
    return 0;
}

int ExecutePushVideoStreamGroup(CQFunctionActionParms* instance)
{
    const BoundedText<kStreamGroupNameSize> name(FeatureParamsOf<faPushVideoStreamGroup>(instance).name);
    GetMediaPort().PushVideoStreamGroup(name.text, kVideoGroupFade, kStreamGroupLevel);
    return 0;
}

int ExecutePopVideoStreamGroup(CQFunctionActionParms* instance)
{
    const BoundedText<kStreamGroupNameSize> name(FeatureParamsOf<faPopVideoStreamGroup>(instance).name);
    GetMediaPort().PopVideoStreamGroup(HashNameExact(name.text), kVideoGroupFade);
    return 0;
}

int ExecutePauseVideoStream(CQFunctionActionParms* instance)
{
    const PauseVideoParams& p = FeatureParamsOf<faPauseVideoStream>(instance);
    const BoundedText<kVideoNameSize> name(p.name);
    if (p.pause != 0)
        GetMediaPort().PauseVideoByName(name.text);
    else
        GetMediaPort().ResumeVideoByName(name.text);
    return 0;
}

int ExecuteStartVideoStream(CQFunctionActionParms* instance)
{
    const StartVideoParams& p = FeatureParamsOf<faStartVideoStream>(instance);
    const BoundedText<kVideoNameSize> name(p.name);
    const BoundedText<kVideoFileSize> file(p.file);
    GetMediaPort().OpenVideo(HashName(name.text), file.text, p.option200 != 0 ? kVideoOption200 : 0);
    return 0;
}

int ExecuteStopVideoStream(CQFunctionActionParms* instance)
{
    const BoundedText<kVideoNameSize> name(FeatureParamsOf<faStopVideoStream>(instance).name);
    MediaPort& media = GetMediaPort();
    if (void* video = media.FindVideo(HashName(name.text)))
        media.CloseVideo(video);
    return 0;
}

// --- defaults ------------------------------------------------------------------------------------

void faPlaySound::SetDefaults(PlaySoundParams* p)
{
    *p = {};
    p->emitter.nameHash = 0x8C17DB9D;
    p->emitter.scope = 6;
    p->volume = 1.0f;
}

void faPlaySound2D::SetDefaults(PlaySound2DParams* p)
{
    *p = {};
    p->volume = 255;
}

void faPlaySound3D::SetDefaults(PlaySound3DParams* p)
{
    *p = {};
    p->volume = 255;
    p->nearDistance = 1000.0f;
    p->farDistance = 10000.0f;
}

void faStartAmbientSound::SetDefaults(StartAmbientParams* p)
{
    *p = {};
    p->volume = 255;
}

void faStopAmbientSound::SetDefaults(StopAmbientParams* p)
{
    *p = {};
}

void faStartSoundEmitter::SetDefaults(StartEmitterParams* p)
{
    *p = {};
}

void faStopSoundEmitter::SetDefaults(StopEmitterParams* p)
{
    *p = {};
}

void faSetAudioStreamEmitterVolume::SetDefaults(StreamVolumeParams* p)
{
    *p = {};
    p->volume = 255;
}

namespace {
void ReverbDefaults(ReverbParams* p)
{
    *p = {};
    p->preset = 2;
    p->level = 127;
    p->second = 127;
    p->third = 127;
}
} // namespace

void faSetReverbGeneric::SetDefaults(ReverbParams* p)
{
    ReverbDefaults(p);
}
void faSetReverbPC::SetDefaults(ReverbParams* p)
{
    ReverbDefaults(p);
}
void faSetReverbGameCube::SetDefaults(ReverbParams* p)
{
    ReverbDefaults(p);
}
void faSetReverbPS2::SetDefaults(ReverbParams* p)
{
    ReverbDefaults(p);
}
void faSetReverbXbox::SetDefaults(ReverbParams* p)
{
    ReverbDefaults(p);
}

void faSetSoundPackages::SetDefaults(SoundPackagesParams* p)
{
    *p = {};
}

void faPushStreamGroup::SetDefaults(PushStreamGroupParams* p)
{
    *p = {};
}

void faPopStreamGroup::SetDefaults(StreamGroupParams* p)
{
    *p = {};
}

void faPushVideoStreamGroup::SetDefaults(StreamGroupParams* p)
{
    *p = {};
}

void faPopVideoStreamGroup::SetDefaults(StreamGroupParams* p)
{
    *p = {};
}

void faPauseVideoStream::SetDefaults(PauseVideoParams* p)
{
    *p = {};
    p->pause = 1;
}

void faStartVideoStream::SetDefaults(StartVideoParams* p)
{
    *p = {};
    p->option200 = 1;
    p->unusedB = 255;
    p->unusedFloat = 1.0f;
}

void faStopVideoStream::SetDefaults(StopVideoParams* p)
{
    *p = {};
}

// --- parameter lists --------------------------------------------------------------------------------

FeatureParamList PlaySoundParamList()
{
    using P = PlaySoundParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, sound, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, emitter, kPropNode),
        ENGINE_FEATURE_PARAM(P, volume, kPropFloat),
        {HashName("unused0"), uint16_t(offsetof(P, unused) + 0 * sizeof(float)), kPropFloat},
        {HashName("unused1"), uint16_t(offsetof(P, unused) + 1 * sizeof(float)), kPropFloat},
    };
    return ParamsOf(params);
}

FeatureParamList PlaySound2DParamList()
{
    using P = PlaySound2DParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, sound, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, volume, kPropUInt8),
        ENGINE_FEATURE_PARAM(P, flat, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList PlaySound3DParamList()
{
    using P = PlaySound3DParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, sound, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, emitter, kPropNode),
        ENGINE_FEATURE_PARAM(P, volume, kPropUInt8),
        ENGINE_FEATURE_PARAM(P, option16, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, option8, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, nearDistance, kPropFloat),
        ENGINE_FEATURE_PARAM(P, farDistance, kPropFloat),
        {HashName("unused0"), uint16_t(offsetof(P, unused) + 0 * sizeof(float)), kPropFloat},
        {HashName("unused1"), uint16_t(offsetof(P, unused) + 1 * sizeof(float)), kPropFloat},
    };
    return ParamsOf(params);
}

FeatureParamList StartAmbientSoundParamList()
{
    using P = StartAmbientParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, sound, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, volume, kPropUInt8),
        ENGINE_FEATURE_PARAM(P, fadeInSeconds, kPropUInt8),
    };
    return ParamsOf(params);
}

FeatureParamList StopAmbientSoundParamList()
{
    using P = StopAmbientParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, sound, kPropAssetAttribute),
        ENGINE_FEATURE_PARAM(P, fadeOutSeconds, kPropUInt8),
    };
    return ParamsOf(params);
}

FeatureParamList StartSoundEmitterParamList()
{
    static const FeatureParam params[] = {ENGINE_FEATURE_PARAM(StartEmitterParams, node, kPropNode)};
    return ParamsOf(params);
}

FeatureParamList StopSoundEmitterParamList()
{
    using P = StopEmitterParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_PARAM(P, option, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList SetAudioStreamEmitterVolumeParamList()
{
    using P = StreamVolumeParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, node, kPropNode),
        ENGINE_FEATURE_PARAM(P, volume, kPropUInt8),
    };
    return ParamsOf(params);
}

FeatureParamList ReverbParamList()
{
    using P = ReverbParams;
    static const FeatureParam params[] = {
        ENGINE_FEATURE_PARAM(P, preset, kPropEnum),
        ENGINE_FEATURE_PARAM(P, level, kPropUInt8),
        ENGINE_FEATURE_PARAM(P, second, kPropUInt8),
        ENGINE_FEATURE_PARAM(P, third, kPropUInt8),
    };
    return ParamsOf(params);
}

FeatureParamList SetSoundPackagesParamList()
{
    using P = SoundPackagesParams;
    static const FeatureParam params[] = {
        {HashName("package1"), uint16_t(offsetof(P, names) + 0 * kSoundPackageNameSize), kPropString,
         kSoundPackageNameSize},
        {HashName("package2"), uint16_t(offsetof(P, names) + 1 * kSoundPackageNameSize), kPropString,
         kSoundPackageNameSize},
        {HashName("package3"), uint16_t(offsetof(P, names) + 2 * kSoundPackageNameSize), kPropString,
         kSoundPackageNameSize},
        {HashName("package4"), uint16_t(offsetof(P, names) + 3 * kSoundPackageNameSize), kPropString,
         kSoundPackageNameSize},
    };
    return ParamsOf(params);
}

FeatureParamList PushStreamGroupParamList()
{
    using P = PushStreamGroupParams;
    static const FeatureParam params[] = {
        {HashName("group"), uint16_t(offsetof(P, name)), kPropString, kStreamGroupNameSize},
        ENGINE_FEATURE_PARAM(P, option, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList StreamGroupParamList()
{
    static const FeatureParam params[] = {
        {HashName("group"), uint16_t(offsetof(StreamGroupParams, name)), kPropString, kStreamGroupNameSize},
    };
    return ParamsOf(params);
}

FeatureParamList PauseVideoStreamParamList()
{
    using P = PauseVideoParams;
    static const FeatureParam params[] = {
        {HashName("video"), uint16_t(offsetof(P, name)), kPropString, kVideoNameSize},
        ENGINE_FEATURE_PARAM(P, pause, kPropByteBool),
    };
    return ParamsOf(params);
}

FeatureParamList StartVideoStreamParamList()
{
    using P = StartVideoParams;
    static const FeatureParam params[] = {
        {HashName("video"), uint16_t(offsetof(P, name)), kPropString, kVideoNameSize},
        {HashName("unusedName"), uint16_t(offsetof(P, unusedName)), kPropString, kStreamGroupNameSize},
        {HashName("file"), uint16_t(offsetof(P, file)), kPropString, kVideoFileSize},
        ENGINE_FEATURE_PARAM(P, option200, kPropByteBool),
        ENGINE_FEATURE_PARAM(P, unusedA, kPropUInt8),
        ENGINE_FEATURE_PARAM(P, unusedB, kPropUInt8),
        ENGINE_FEATURE_PARAM(P, unusedFloat, kPropFloat),
    };
    return ParamsOf(params);
}

FeatureParamList StopVideoStreamParamList()
{
    using P = StopVideoParams;
    static const FeatureParam params[] = {
        {HashName("video"), uint16_t(offsetof(P, name)), kPropString, kVideoNameSize},
        {HashName("unusedName"), uint16_t(offsetof(P, unusedName)), kPropString, kStreamGroupNameSize},
    };
    return ParamsOf(params);
}
