#include "support/sound_record_fuzz.h"

#include "engine/behaviours/sound_emitter.h"
#include "engine/registry/data_reader.h"
#include "media/sound/audio_streams.h"
#include "media/sound/samples.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_listener.h"
#include "media/sound/sound_voices.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/designer_data_writer.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/sound_writer.h"
#include "support/stream_writer.h"
#include "support/test_world.h"

#include <windows.h>
#include <mmsystem.h>
#include <dsound.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>

namespace test_support {

namespace {

constexpr uint32_t kToneHash = 0x50F70001u;
constexpr uint32_t kStreamHash = 0x50F70002u;
constexpr int kEmitterFloats = 15;
constexpr int32_t kEmitterSentinel = 0x50E;
constexpr float kPlainRange = 100.0f;

// The rates a stream record's rate takes: around both ends of what the device accepts, the
// rate of the report (about 16.7 MHz) and the top bit.
constexpr uint32_t kRates[] = {0, 1, 99, 100, 101, 8000, 22050, 48000, 199999, 200000, 200001, 16777216, 0x80000000u,
                               0xFFFFFFFFu};

// The emitter's fifteen floats, in the order its record stores them.
float CQBehaviourSoundEmitter::* const kEmitterFields[kEmitterFloats] = {
    &CQBehaviourSoundEmitter::levelA,        &CQBehaviourSoundEmitter::levelB,
    &CQBehaviourSoundEmitter::minDistance,   &CQBehaviourSoundEmitter::maxDistance,
    &CQBehaviourSoundEmitter::startDelayMin, &CQBehaviourSoundEmitter::startDelayMax,
    &CQBehaviourSoundEmitter::pitchMin,      &CQBehaviourSoundEmitter::pitchMax,
    &CQBehaviourSoundEmitter::fadeIn,        &CQBehaviourSoundEmitter::fadeOut,
    &CQBehaviourSoundEmitter::serviceC,      &CQBehaviourSoundEmitter::serviceD,
    &CQBehaviourSoundEmitter::serviceE,      &CQBehaviourSoundEmitter::serviceF,
    &CQBehaviourSoundEmitter::serviceG,
};

std::vector<uint8_t> EmitterRecord(const float (&f)[kEmitterFloats], int32_t volume)
{
    DesignerDataWriter data(true);
    data.Int(volume);
    for (int i = 0; i < 8; ++i)
        data.Float(f[i]);
    data.Int(1).String("tone").Int(2).Int(0).Int(kAudibleByDistance).Float(f[8]).Float(f[9]);
    data.Int(0).Int(0).Int(1).Float(f[10]).Float(f[11]).Float(f[12]).Hash(0).Float(f[13]);
    data.Int(0).Int(0).Hash(0).Int(0).Hash(0).Float(f[14]).Int(kEmitterSentinel);
    return data.Bytes();
}

// What a voice may hold after any start or update: a frequency the device takes (and the one
// its buffer has), a level and a pan in their ranges.
std::string VoiceFault(int v, const char* when)
{
    const bsVoice* voice = bsGetVoice(v);
    char text[160];
    const int hz = voice->currentFrequency;
    if (hz < bsGetMinFrequency() || hz > bsGetMaxFrequency()) {
        std::snprintf(text, sizeof text, "%s: frequency %d outside %d..%d", when, hz, bsGetMinFrequency(),
                      bsGetMaxFrequency());
        return text;
    }
    DWORD set = 0;
    if (voice->buffer != nullptr && SUCCEEDED(voice->buffer->GetFrequency(&set)) && int(set) != hz) {
        std::snprintf(text, sizeof text, "%s: the buffer plays at %lu, the voice says %d", when,
                      static_cast<unsigned long>(set), hz);
        return text;
    }
    if (voice->currentLevel > kSoundMaxLevel || voice->pan < -kSoundMaxPan || voice->pan > kSoundMaxPan ||
        voice->distanceFactor > kSoundMaxLevel + 1) {
        std::snprintf(text, sizeof text, "%s: level %d, pan %d, distance factor %d", when, int(voice->currentLevel),
                      int(voice->pan), int(voice->distanceFactor));
        return text;
    }
    return std::string();
}

// Plays the tone at `at` with the given values, moves it, updates a frame: the voice stays
// within its ranges throughout. Every voice is free again afterwards.
std::string PlayVoice(const bsSample* sample, const Vector3& at, float minDistance, float maxDistance,
                      float pitchNear, float pitchFar, const char* which, int* played)
{
    const int v = bsStartSampleAt(sample, at, kSoundMaxLevel, 0, 0, minDistance, maxDistance);
    if (v < 0)
        return std::string();  // beyond its maximum distance: nothing starts
    ++*played;
    std::string fault = VoiceFault(v, which);
    if (fault.empty()) {
        bsSetVoicePitchRange(v, pitchNear, pitchFar);
        fault = VoiceFault(v, which);
    }
    if (fault.empty() && bsSetVoiceDistances(v, minDistance, maxDistance) != 0)
        fault = VoiceFault(v, which);
    if (fault.empty()) {
        bsUpdate();
        fault = VoiceFault(v, which);
    }
    bsStopVoice(v);
    return fault;
}

} // namespace

float HostileFloat(std::mt19937& random)
{
    const float kinds[] = {0.0f,
                           -0.0f,
                           -1.5f,
                           -4096.0f,
                           3.0e38f,
                           -3.0e38f,
                           std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::denorm_min()};
    if (random() % 4 == 0)
        return (float(random() % 20001) / 10000.0f - 1.0f) * kPlainRange;
    return kinds[random() % std::size(kinds)];
}

SoundRecordFuzz::SoundRecordFuzz()
{
    EnsureMemorySystem();
    world_ = new TestWorld("SoundRecordFuzz");
    if (bsDeviceReady() == 0)
        return;
    StoredSample tone = ToneSample(440.0, 22050, 2205, 1, 16, 0.1);
    tone.flags = kPlayLoop;
    Bytes record = SampleRecord(tone);
    int registerFlag = 1;
    sample_ = bLoadSampleByCRC(nullptr, nullptr, kToneHash, &registerFlag, record.data(), uint32_t(record.size()));
}

SoundRecordFuzz::~SoundRecordFuzz()
{
    if (sample_ != nullptr)
        bReleaseSample(sample_);
    world_->Release();
}

std::string SoundRecordFuzz::EmitterCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    float stored[kEmitterFloats];
    int nonFinite = 0;
    for (float& f : stored) {
        f = HostileFloat(random);
        nonFinite += std::isfinite(f) ? 0 : 1;
    }
    *input = EmitterRecord(stored, int32_t(random() % 300) - 20);
    world_->reader = CQDataReader();
    world_->reader.StartStream(input->data(), input->size());
    auto* emitter = new CQBehaviourSoundEmitter(nullptr);
    std::string fault;
    {
        MessageCapture messages;
        emitter->ReadData(world_);
        const int refused = messages.CountStartingWith("CQBehaviourSoundEmitter::ReadData:");
        if (world_->reader.ReadInt() != kEmitterSentinel)
            fault = "the record was not read in step";
        else if (refused != nonFinite)
            fault = std::to_string(nonFinite) + " floats not finite gave " + std::to_string(refused) + " messages";
        for (int i = 0; i < kEmitterFloats && fault.empty(); ++i)
            if (!std::isfinite(emitter->*kEmitterFields[i]))
                fault = "float " + std::to_string(i) + " was kept though not finite";
    }
    *outcome = nonFinite == 0 ? "emitter read whole" : "emitter read with defaults kept";
    int played = 0;
    if (fault.empty() && sample_ != nullptr) {
        const auto* sample = reinterpret_cast<const bsSample*>(sample_);
        // Where the emitter would sit: at the listener, or off to a side, or nowhere finite.
        const Vector3 places[] = {{0.0f, 0.0f, 0.0f, 1.0f}, {HostileFloat(random), 0.0f, 3.0f, 1.0f}};
        const Vector3 at = places[random() % 2];
        fault = PlayVoice(sample, at, emitter->minDistance, emitter->maxDistance, emitter->pitchMin,
                          emitter->pitchMax, "the emitter's values", &played);
        // The floats as stored, as a caller that skipped the reader would pass them.
        if (fault.empty())
            fault = PlayVoice(sample, at, stored[2], stored[3], stored[6], stored[7], "the stored floats", &played);
        for (int v = 0; v < kSoundVoiceCount && fault.empty(); ++v)
            if (bsGetVoiceState(v) != kVoiceFree && bsGetVoice(v)->sample == sample)
                fault = "a voice of the tone still plays";
    }
    if (played > 0)
        *outcome += ", played";
    delete emitter;
    return fault;
}

std::string SoundRecordFuzz::StreamCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    StoredAudioStream stored;
    stored.rate = random() % 4 == 0 ? uint32_t(random()) : kRates[random() % std::size(kRates)];
    stored.loopMs = random() % 4 == 0 ? 0.0f : HostileFloat(random);  // 0: the writer's own length
    stored.lengthSamples = 1000;
    stored.chunks = 1;
    stored.bufferChannels = random() % 2 == 0 ? std::vector<uint8_t>{1} : std::vector<uint8_t>{2};
    for (uint32_t i = 0, n = random() % 4; i < n; ++i)
        stored.markers.push_back({HostileFloat(random), i});
    *input = AudioStreamRecord(stored);
    PackageTestHeap heap;
    const uint32_t before = heap.LiveBlocks();
    std::string fault;
    {
        MessageCapture messages;
        int registerFlag = 1;
        bkResource* resource =
            bsFixupAudioStream(nullptr, nullptr, kStreamHash, &registerFlag, input->data(), uint32_t(input->size()));
        char refusal[48];
        std::snprintf(refusal, sizeof refusal, "bsFixupAudioStream: %08x refused", kStreamHash);
        if (resource == nullptr) {
            *outcome = "stream refused";
            if (messages.CountStartingWith(refusal) != 1 || messages.Messages().size() != 1)
                fault = "a refused stream printed " + std::to_string(messages.Messages().size()) +
                        " messages, not one naming it";
        } else {
            *outcome = "stream taken";
            const auto* stream = reinterpret_cast<const bsAudioStream*>(resource);
            if (stream->rate < DSBFREQUENCY_MIN || stream->rate > DSBFREQUENCY_MAX)
                fault = "a stream of " + std::to_string(stream->rate) + " Hz was taken";
            else if (!std::isfinite(stream->loopMs) || !(stream->loopMs > 0.0f))
                fault = "a stream with a loop length that is not finite and positive was taken";
            bsReleaseAudioStream(resource);
            bkFreeResource(resource);
        }
    }
    if (fault.empty() && heap.LiveBlocks() != before)
        fault = "the stream's memory did not return";
    return fault;
}

} // namespace test_support
