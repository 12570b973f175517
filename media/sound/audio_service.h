#pragma once
// The audio service switch: the legacy flag ("legacyaudio") that selects the platform sound
// layer and is that layer's gate, the service lock, and the entries of a non-legacy service,
// which this system does not have: they answer as the legacy mode does.

#include <cstdint>

struct AllocParams;
struct bkLock;

// Stores the flag for the service and as the sound layer's gate.
void zvAudioSetLegacy(int legacy);
int zvAudioIsLegacy();
// Builds the service lock; answers the legacy flag (start-up stops on 0).
int zvAudioInit(int unused);
// 0 in legacy mode.
int zvAudioUpdate(float timeStep);
// Destroys the lock; 0 in legacy mode.
int zvAudioShutdown();
// The non-legacy service: none.
void* zvAudioGetService(int unused);
void* zvAudioFindMember(uint32_t nameHash);
// The service lock (null before zvAudioInit and after zvAudioShutdown).
bkLock* zvAudioGetLock();

struct zvAudioJob;
using zvAudioJobCallback = void (*)(zvAudioJob* job, int32_t value, int32_t secondValue);

// What a job is registered with: its allocation parameters (null: the defaults).
struct zvAudioJobOwner {
    const AllocParams* allocParams;
};

// A job through which a sound emitter would register with a non-legacy service.
struct zvAudioJob {
    virtual ~zvAudioJob() = default;
    // Stores the name's hash under the service lock.
    virtual void SetName(const char* name);
    // An empty text.
    virtual const char* Name() const;
    // Lowers the count under the lock; destroys the job at 0.
    virtual void Release();

    zvAudioJobOwner* owner = nullptr;
    zvAudioJob* next = this;
    zvAudioJob* previous = this;
    int32_t referenceCount = 1;
    uint32_t nameHash = 0;
    zvAudioJobCallback callback = nullptr;
    int32_t value = 0;
    int32_t secondValue = 0;
};

// A new job (count 1, its own only list member) registered with the owner: from the owner's
// allocation parameters, else the defaults under "zvAudio Alloc", else (no owner) the default
// heap. Null when no memory.
zvAudioJob* zvAudioAlloc(zvAudioJobOwner* owner, zvAudioJobCallback callback, int32_t value, int32_t secondValue);
