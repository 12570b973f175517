#include "support/stream_writer.h"

#include "platform/kernel/base/name_hash.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

constexpr size_t kRecordSize = 140;
constexpr uint32_t kLipSize = 80;

void Put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void PutFloat(Bytes& b, size_t at, float v)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    Put32(b, at, bits);
}

uint32_t MarkerBytes(const StoredAudioStream& s)
{
    return (s.flags & 0x200) != 0 ? 64 : 8;
}

uint32_t Channels(const StoredAudioStream& s)
{
    if (s.channels != 0)
        return s.channels;
    uint32_t sum = 0;
    for (uint8_t c : s.bufferChannels)
        sum += c;
    return sum;
}

bool ParseU32(const std::string& text, uint32_t* out)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0')
        return false;
    *out = uint32_t(v);
    return true;
}

bool ParseReal(const std::string& text, double* out)
{
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
}

} // namespace

uint32_t StreamBlockBytes(uint32_t channels)
{
    return channels < 5 ? 0x8000 : 0x4000;
}

uint32_t StreamChunkSamples(uint32_t channels)
{
    return StreamBlockBytes(channels) / 16 * 28;
}

size_t AudioStreamDataOffsetAt(const StoredAudioStream& s)
{
    const size_t end = kRecordSize + s.firstTable.size() * 4 + s.markers.size() * MarkerBytes(s);
    return (end + 7) & ~size_t(7);
}

Bytes AudioStreamRecord(const StoredAudioStream& s)
{
    const size_t dataAt = AudioStreamDataOffsetAt(s);
    Bytes b(dataAt + 4, 0);
    const uint32_t channels = Channels(s);
    uint32_t length = s.lengthSamples;
    if (length == 0)
        length = uint32_t(s.chunks) * StreamChunkSamples(channels);
    const float loopMs = s.loopMs != 0.0f ? s.loopMs : float(double(length) * 1000.0 / double(s.rate ? s.rate : 1));
    PutFloat(b, 56, loopMs);
    Put32(b, 64, length);
    Put32(b, 68, s.totalSamples != 0 ? s.totalSamples : length);
    Put32(b, 72, s.rate);
    Put32(b, 76, s.flags);
    Put16(b, 88, uint32_t(s.firstTable.size()));
    Put16(b, 90, uint32_t(s.markers.size()));
    Put16(b, 92, s.chunks);
    b[94] = uint8_t(s.bufferChannels.size());
    b[95] = s.bits;
    uint8_t first = 0;
    for (size_t i = 0; i < s.bufferChannels.size() && i < 8; ++i) {
        b[112 + i] = s.bufferChannels[i];
        b[120 + i] = i < s.firstChannels.size() ? s.firstChannels[i] : first;
        first = uint8_t(first + s.bufferChannels[i]);
    }
    Put32(b, 128, channels);
    size_t at = kRecordSize;
    for (uint32_t word : s.firstTable) {
        Put32(b, at, word);
        at += 4;
    }
    for (const StoredMarker& m : s.markers) {
        PutFloat(b, at, m.ms);
        Put32(b, at + 4, m.value);
        at += MarkerBytes(s);
    }
    Put32(b, dataAt, s.dataOffset);
    return b;
}

Bytes EncodeStreamData(const std::vector<std::vector<int16_t>>& channels, uint16_t* chunks, int filter)
{
    const uint32_t count = uint32_t(channels.size());
    const uint32_t block = StreamBlockBytes(count);
    const uint32_t perChunk = StreamChunkSamples(count);
    size_t longest = 0;
    for (const auto& c : channels)
        longest = c.size() > longest ? c.size() : longest;
    const uint32_t chunkCount = uint32_t((longest + perChunk - 1) / perChunk);
    Bytes out(size_t(chunkCount) * block * count, 0);
    std::vector<AdpcmEncoderState> states(count);
    for (uint32_t k = 0; k < chunkCount; ++k) {
        for (uint32_t c = 0; c < count; ++c) {
            std::vector<int16_t> part(perChunk, 0);
            for (uint32_t i = 0; i < perChunk; ++i) {
                const size_t at = size_t(k) * perChunk + i;
                if (at < channels[c].size())
                    part[i] = channels[c][at];
            }
            const Bytes encoded = EncodeAdpcm(part, &states[c], filter);
            std::memcpy(out.data() + (size_t(k) * count + c) * block, encoded.data(), encoded.size());
        }
    }
    if (chunks != nullptr)
        *chunks = uint16_t(chunkCount);
    return out;
}

void AddAudioStream(PackageWriter& writer, const std::string& name, StoredAudioStream& stream,
                    const std::vector<std::vector<int16_t>>& channels, int filter)
{
    uint16_t chunks = 0;
    const Bytes data = EncodeStreamData(channels, &chunks, filter);
    stream.chunks = chunks;
    stream.dataOffset = uint32_t(writer.AddSection(data, false).position);
    writer.Add(name, "ASTR", AudioStreamRecord(stream));
}

uint32_t LipSyncArrayHash()
{
    return HashNameExact("__lipsyncarray__");
}

Bytes LipSyncRecord(uint32_t nameHash, uint8_t fill)
{
    Bytes b(kLipSize, fill);
    std::memset(b.data(), 0, 48);
    Put32(b, 8, nameHash);
    Put32(b, 52, 0);
    Put16(b, 66, 0);
    Put16(b, 68, 0);
    Put16(b, 70, 0);
    Put32(b, 72, 0);
    return b;
}

Bytes LipSyncArray(const std::vector<uint32_t>& nameHashes, bool closing)
{
    Bytes out;
    for (uint32_t hash : nameHashes) {
        const Bytes r = LipSyncRecord(hash);
        out.insert(out.end(), r.begin(), r.end());
    }
    if (closing) {
        const Bytes r = LipSyncRecord(LipSyncArrayHash(), 0);
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

int RunStreamWriter(const std::vector<std::string>& args, std::string* error)
{
    const std::string usage = "usage: sound-writer stream [-r rate] [-c channels] [-f hz] [-n samples] "
                              "[-a amplitude] [-l] [-F flags] [-N name] output.pc";
    if (args.empty() || args[0] != "stream") {
        *error = usage;
        return 2;
    }
    uint32_t rate = 22050, channels = 2, samples = 22050, flags = 0;
    double hz = 440.0, amplitude = 0.5;
    std::string name = "stream";
    size_t at = 1;
    while (at < args.size() && args[at].size() == 2 && args[at][0] == '-') {
        const char option = args[at][1];
        if (option == 'l') {
            flags |= 0x1;
            ++at;
            continue;
        }
        if (at + 1 >= args.size()) {
            *error = usage;
            return 2;
        }
        const std::string& value = args[at + 1];
        bool ok = false;
        switch (option) {
        case 'r': ok = ParseU32(value, &rate) && rate > 0; break;
        case 'c': ok = ParseU32(value, &channels) && channels >= 1 && channels <= 8; break;
        case 'n': ok = ParseU32(value, &samples) && samples > 0; break;
        case 'F': ok = ParseU32(value, &flags); break;
        case 'f': ok = ParseReal(value, &hz) && hz >= 0.0; break;
        case 'a': ok = ParseReal(value, &amplitude) && amplitude >= 0.0 && amplitude <= 1.0; break;
        case 'N': name = value; ok = !name.empty(); break;
        default: break;
        }
        if (!ok) {
            *error = usage;
            return 2;
        }
        at += 2;
    }
    if (args.size() - at != 1) {
        *error = usage;
        return 2;
    }
    std::vector<std::vector<int16_t>> pcm(channels, SineSamples(hz, rate, samples, amplitude));
    StoredAudioStream stream;
    stream.rate = rate;
    stream.flags = flags;
    stream.bufferChannels.clear();
    for (uint32_t c = channels; c > 0; c -= c >= 2 ? 2 : 1)
        stream.bufferChannels.push_back(uint8_t(c >= 2 ? 2 : 1));
    stream.lengthSamples = samples;
    PackageWriter writer;
    AddAudioStream(writer, name, stream, pcm);
    if (!writer.Write(args[at])) {
        *error = "sound-writer: cannot write " + args[at];
        return 1;
    }
    return 0;
}

} // namespace test_support
