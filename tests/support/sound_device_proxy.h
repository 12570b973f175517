#pragma once
// A DirectSound 8 device of the tests' own, put in front of the real one through the sound
// layer's device seams: it forwards every call to Wine's device and buffers, fails the one
// start-up step a test names, and can stand in for the environmental extension (a library
// whose create call answers this proxy, and a listener property set that records what it is
// given), so EAX-mode start-up runs over real buffers, listener and 3D voices.

#include <cstdint>
#include <string>
#include <vector>

#include "media/sound/sound_reverb.h"

struct IDirectSound8;

namespace test_support {

enum class SoundFault {
    None,
    CreateDevice,
    CooperativeLevel,
    PrimaryBuffer,
    HelperBuffer,
    Helper3D,
    PropertySet,
    Listener,
    PrimaryFormat,
};

// How the extension library answers.
enum class ExtensionLibrary {
    Missing,          // the system's own load: no such library
    NoCreateCall,     // loads, but has no create call
    CreateFails,      // its create call fails
    Answers,          // its create call answers the proxy device
};

// One call on the recorded listener property set.
struct PropertyCall {
    bool set;          // false: Get
    uint32_t id;       // property number with its flag bits
    uint32_t size;     // bytes passed
    long room;         // the room passed or answered (room calls)
    bsEaxListenerProperties block;  // the block passed (all-parameters calls)
};

struct SoundProxySettings {
    SoundFault fault = SoundFault::None;
    ExtensionLibrary library = ExtensionLibrary::Missing;
    // The property set's answers: QuerySupport fails, or its mask lacks get or set.
    bool supportCallFails = false;
    uint32_t supportMask = 0x3;
    bool setFails = false;
    bool roomGetFails = false;
    // Audio-stream buffers (created with the streams' caps 0x181E0): their creation fails, or
    // a lock of part of one (a refill) fails.
    bool streamBufferCreateFails = false;
    bool streamRefillLockFails = false;
};

// Installs the proxy's seams for its lifetime (one at a time) and restores the previous ones.
class SoundDeviceProxy {
public:
    explicit SoundDeviceProxy(const SoundProxySettings& settings);
    ~SoundDeviceProxy();
    SoundDeviceProxy(const SoundDeviceProxy&) = delete;
    SoundDeviceProxy& operator=(const SoundDeviceProxy&) = delete;

    const std::vector<PropertyCall>& PropertyCalls() const;
    void ClearPropertyCalls();
    // The extension library was freed as often as it was loaded.
    int LibraryLoads() const;
    int LibraryFrees() const;
    // Proxy objects still alive (devices, buffers, 3D buffers, property sets).
    static int LiveObjects();
};

// Changes the property set's answers of the installed proxy from now on.
void SetSoundProxyFailures(const SoundProxySettings& settings);

} // namespace test_support
