#include "program/sound_port.h"

#include "display/views/views.h"
#include "engine/core/video_manager.h"
#include "media/sound/audio_service.h"
#include "media/sound/audio_streams.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_reverb.h"
#include "media/video/video.h"

#include <new>

namespace {

// The engine passes -1 for a limit it keeps.
constexpr int kKeepLimit = -1;

// Videos opened by name play at full volume with their default sound track.
constexpr int kNamedVideoVolume = 255;
constexpr int kNamedVideoSoundTrack = 0;

// A named video's owner key in the video layer: its name hash.
const void* OwnerOf(uint32_t nameHash)
{
    return reinterpret_cast<const void*>(uintptr_t(nameHash));
}

} // namespace

void SoundLayerPort::ConfigureAudio(int legacyAudio, int, int)
{
    zvAudioSetLegacy(legacyAudio);
}

void SoundLayerPort::SetSoundLimits(int maxParts, int maxSeqs)
{
    // "maxparts" sizes the sequence table, "maxseqs" the instance table.
    if (maxParts != kKeepLimit)
        bsSetMaxSequences(maxParts);
    if (maxSeqs != kKeepLimit)
        bsSetMaxSoundInstances(maxSeqs);
}

void SoundLayerPort::SetStreamRing(int ringChunks, int threshold)
{
    bsSetStreamRingSettings(ringChunks, threshold);
}

int SoundLayerPort::StartAudioService(int multithreaded)
{
    return zvAudioInit(multithreaded);
}

void SoundLayerPort::StopAudioService()
{
    zvAudioShutdown();
}

void SoundLayerPort::UpdateSound()
{
    bsUpdate();
}

void SoundLayerPort::UpdateAudioService(float elapsedGameTime)
{
    zvAudioUpdate(elapsedGameTime);
}

void SoundLayerPort::EnableGlobalReverb(const ReverbSettings& settings)
{
    // The engine's settings name a preset; a custom environment's block is left neutral.
    bsReverbSettings reverb = {};
    reverb.environment = settings.preset;
    reverb.level = settings.level;
    reverb.extra[0] = settings.second;
    reverb.extra[1] = settings.third;
    bsEnableGlobalReverb(&reverb);
}

bkLock* SoundLayerPort::AudioLock()
{
    bkLock* lock = zvAudioGetLock();
    return lock != nullptr ? lock : MediaPort::AudioLock();
}

Vector3 SoundLayerPort::ListenerPosition()
{
    return bsGetListenerPosition();
}

void SoundLayerPort::SetVideoInstances(int count)
{
    // 0 keeps the layer's own count.
    if (count != 0)
        bdVideoSetMaxInstances(count);
}

void SoundLayerPort::CloseAllVideos()
{
    bdVideoCloseAll();
}

int SoundLayerPort::ActiveVideoCount()
{
    return bdVideoCountActive();
}

int SoundLayerPort::CreateMediaManagers()
{
    CQVideoManager* manager = new (std::nothrow) CQVideoManager();
    if (manager == nullptr)
        return 0;
    delete g_videoManager;
    g_videoManager = manager;
    return 1;
}

void SoundLayerPort::DeleteMediaManagers()
{
    delete g_videoManager;
    g_videoManager = nullptr;
}

void SoundLayerPort::PushVideoStreamGroup(const char* name, int32_t fade, int32_t level)
{
    if (g_videoManager != nullptr)
        g_videoManager->PushVideoStreamGroup(name, float(fade), level);
}

void SoundLayerPort::PopVideoStreamGroup(uint32_t exactNameHash, int32_t fade)
{
    if (g_videoManager != nullptr)
        g_videoManager->PopVideoStreamGroup(exactNameHash, float(fade));
}

void SoundLayerPort::PauseVideoByName(const char* name)
{
    if (g_videoManager != nullptr)
        g_videoManager->PauseByName(name);
}

void SoundLayerPort::ResumeVideoByName(const char* name)
{
    if (g_videoManager != nullptr)
        g_videoManager->ResumeByName(name);
}

int32_t SoundLayerPort::OpenVideo(uint32_t nameHash, const char* file, uint32_t options)
{
    if (file == nullptr || file[0] == '\0')
        return 0;
    const bdVideoInstance* video = bdVideoOpen(OwnerOf(nameHash), file, options, nullptr, 0, kNamedVideoVolume,
                                               kNamedVideoSoundTrack, 0, nullptr);
    return video != nullptr ? 1 : 0;
}

void* SoundLayerPort::FindVideo(uint32_t nameHash)
{
    return bdVideoFind(OwnerOf(nameHash));
}

void SoundLayerPort::CloseVideo(void* video)
{
    if (video != nullptr)
        bdVideoClose(static_cast<bdVideoInstance*>(video));
}

void ReadDisplayCameraForSound(Matrix44* view, Matrix44* orientation, Vector3* position)
{
    *view = bdGetViewMatrix();
    *orientation = bdGetCameraOrientation();
    bdGetCameraPosition(position);
}
