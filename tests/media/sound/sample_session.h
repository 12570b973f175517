#pragma once
// The sound layer as the sample tests use it: the real DirectSound device and voice table
// (optionally opened through the test proxy's extension, for hardware 3D voices), the Sample
// type's handlers, the listener and display camera at a view the test chooses, a clock the
// test moves, and packages of samples made by the sound and package writers.

#include "maths/maths_types.h"
#include "media/sound/samples.h"
#include "support/fake_input.h"
#include "support/memory_system.h"
#include "support/sound_device_proxy.h"
#include "support/sound_session.h"
#include "support/sound_writer.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

struct Package;

namespace sound_tests {

// A view matrix: the camera at `position`, turned `yawDegrees` about y (0 looks down +z).
Matrix44 ViewMatrix(const Vector3& position, float yawDegrees);

class SampleSession {
public:
    // Opens the device and the voice table, in EAX mode when `extension`; Ready() says whether
    // the device came up (and, with `extension`, whether EAX mode did).
    explicit SampleSession(bool extension = false);
    ~SampleSession();
    SampleSession(const SampleSession&) = delete;
    SampleSession& operator=(const SampleSession&) = delete;

    bool Ready() const;
    // The listener and the display camera both take this view.
    void SetView(const Matrix44& view);
    // Loads a package of the named samples through the kernel's fix-up; false when it fails.
    bool Load(const std::vector<std::pair<std::string, test_support::StoredSample>>& samples);
    // Loads the raw bytes of one record under `name`.
    bool LoadRecord(const std::string& name, const test_support::Bytes& record);
    // The live sample of a name in a loaded package, or null.
    static bsSample* Find(const std::string& name);
    // Releases the loaded packages (their samples go with them).
    void Unload();
    test_support::FakeClock& Clock() { return clock_; }

private:
    test_support::PackageTestHeap heap_;
    test_support::FakeClock clock_;
    std::unique_ptr<test_support::SoundDeviceProxy> proxy_;
    std::unique_ptr<test_support::SoundSession> sound_;
    bool extension_ = false;
    std::vector<Package*> packages_;
};

// A short mono 16-bit tone at 22050 Hz.
test_support::StoredSample ShortTone(uint32_t flags = 0);

} // namespace sound_tests
