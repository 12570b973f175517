#include "support/stream_session.h"

#include "media/sound/audio_streams.h"
#include "media/sound/sound_device.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/wait_until.h"

#include <fstream>

namespace test_support {

StreamSession::StreamSession(bool fakeClock)
{
    if (fakeClock)
        clock_ = std::make_unique<FakeClock>();
    bsInstallAudioStreamType();
    bsSetStreamRingSettings(0, 0);
    bsInitStreams();
}

StreamSession::~StreamSession()
{
    bsShutdownStreams();
    Unload();
    bkReleaseAllResources();
    bsRemoveAudioStreamType();
    bsSetStreamRingSettings(0, 0);
    bsInitStreams();
}

bool StreamSession::Ready() const
{
    return loader_.Started() && bsDeviceReady() != 0;
}

Package* StreamSession::Load(const PackageWriter& writer, const std::string& fileName)
{
    const Bytes bytes = writer.Build();
    const std::string path = folder_.File(fileName);
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        if (!out)
            return nullptr;
    }
    Package* package = nullptr;
    if (LoadPackageImage(bytes, path, &package) != 0)
        return nullptr;
    bkFixupPackageResources(package, "PAKLOADED");
    packages_.push_back(package);
    return package;
}

bsAudioStream* StreamSession::Find(const std::string& name)
{
    return bsFindAudioStream(PackedNameHash(name));
}

bool StreamSession::UpdateUntil(const std::function<bool()>& done)
{
    return WaitUntil([&] {
        bsUpdateStreams();
        return done();
    });
}

void StreamSession::Unload()
{
    for (Package* package : packages_)
        bkReleasePackage(package, 0);
    packages_.clear();
}

} // namespace test_support
