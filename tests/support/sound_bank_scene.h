#pragma once
// The sound layer for one test: the device and voice table started, the Sample and SoundBank
// types installed in a registry of their own, a tick source the test drives, and packages made
// by the sound, bank and package writers fixed up through the real package code. Everything
// is put back when the scene ends: packages released, tables and device shut, the shared
// random word and the next instance id restored.

#include "maths/scalar.h"
#include "media/sound/samples.h"
#include "media/sound/sound_banks.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_sequences.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/base/timers.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/package_writer.h"
#include "support/sound_bank_writer.h"
#include "support/sound_session.h"
#include "support/sound_writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sound_bank_test {

using test_support::Bytes;

inline uint64_t g_ticks = 0;
inline uint64_t Ticks()
{
    return g_ticks;
}

// Sample names of the scenes' packages and their hashes.
inline uint32_t SampleHash(const std::string& name)
{
    return test_support::PackedNameHash(name);
}

class SoundBankScene {
public:
    SoundBankScene()
    {
        savedSeed_ = bkRandomSeed;
        savedId_ = bsNextInstanceId();
        g_ticks = 1000000;
        bSetTickSource(&Ticks, 1000);
        bkInitResources();
        bsInstallSampleType();
        bsInstallSoundBankTypes();
        session_ = std::make_unique<test_support::SoundSession>();
        if (bsGetSoundInstances() == nullptr)
            bsInitSoundInstances();
    }
    ~SoundBankScene()
    {
        for (auto it = packages_.rbegin(); it != packages_.rend(); ++it)
            bkReleasePackage(*it, 0);
        bkReleaseAllResources();
        bsStopAllPatches();
        session_.reset();
        if (bsGetSoundInstances() != nullptr)
            bsFreeSoundInstances();
        bsRemoveSoundBankTypes();
        bsRemoveSampleType();
        bkShutdownResources();
        bSetTickSource(nullptr, 0);
        bkRandomSeed = savedSeed_;
        bsSetNextInstanceId(savedId_);
    }
    SoundBankScene(const SoundBankScene&) = delete;
    SoundBankScene& operator=(const SoundBankScene&) = delete;

    bool DeviceReady() const { return bsDeviceReady() != 0; }

    // A package of the given samples (one-second tones unless given) and banks.
    Package* Load(const std::vector<std::pair<std::string, test_support::StoredSample>>& samples,
                  const std::vector<std::pair<std::string, Bytes>>& banks, const std::string& name = "sounds.pc")
    {
        test_support::PackageWriter writer;
        for (const auto& [sampleName, sample] : samples)
            writer.Add(sampleName, "SAMP", test_support::SampleRecord(sample));
        for (const auto& [bankName, bank] : banks)
            writer.Add(bankName, "SBNK", bank);
        Package* package = nullptr;
        EXPECT_EQ(test_support::LoadPackageImage(writer.Build(), name, &package), 0) << name;
        if (package != nullptr) {
            packages_.push_back(package);
            bkFixupPackageResources(package, "PAKLOADED");
        }
        return package;
    }
    void Release(Package* package)
    {
        bkReleasePackage(package, 0);
        std::erase(packages_, package);
    }

    static test_support::StoredSample Tone(uint32_t frames = 22050, uint32_t flags = 0)
    {
        test_support::StoredSample s = test_support::ToneSample(1000.0, 22050, frames);
        s.flags = flags;
        return s;
    }

private:
    std::unique_ptr<test_support::SoundSession> session_;
    std::vector<Package*> packages_;
    uint32_t savedSeed_ = 0;
    int savedId_ = 1;
};

// The engine's shared generator, written out: state x 214013 + 2531011, bits 16 to 30.
inline int NextRandom(uint32_t* state)
{
    *state = *state * 214013u + 2531011u;
    return int((*state >> 16) & 0x7FFF);
}

} // namespace sound_bank_test
