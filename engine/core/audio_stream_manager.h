#pragma once
// The engine's manager of streamed sound: music and long ambient tracks played through the
// sound layer's two stream slots. Streams are queued in named stream groups that designers push
// and pop; each group plays one current and one following stream with fades and cross-fades,
// and positional emitters start, attenuate, pan and stop streams by the listener's distance.

#include "maths/maths_types.h"

#include <cstdint>

struct bsAudioStream;
struct AllocParams;
struct CQAudioStream;
struct CQAudioStreamGroup;

constexpr int kAudioStreamChannels = 8;
constexpr int kAudioStreamGroupNameSize = 32;
// The sound layer has two stream slots.
constexpr int kAudioStreamSlots = 2;

enum AudioStreamState : int32_t {
    kAudioStreamStopped = 0,
    kAudioStreamQueued = 1,
    kAudioStreamPreloading = 2,
    kAudioStreamReady = 3,
    kAudioStreamFadingIn = 4,
    kAudioStreamFadingOut = 5,
    kAudioStreamPlaying = 6,
};

// Stream flags.
constexpr uint32_t kManagedStreamInUse = 0x1;
constexpr uint32_t kManagedStreamLoop = 0x2;
// The group pauses when this stream is taken up or becomes current.
constexpr uint32_t kManagedStreamHold = 0x4;
constexpr uint32_t kManagedStreamRequeue = 0x8;
// May be stopped (and requeued) to free a slot for another stream.
constexpr uint32_t kManagedStreamYields = 0x20;
// Resumes from the position saved when it last stopped.
constexpr uint32_t kManagedStreamResume = 0x40;
constexpr uint32_t kManagedStreamLayerFlag400 = 0x100;
constexpr uint32_t kManagedStreamLayerFlag10000 = 0x400;
constexpr uint32_t kManagedStreamTimeScaled = 0x800;
// Keeps its start position when it loops.
constexpr uint32_t kManagedStreamKeepStart = 0x1000;

// Play flags (what callers of Play pass).
constexpr uint32_t kPlayStreamLoop = 0x2;
constexpr uint32_t kPlayStreamHold = 0x4;
constexpr uint32_t kPlayStreamYields = 0x20;
// Leaves the group's streams playing (and primes behind a current one).
constexpr uint32_t kPlayStreamKeepGroup = 0x40;
constexpr uint32_t kPlayStreamResume = 0x80;
constexpr uint32_t kPlayStreamFlag100 = 0x100;
constexpr uint32_t kPlayStreamFlag200 = 0x200;
constexpr uint32_t kPlayStreamFlag400 = 0x400;
constexpr uint32_t kPlayStreamTimeScaled = 0x800;
constexpr uint32_t kPlayStreamFlag1000 = 0x1000;

// Emitter flags.
constexpr uint32_t kStreamEmitterActive = 0x1;
constexpr uint32_t kStreamEmitterSounding = 0x2;
constexpr uint32_t kStreamEmitterVolumeByDistance = 0x4;
constexpr uint32_t kStreamEmitterPanByDirection = 0x8;
constexpr uint32_t kStreamEmitterLooped = 0x10;
constexpr uint32_t kStreamEmitterMayBeFollowed = 0x20;
constexpr uint32_t kStreamEmitterFollowsSameSound = 0x40;
constexpr uint32_t kStreamEmitterResume = 0x80;

// Stream events: 0 ready (its fade-in starts), 1 stopped, 2 looped, 3 marker reached (data: the
// marker entry).
using AudioStreamCallback = void (*)(CQAudioStream* stream, int event, const void* data, void* user);

class CQAudioStreamManager;

struct CQAudioStream {
    bsAudioStream* sound = nullptr;
    int32_t state = kAudioStreamStopped;
    int32_t generation = 0;
    CQAudioStreamGroup* group = nullptr;
    int32_t startPosition = 0;
    float level = 0.0f;
    // Per second; 0 for no fade.
    float fadeRate = 0.0f;
    float pitch = 1.0f;
    float timePlayed = 0.0f;
    // Seconds; 0 = unset.
    float endTime = 0.0f;
    float fadeOutTime = 0.0f;
    float lengthMs = 0.0f;
    float fraction = 0.0f;
    float volume[kAudioStreamChannels] = {};
    float targetVolume[kAudioStreamChannels] = {};
    float volumeRate[kAudioStreamChannels] = {};
    float pan[kAudioStreamChannels] = {};
    float targetPan[kAudioStreamChannels] = {};
    float panRate[kAudioStreamChannels] = {};
    int32_t mode = 0;
    uint32_t flags = 0;
    CQAudioStream* next = nullptr;
    CQAudioStream* prev = nullptr;
    AudioStreamCallback callback = nullptr;
    void* user = nullptr;
    const AllocParams* params = nullptr;
    // The manager the layer's events go to.
    CQAudioStreamManager* manager = nullptr;
};

struct CQAudioStreamGroup {
    char name[kAudioStreamGroupNameSize] = {};
    uint32_t nameHash = 0;
    int32_t pushCount = 0;
    int32_t pending = 0;
    // 0..127.
    int32_t volume = 127;
    int32_t pauseCount = 0;
    int32_t prime = 0;
    CQAudioStream* current = nullptr;
    CQAudioStream* following = nullptr;
    CQAudioStreamGroup* next = nullptr;
    CQAudioStreamGroup* prev = nullptr;
    // Lent to each stream of the group as it starts; null for the layer's own.
    void* ringMemory = nullptr;
    uint32_t ringSize = 0;
};

struct CQAudioStreamEmitter {
    CQAudioStreamEmitter* next = nullptr;
    CQAudioStreamEmitter* prev = nullptr;
    CQAudioStreamEmitter* followed = nullptr;
    CQAudioStream* stream = nullptr;
    // Read live every frame; the owner removes the emitter before the position goes.
    const Vector3* position = nullptr;
    float volumeFactor = 1.0f;
    float volumeFactor2 = 1.0f;
    float innerDistance = 0.0f;
    float outerDistance = 0.0f;
    uint32_t soundHash = 0;
    uint32_t groupHash = 0;
    // -1: every channel.
    int32_t channel = -1;
    uint32_t flags = 0;
};

class CQAudioStreamManager {
public:
    CQAudioStreamManager();
    // Releases every stream at once and frees the groups, emitters and the table.
    ~CQAudioStreamManager();
    CQAudioStreamManager(const CQAudioStreamManager&) = delete;
    CQAudioStreamManager& operator=(const CQAudioStreamManager&) = delete;

    // Sizes the table from "maxstreams"; 0 when there is no memory for it.
    int Init();
    // Once a frame, after the package handler and before the video manager and the sound layer.
    void Update();

    // Queues the sound (by name hash) in the group; null when the group was never pushed, the
    // sound is not loaded or the table is full. Mode 0 fades in and waits for the current
    // stream; 1 plays only when the group is silent; 2 plays at once at full level (emitters);
    // 3 preloads paused.
    CQAudioStream* Play(uint32_t soundHash, uint32_t groupHash, int mode, uint32_t flags, float fadeTime, float pitch,
                        AudioStreamCallback callback, void* user, int32_t startPosition, const AllocParams* params);
    void Stop(CQAudioStream* stream, float fadeTime, int requeue);
    void Release(CQAudioStream* stream, float fadeTime) { Stop(stream, fadeTime, 0); }

    // Targets; a fade time of 0 sets the current value at once.
    void SetVolume(CQAudioStream* stream, float value, int channel, float fadeTime);
    void SetPan(CQAudioStream* stream, float value, int channel, float fadeTime);
    void SetMasterVolume(float value) { masterVolume_ = value; }
    float MasterVolume() const { return masterVolume_; }

    CQAudioStreamGroup* PushStreamGroup(const char* name, float fadeTime, int ignored, int prime);
    int PopStreamGroup(uint32_t nameHash, float fadeTime);
    void PopAll(float fadeTime);
    void StopGroup(uint32_t nameHash, float fadeTime);
    CQAudioStreamGroup* FindGroup(uint32_t nameHash) const;
    // Counted; 0 for an unknown group (a resume of an unpaused group also answers 0).
    int PauseGroup(uint32_t nameHash);
    int ResumeGroup(uint32_t nameHash);

    CQAudioStreamEmitter* AddEmitter(const Vector3* position, uint32_t soundHash, uint32_t groupHash, int channel,
                                     float innerDistance, float outerDistance);
    // Releases its stream with a fade of 1 s, unlinks and frees it.
    void RemoveEmitter(CQAudioStreamEmitter* emitter);

    // Slots the manager may still take: 2 - active, less 1 while the package handler is busy.
    int FreeSlots() const;
    int ActiveCount() const { return active_; }
    int TableSize() const { return count_; }
    const CQAudioStream* Streams() const { return table_; }
    const CQAudioStreamEmitter* FirstEmitter() const;
    const CQAudioStreamGroup* FirstGroup() const;
    const CQAudioStream* FirstQueued() const;

    // The handler the sound layer calls for every started stream (user data: the stream).
    static void LayerEvent(bsAudioStream* sound, int event, const void* data, uintptr_t user);

private:
    void UpdateGroup(CQAudioStreamGroup* group, float frameTime);
    void UpdateEmitters();
    void TakeUp(CQAudioStreamGroup* group, CQAudioStream** yielding);
    int StartStream(CQAudioStream* stream, uint32_t layerFlags, int volume);
    void ApplyLevels(CQAudioStream* stream, float frameTime);
    void RefreshTime(CQAudioStream* stream);
    void StopNow(CQAudioStream* stream);
    void StopGeneration(CQAudioStreamGroup* group, float fadeTime, int requeue);
    void RecountPending(CQAudioStreamGroup* group, bool clearRequeue);
    void Free(CQAudioStream* stream);
    void FreeGroup(CQAudioStreamGroup* group);
    void PrimeNext(CQAudioStreamGroup* group);
    CQAudioStream* FirstQueuedOf(CQAudioStreamGroup* group) const;
    void OnLayerEvent(CQAudioStream* stream, int event, const void* data);
    void PauseOnce(CQAudioStreamGroup* group);
    void LeavePlace(CQAudioStream* stream);
    CQAudioStream* FindYielding() const;
    void Unlink(CQAudioStream* stream);

    CQAudioStream* table_ = nullptr;
    int count_ = 0;
    float masterVolume_ = 1.0f;
    int active_ = 0;
    // A stop running (a declined one is carried out when it returns).
    bool stopping_ = false;
    CQAudioStream* stoppingStream_ = nullptr;
    struct PendingStop {
        CQAudioStream* stream;
        float fadeTime;
        int requeue;
    };
    PendingStop deferred_[16] = {};
    int deferredCount_ = 0;
    CQAudioStream streams_;
    CQAudioStreamGroup groups_;
    CQAudioStreamEmitter emitters_;
};

// The engine's manager, made at start-up after the factory tables; null before and after.
extern CQAudioStreamManager* g_audioStreamManager;
