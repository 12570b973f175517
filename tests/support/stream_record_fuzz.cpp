#include "support/stream_record_fuzz.h"

#include "media/sound/adpcm.h"
#include "media/sound/audio_streams.h"
#include "media/sound/lip_sync.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "support/guard_page_bytes.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/resource_count.h"
#include "support/stream_writer.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

constexpr uint32_t kDeviceMinRate = 100;     // what DirectSound takes
constexpr uint32_t kDeviceMaxRate = 200000;
constexpr uint32_t kLoneStreamHash = 0x5712EA3Du;
constexpr uint32_t kLoneLipSyncHash = 0x11F5C0DEu;
constexpr uint32_t kRates[] = {8000, 11025, 22050, 32000, 44100, 48000};
constexpr size_t kKernelHeaderBytes = 48;

// The registry and the package heap every case counts its blocks in, open while a fuzz
// object lives. The heap comes first so that the registry's own tables are not counted.
struct Scope {
    PackageTestHeap heap;
};
Scope* g_scope = nullptr;

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// Damage one field or byte of `bytes` in [from, to): a byte, a 16-bit or 32-bit word set to a
// random or extreme value.
void DamageField(Bytes& bytes, size_t from, size_t to, std::mt19937& random)
{
    if (bytes.empty())
        return;
    to = std::min(to, bytes.size());
    if (from >= to)
        from = 0;
    const size_t at = from + random() % (to - from);
    static constexpr uint32_t kExtremes[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0xFFFFu, 0x8000u, 8u, 9u};
    const uint32_t value = random() % 3 == 0 ? kExtremes[random() % std::size(kExtremes)] : uint32_t(random());
    switch (random() % 3) {
    case 0:
        bytes[at] = uint8_t(value);
        break;
    case 1:
        if (at + 2 <= bytes.size())
            bkWriteU16(bytes.data(), at, uint16_t(value));
        break;
    default:
        if (at + 4 <= bytes.size())
            bkWriteU32(bytes.data(), at, value);
        break;
    }
}

// A valid stream description: 1..8 channels in 1..8 groups, a first table and markers.
StoredAudioStream RandomStream(std::mt19937& random)
{
    StoredAudioStream s;
    s.rate = kRates[random() % std::size(kRates)];
    s.flags = random() % 4 == 0 ? kStreamRecordWideMarkers : 0;
    if (random() % 4 == 0)
        s.flags |= kStreamRecordLoop;
    const uint32_t channels = 1 + random() % kStreamMaxChannels;
    s.bufferChannels.clear();
    for (uint32_t left = channels; left > 0;) {
        const uint32_t take = 1 + random() % left;
        s.bufferChannels.push_back(uint8_t(take));
        left -= take;
    }
    s.chunks = uint16_t(1 + random() % 2);
    for (uint32_t i = 0, n = random() % 4; i < n; ++i)
        s.firstTable.push_back(uint32_t(random()));
    for (uint32_t i = 0, n = random() % 5; i < n; ++i)
        s.markers.push_back({float(random() % 2000), i});
    return s;
}

// Whether a taken stream's fields are those of a record the device can play, read again from
// the stored bytes the fuzz case gave it.
std::string CheckTakenStream(const bsAudioStream* stream, const uint8_t* bytes, uint32_t size, std::mt19937& random)
{
    const uint32_t buffers = bytes[kStreamRecordBuffers];
    const uint32_t channels = bkReadU32(bytes, kStreamRecordChannels);
    if (buffers == 0 || buffers > uint32_t(kStreamMaxBuffers) || channels == 0 || channels > uint32_t(kStreamMaxChannels))
        return "a stream of " + std::to_string(buffers) + " buffers and " + std::to_string(channels) +
               " channels was taken";
    for (uint32_t b = 0; b < buffers; ++b) {
        const uint32_t count = bytes[kStreamRecordBufferChannels + b];
        const uint32_t first = bytes[kStreamRecordFirstChannel + b];
        if (count == 0 || first + count > channels)
            return "buffer " + std::to_string(b) + " takes channels outside the stream's";
    }
    const uint32_t rate = bkReadU32(bytes, kStreamRecordRate);
    if (rate < kDeviceMinRate || rate > kDeviceMaxRate || stream->rate != rate)
        return "a stream of " + std::to_string(rate) + " Hz was taken";
    const float loopMs = bkReadF32(bytes, kStreamRecordLoopMs);
    if (!std::isfinite(loopMs) || !(loopMs > 0.0f))
        return "a stream with a loop length that is not finite and positive was taken";
    const uint32_t markerBytes =
        (bkReadU32(bytes, kStreamRecordFlags) & kStreamRecordWideMarkers) != 0 ? kStreamWideMarkerBytes : kStreamMarkerBytes;
    const uint64_t tablesEnd = kStreamRecordTables + uint64_t(bkReadU16(bytes, kStreamRecordFirstCount)) * 4 +
                               uint64_t(bkReadU16(bytes, kStreamRecordMarkerCount)) * markerBytes;
    if (((tablesEnd + 7) & ~uint64_t(7)) + 4 > size)
        return "a stream whose tables end at " + std::to_string(tablesEnd) + " of a " + std::to_string(size) +
               "-byte record was taken";
    if (stream->markers < bytes || stream->markers + size_t(stream->markerCount) * stream->markerBytes > bytes + size)
        return "a taken stream's markers lie outside its record";
    // Every marker is read, as the player reads them: past the record's end this faults.
    float sum = 0.0f;
    for (uint32_t i = 0; i < stream->markerCount; ++i)
        sum += bkReadF32(stream->markers + size_t(i) * stream->markerBytes, 0);
    (void)sum;
    const uint16_t chunks = bkReadU16(bytes, kStreamRecordChunks);
    if (chunks == 0 || stream->chunks != chunks)
        return "a stream of " + std::to_string(chunks) + " chunks was taken";
    if (bsAudioStreamBufferSize(stream) == 0)
        return "a taken stream has no ring buffer size";
    const int positions[] = {0, -1, int(random()), int(random() % 200000), int(stream->lengthSamples),
                             int(stream->lengthSamples) - 1, 0x7FFFFFFF};
    for (int position : positions) {
        int aligned = -1;
        const int chunk = bsStreamPositionToChunk(stream, position, &aligned);
        if (chunk < 0 || chunk >= int(chunks) || aligned < 0)
            return "position " + std::to_string(position) + " of a stream of " + std::to_string(chunks) +
                   " chunks and " + std::to_string(stream->lengthSamples) + " samples maps to chunk " +
                   std::to_string(chunk) + " at " + std::to_string(aligned);
    }
    return "";
}

// The refusal of a record prints one message that begins with its function and name hash.
std::string CheckOneMessage(const MessageCapture& messages, const char* function, uint32_t nameHash, bool taken)
{
    const int naming = messages.CountStartingWith(std::string(function) + ": " + Hex(nameHash));
    const int all = messages.CountStartingWith(std::string(function) + ":");
    if (taken && all != 0)
        return std::string("a taken record printed ") + std::to_string(all) + " messages of " + function;
    if (!taken && (naming != 1 || all != 1))
        return std::string("a refused record printed ") + std::to_string(all) + " messages of " + function + ", " +
               std::to_string(naming) + " naming it";
    return "";
}

} // namespace

StreamRecordFuzz::StreamRecordFuzz()
{
    EnsureMemorySystem();
    g_scope = new Scope;
    bkInitResources();
    bsInstallAudioStreamType();
    bsInstallLipSyncType();
}

StreamRecordFuzz::~StreamRecordFuzz()
{
    bkReleaseAllResources();
    bsRemoveLipSyncType();
    bsRemoveAudioStreamType();
    bkShutdownResources();
    delete g_scope;
    g_scope = nullptr;
}

const char* StreamRecordFuzz::Extension(int kind)
{
    static constexpr const char* kExtensions[kKinds] = {"astr", "adpcm", "lips", "pc"};
    return kExtensions[kind % kKinds];
}

std::string StreamRecordFuzz::Case(int kind, std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    const uint32_t before = g_scope->heap.LiveBlocks();
    const int astrBefore = CountResources(kResourceASTR);
    const int lipsBefore = CountResources(kResourceLIPS);
    std::string fault;
    switch (kind % kKinds) {
    case 0:
        fault = StreamRecordCase(random, outcome, input);
        break;
    case 1:
        fault = AdpcmCase(random, outcome, input);
        break;
    case 2:
        fault = LipSyncCase(random, outcome, input);
        break;
    default:
        fault = LipSyncArrayCase(random, outcome, input);
        break;
    }
    if (fault.empty() && (CountResources(kResourceASTR) != astrBefore || CountResources(kResourceLIPS) != lipsBefore))
        fault = "records of the case are still registered";
    if (fault.empty() && g_scope->heap.LiveBlocks() != before)
        fault = "the case's memory did not return (" + std::to_string(g_scope->heap.LiveBlocks() - before) +
                " blocks)";
    return fault;
}

std::string StreamRecordFuzz::StreamRecordCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    StoredAudioStream stored = RandomStream(random);
    const bool inPackage = random() % 2 == 0;
    uint32_t channels = 0;
    for (uint8_t c : stored.bufferChannels)
        channels += c;
    // The stream data is silence: these cases do not play it, they only place it.
    uint64_t dataBytes = uint64_t(StreamBlockBytes(channels)) * channels * stored.chunks;
    if (random() % 4 == 0)
        dataBytes -= random() % dataBytes;  // a package torn inside its stream
    PackageWriter writer;
    if (inPackage)
        stored.dataOffset = uint32_t(writer.AddSection(Bytes(size_t(dataBytes), 0), false).position);
    Bytes record = AudioStreamRecord(stored);
    const size_t tablesEnd = AudioStreamDataOffsetAt(stored) + 4;
    for (uint32_t i = 0, n = 1 + random() % 3; i < n; ++i) {
        if (random() % 3 == 0)
            DamageField(record, kStreamRecordLoopMs, kStreamRecordTables, random);  // the counts and groups
        else if (random() % 2 == 0)
            DamageField(record, kStreamRecordFirstCount, kStreamRecordBits + 1, random);
        else
            DamageField(record, kKernelHeaderBytes, tablesEnd, random);
    }
    switch (random() % 4) {
    case 0:
        record.resize(random() % (record.size() + 1));  // torn
        break;
    case 1:
        record.resize(record.size() + random() % 80, uint8_t(random()));
        break;
    default:
        break;
    }
    *input = record;
    MessageCapture messages;
    if (!inPackage) {
        GuardPageBytes guarded(record);
        if (guarded.data() == nullptr && !record.empty())
            return "no guarded pages for the record";
        uint8_t* data = record.empty() ? nullptr : guarded.data();
        bkResource* resource = bsFixupAudioStream(nullptr, nullptr, kLoneStreamHash, nullptr, data, guarded.size());
        *outcome = resource != nullptr ? "stream taken" : "stream refused";
        std::string fault = CheckOneMessage(messages, "bsFixupAudioStream", kLoneStreamHash, resource != nullptr);
        if (fault.empty() && resource != nullptr)
            fault = CheckTakenStream(reinterpret_cast<const bsAudioStream*>(resource), data, guarded.size(), random);
        if (resource != nullptr) {
            bsReleaseAudioStream(resource);
            bkFreeResource(resource);
        }
        return fault;
    }
    if (record.size() < kKernelHeaderBytes)
        record.resize(kKernelHeaderBytes, 0);  // the kernel's part of a record is not this case's
    writer.Add("fuzzstream", "ASTR", record);
    const Bytes image = writer.Build();
    *input = image;
    Package* package = nullptr;
    if (LoadPackageImage(image, "fuzzstream.pc", &package) != 0 || package == nullptr)
        return "the package of the stream did not load";
    bkFixupPackageResources(package, "PAKLOADED");
    const uint32_t hash = PackedNameHash("fuzzstream");
    bsAudioStream* stream = bsFindAudioStream(hash);
    *outcome = stream != nullptr ? "packaged stream taken" : "packaged stream refused";
    std::string fault = CheckOneMessage(messages, "bsFixupAudioStream", hash, stream != nullptr);
    if (fault.empty() && stream != nullptr) {
        fault = CheckTakenStream(stream, stream->record, stream->recordSize, random);
        const uint64_t streamBytes = uint64_t(bsStreamBlockBytes(stream->channels)) * stream->channels * stream->chunks;
        if (fault.empty() && stream->dataOffset + streamBytes > image.size())
            fault = "a taken stream runs past its package file";
    }
    bkReleasePackage(package, 0);
    if (fault.empty() && bsFindAudioStream(hash) != nullptr)
        fault = "the stream is still registered after its package's release";
    return fault;
}

std::string StreamRecordFuzz::AdpcmCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    const uint32_t frames = 1 + random() % 40;
    AdpcmEncoderState state;
    const auto pcm = random() % 2 == 0
                         ? SineSamples(50.0 + random() % 4000, 22050, frames * kAdpcmFrameSamples, 0.9)
                         : SweepSamples(20.0, 10000.0, 22050, frames * kAdpcmFrameSamples, 1.0);
    Bytes data = EncodeAdpcm(pcm, &state, random() % 6 == 0 ? -1 : int(random() % kAdpcmFilterCount));
    data.resize(size_t(frames) * kAdpcmFrameBytes, 0);
    for (uint32_t i = 0, n = random() % 8; i < n; ++i) {
        const size_t frame = (random() % frames) * kAdpcmFrameBytes;
        switch (random() % 4) {
        case 0:
            data[frame] = uint8_t(random());  // filter and shift
            break;
        case 1:
            data[frame + 1] = random() % 2 == 0 ? kAdpcmEndFlag : uint8_t(random());
            break;
        default:
            data[frame + 2 + random() % (kAdpcmFrameBytes - 2)] = uint8_t(random());
            break;
        }
    }
    if (random() % 4 == 0) {
        for (uint8_t& b : data)
            b = uint8_t(random());
    }
    *input = data;
    // What the decoder must write: every frame's samples up to the first frame flagged as the end.
    uint32_t expected = 0;
    for (uint32_t f = 0; f < frames && data[size_t(f) * kAdpcmFrameBytes + 1] != kAdpcmEndFlag; ++f)
        expected += kAdpcmFrameSamples;
    const int step = 1 + int(random() % 2);
    GuardPageBytes source(data);
    // The destination holds exactly the samples the frames can make, one every `step`.
    GuardPageBytes destination(Bytes(size_t(frames) * kAdpcmFrameSamples * size_t(step) * 2 - (step - 1) * 2, 0xCD));
    if (source.data() == nullptr || destination.data() == nullptr)
        return "no guarded pages for the frames";
    bsAdpcmHistory history;
    if (random() % 3 == 0) {
        history.y1 = float(int(random() % 65536) - 32768);
        history.y2 = float(int(random() % 65536) - 32768);
    }
    const uint32_t bytes = frames * kAdpcmFrameBytes - (random() % 2 == 0 ? random() % kAdpcmFrameBytes : 0);
    const uint32_t written = bsDecodeAdpcm(source.data(), bytes, reinterpret_cast<int16_t*>(destination.data()),
                                           step, &history);
    *outcome = expected == frames * kAdpcmFrameSamples ? "frames decoded" : "frames decoded to an end flag";
    if (written != expected)
        return "the decoder wrote " + std::to_string(written) + " samples of " + std::to_string(frames) +
               " frames, not " + std::to_string(expected);
    if (!std::isfinite(history.y1) || !std::isfinite(history.y2))
        return "the decoder's history is not finite";
    return "";
}

std::string StreamRecordFuzz::LipSyncCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    Bytes record = LipSyncRecord(uint32_t(random()), uint8_t(random()));
    for (uint32_t i = 0, n = random() % 6; i < n; ++i)
        DamageField(record, 0, record.size(), random);
    if (random() % 2 == 0)
        record.resize(random() % (kLipSyncRecordSize * 2), uint8_t(random()));
    *input = record;
    GuardPageBytes guarded(record);
    uint8_t* data = record.empty() ? nullptr : guarded.data();
    if (data == nullptr && !record.empty())
        return "no guarded pages for the record";
    MessageCapture messages;
    bkResource* resource = bsFixupLipSync(nullptr, nullptr, kLoneLipSyncHash, nullptr, data, guarded.size());
    *outcome = resource != nullptr ? "lip-sync record taken" : "lip-sync record refused";
    std::string fault = CheckOneMessage(messages, "bsFixupLipSync", kLoneLipSyncHash, resource != nullptr);
    if (resource != nullptr) {
        const auto* lips = reinterpret_cast<const bsLipSync*>(resource);
        if (fault.empty() && record.size() < kLipSyncRecordSize)
            fault = "a record of " + std::to_string(record.size()) + " bytes was taken";
        if (fault.empty() && (lips->Parameter(kLipSyncRecordParameterA) != kLipSyncParameterA ||
                              lips->Parameter(kLipSyncRecordParameterB) != kLipSyncParameterB ||
                              lips->Parameter(kLipSyncRecordParameterC) != kLipSyncParameterC))
            fault = "a taken record lacks its parameters";
        if (fault.empty() && (std::memcmp(lips->bytes, record.data(), kLipSyncRecordParameterA) != 0 ||
                              std::memcmp(lips->bytes + kLipSyncRecordParameterC + 2,
                                          record.data() + kLipSyncRecordParameterC + 2,
                                          kLipSyncRecordSize - kLipSyncRecordParameterC - 2) != 0))
            fault = "a taken record is not a copy of the stored bytes";
        bsReleaseLipSync(resource);
        bkFreeResource(resource);
    }
    return fault;
}

std::string StreamRecordFuzz::LipSyncArrayCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input)
{
    std::vector<uint32_t> hashes;
    const uint32_t salt = uint32_t(random());
    for (uint32_t i = 0, n = random() % 6; i < n; ++i)
        hashes.push_back(PackedNameHash("mouth" + std::to_string(salt) + "_" + std::to_string(i)));
    if (!hashes.empty() && random() % 6 == 0)
        hashes.back() = hashes.front();  // two records of one name
    Bytes array = LipSyncArray(hashes, random() % 3 != 0);
    for (uint32_t i = 0, n = random() % 5; i < n && !array.empty(); ++i) {
        const size_t record = (random() % (array.size() / kLipSyncRecordSize)) * kLipSyncRecordSize;
        if (random() % 4 == 0)
            bkWriteU32(array.data(), record + kLipSyncRecordNameHash, LipSyncArrayHash());  // closed early
        else
            DamageField(array, record, record + kLipSyncRecordSize, random);
    }
    switch (random() % 3) {
    case 0:
        array.resize(array.size() - std::min<size_t>(array.size(), random() % 90));  // torn
        break;
    case 1:
        array.resize(array.size() + random() % 200, uint8_t(random()));
        break;
    default:
        break;
    }
    PackageWriter writer;
    // A package holds one record at least.
    const bool single = random() % 2 == 0 || array.empty();
    const bool arrayTypedLips = random() % 2 == 0;
    if (!array.empty())
        writer.Add("__lipsyncarray__", arrayTypedLips ? "LIPS" : "LIPA", array);
    if (single)
        writer.Add("alone" + std::to_string(salt), "LIPS", LipSyncRecord(0, uint8_t(salt)));
    const Bytes image = writer.Build();
    *input = image;
    // The records the array holds: those that fit, up to its first closing record.
    std::vector<size_t> expected;
    for (size_t at = 0; at + kLipSyncRecordSize <= array.size(); at += kLipSyncRecordSize) {
        if (bkReadU32(array.data(), at + kLipSyncRecordNameHash) == LipSyncArrayHash())
            break;
        expected.push_back(at);
    }
    const int before = CountResources(kResourceLIPS);
    Package* package = nullptr;
    if (LoadPackageImage(image, "fuzzlips.pc", &package) != 0 || package == nullptr)
        return "the package of the array did not load";
    bkFixupPackageResources(package, "PAKLOADED");
    std::string fault;
    const int registered = CountResources(kResourceLIPS) - before;
    // An array that holds no record stands for nothing: the package's separate records are
    // fixed up one by one instead, the array file itself among them when it has the lip-sync
    // type and a record's size.
    const bool packed = !expected.empty();
    const int wanted = packed ? int(expected.size())
                              : (single ? 1 : 0) + (arrayTypedLips && array.size() >= kLipSyncRecordSize ? 1 : 0);
    *outcome = array.empty() ? "no array" : packed ? "array taken" : "empty array";
    if (registered != wanted)
        fault = std::to_string(registered) + " lip-sync records registered, not " + std::to_string(wanted);
    int cursor = 0;
    for (bkResource* r = bkNextResourceOfType(kResourceLIPS, nullptr, &cursor); r != nullptr && fault.empty();
         r = bkNextResourceOfType(kResourceLIPS, r, &cursor)) {
        const auto* lips = reinterpret_cast<const bsLipSync*>(r);
        if (lips->Parameter(kLipSyncRecordParameterA) != kLipSyncParameterA ||
            lips->Parameter(kLipSyncRecordParameterB) != kLipSyncParameterB ||
            lips->Parameter(kLipSyncRecordParameterC) != kLipSyncParameterC)
            fault = "record " + Hex(r->nameHash) + " lacks its parameters";
        else if (packed && (lips->Flags() & kLipSyncInArray) == 0)
            fault = "record " + Hex(r->nameHash) + " of the array lacks the in-array flag";
        else if (packed &&
                 std::none_of(expected.begin(), expected.end(), [&](size_t at) {
                     return bkReadU32(array.data(), at + kLipSyncRecordNameHash) == r->nameHash &&
                            std::memcmp(lips->bytes + kLipSyncRecordParameterC + 2,
                                        array.data() + at + kLipSyncRecordParameterC + 2,
                                        kLipSyncRecordSize - kLipSyncRecordParameterC - 2) == 0;
                 }))
            fault = "record " + Hex(r->nameHash) + " is none of the array's records";
    }
    const bsLipSync* first = !packed
                                 ? nullptr
                                 : bsFindLipSync(bkReadU32(array.data(), expected[0] + kLipSyncRecordNameHash));
    if (fault.empty() && first != nullptr && bsLipSyncArrayEnd(first) != nullptr &&
        bsLipSyncArrayEnd(first)->array != first)
        fault = "the closing record does not point at the array's first";
    bkReleasePackage(package, 0);
    if (fault.empty() && CountResources(kResourceLIPS) != before)
        fault = std::to_string(CountResources(kResourceLIPS) - before) +
                " lip-sync records outlived their package";
    return fault;
}

} // namespace test_support
