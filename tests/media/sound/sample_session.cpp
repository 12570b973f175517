#include "media/sound/sample_session.h"

#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/package_writer.h"

#include <cmath>

namespace sound_tests {
namespace {

Matrix44 g_cameraView;

void CameraFromView(Matrix44* view, Matrix44* orientation, Vector3* position)
{
    *view = g_cameraView;
    Matrix44 turn = g_cameraView;
    turn.m[3][0] = turn.m[3][1] = turn.m[3][2] = 0.0f;
    *orientation = turn;
    // The view's rotation is orthonormal: the camera sits at -t R^T.
    const float* t = g_cameraView.m[3];
    for (int c = 0; c < 3; ++c) {
        const float value = -(t[0] * g_cameraView.m[c][0] + t[1] * g_cameraView.m[c][1] + t[2] * g_cameraView.m[c][2]);
        (&position->x)[c] = value;
    }
    position->w = 1.0f;
}

} // namespace

Matrix44 ViewMatrix(const Vector3& position, float yawDegrees)
{
    // Camera to world: rows are the camera's axes in world space; the view is its inverse.
    const double a = double(yawDegrees) * 3.14159265358979323846 / 180.0;
    const float c = float(std::cos(a));
    const float s = float(std::sin(a));
    // Camera x axis (c, 0, -s), y (0, 1, 0), z (s, 0, c); the view's columns are these axes.
    Matrix44 view = {{{c, 0.0f, s, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {-s, 0.0f, c, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    for (int col = 0; col < 3; ++col)
        view.m[3][col] = -(position.x * view.m[0][col] + position.y * view.m[1][col] + position.z * view.m[2][col]);
    return view;
}

SampleSession::SampleSession(bool extension) : extension_(extension)
{
    bkInitResources();
    bsInstallSampleType();
    if (extension) {
        test_support::SoundProxySettings settings;
        settings.library = test_support::ExtensionLibrary::Answers;
        proxy_ = std::make_unique<test_support::SoundDeviceProxy>(settings);
    }
    sound_ = std::make_unique<test_support::SoundSession>(extension ? test_support::kExtensionSoundInitFlags
                                                                    : test_support::kDefaultSoundInitFlags);
    bsSetCameraSource(CameraFromView);
    SetView(ViewMatrix({0.0f, 0.0f, 0.0f, 1.0f}, 0.0f));
}

SampleSession::~SampleSession()
{
    Unload();
    sound_.reset();
    proxy_.reset();
    bsSetCameraSource(nullptr);
    bsResetListener();
    bsRemoveSampleType();
    bkReleaseAllResources();
    bkShutdownResources();
}

bool SampleSession::Ready() const
{
    return bsDeviceReady() != 0 && bsVoicesReady() != 0 && (!extension_ || bsEaxMode() != 0);
}

void SampleSession::SetView(const Matrix44& view)
{
    g_cameraView = view;
    bsSetListener(&view);
}

bool SampleSession::Load(const std::vector<std::pair<std::string, test_support::StoredSample>>& samples)
{
    test_support::PackageWriter writer;
    for (const auto& [name, sample] : samples)
        writer.Add(name, "SAMP", test_support::SampleRecord(sample));
    Package* package = nullptr;
    if (test_support::LoadPackageImage(writer.Build(), "samples.pc", &package) != 0)
        return false;
    bkFixupPackageResources(package, "PAKLOADED");
    packages_.push_back(package);
    return true;
}

bool SampleSession::LoadRecord(const std::string& name, const test_support::Bytes& record)
{
    test_support::PackageWriter writer;
    writer.Add(name, "SAMP", record);
    Package* package = nullptr;
    if (test_support::LoadPackageImage(writer.Build(), "record.pc", &package) != 0)
        return false;
    bkFixupPackageResources(package, "PAKLOADED");
    packages_.push_back(package);
    return true;
}

bsSample* SampleSession::Find(const std::string& name)
{
    return bsFindSample(test_support::PackedNameHash(name));
}

void SampleSession::Unload()
{
    for (Package* package : packages_)
        bkReleasePackage(package, 0);
    packages_.clear();
}

test_support::StoredSample ShortTone(uint32_t flags)
{
    test_support::StoredSample sample = test_support::ToneSample(1000.0, 22050, 2205);
    sample.flags = flags;
    return sample;
}

} // namespace sound_tests
