#pragma once
// Audio streams for one test: the real background loader and DirectSound device, the stream
// type's handlers and both slots fresh, an optional clock the test moves, and packages of
// streams written to a temporary folder and loaded from there, as a play reads them.

#include "support/fake_input.h"
#include "support/loader_session.h"
#include "support/package_writer.h"
#include "support/sound_session.h"
#include "support/temp_folder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Package;
struct bsAudioStream;

namespace test_support {

class StreamSession {
public:
    explicit StreamSession(bool fakeClock = true);
    ~StreamSession();
    StreamSession(const StreamSession&) = delete;
    StreamSession& operator=(const StreamSession&) = delete;

    // The loader runs and the device opened.
    bool Ready() const;
    // Writes the package as `fileName` in the folder and loads and fixes it up; null on failure.
    Package* Load(const PackageWriter& writer, const std::string& fileName);
    static bsAudioStream* Find(const std::string& name);
    // Runs the streams' per-frame update until `done` answers true (false after the tests'
    // time limit).
    static bool UpdateUntil(const std::function<bool()>& done);
    // Null without a fake clock.
    FakeClock* Clock() { return clock_.get(); }
    const TempFolder& Folder() const { return folder_; }
    void Unload();

private:
    LoaderSession loader_;
    std::unique_ptr<FakeClock> clock_;
    SoundSession sound_;
    TempFolder folder_;
    std::vector<Package*> packages_;
};

} // namespace test_support
