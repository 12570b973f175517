#pragma once
// Writes audio-stream fixtures: ASTR records (the kernel's first 48 bytes left zero), their
// chunked ADPCM stream data for a package section, lip-sync records and the packed lip-sync
// array. Every stream and lip-sync fixture of the tests is made here; the sound-writer tool's
// "stream" command is its command-line front end.

#include "support/adpcm_encoder.h"
#include "support/package_writer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct StoredMarker {
    float ms = 0.0f;
    uint32_t value = 0;  // written behind the time
};

struct StoredAudioStream {
    uint32_t rate = 22050;
    uint32_t flags = 0;
    float loopMs = 0.0f;           // 0: lengthSamples / rate in ms
    uint32_t lengthSamples = 0;    // 0: the samples the chunks hold
    uint32_t totalSamples = 0;     // 0: lengthSamples
    uint16_t chunks = 0;
    std::vector<uint8_t> bufferChannels = {1};  // channels of each DirectSound buffer
    std::vector<uint8_t> firstChannels;         // empty: one after the other
    uint32_t channels = 0;                      // 0: the sum of bufferChannels
    uint8_t bits = 16;
    std::vector<uint32_t> firstTable;
    std::vector<StoredMarker> markers;
    uint32_t dataOffset = 0;       // in the package's section data
};

// Samples one chunk holds per channel, for a stream of `channels` channels.
uint32_t StreamChunkSamples(uint32_t channels);
uint32_t StreamBlockBytes(uint32_t channels);

// The ASTR record's bytes.
Bytes AudioStreamRecord(const StoredAudioStream& stream);
// Offset inside the record of the data-offset word (behind the tables, 8-aligned).
size_t AudioStreamDataOffsetAt(const StoredAudioStream& stream);

// Stream data: each channel's PCM encoded into chunks of one K-byte block per channel (the
// last chunk padded with silence). Returns the chunk count in *chunks.
Bytes EncodeStreamData(const std::vector<std::vector<int16_t>>& channels, uint16_t* chunks, int filter = -1);

// Adds the stream to a package: its data as a section and its record named `name`; fills in
// the chunk count and data offset of `stream`.
void AddAudioStream(PackageWriter& writer, const std::string& name, StoredAudioStream& stream,
                    const std::vector<std::vector<int16_t>>& channels, int filter = -1);

// An 80-byte LIPS record; `nameHash` lands at byte 8 (arrays) and `fill` in the data bytes.
Bytes LipSyncRecord(uint32_t nameHash, uint8_t fill = 0x5A);
// The packed array: the records, then (when `closing`) the closing record.
Bytes LipSyncArray(const std::vector<uint32_t>& nameHashes, bool closing = true);
uint32_t LipSyncArrayHash();

// Command line: "stream [-r rate] [-c channels] [-f hz] [-n samples] [-a amplitude] [-l] [-F flags]
// [-N name] out.pc" writes a package holding one ASTR record of a tone. Returns the exit code.
int RunStreamWriter(const std::vector<std::string>& args, std::string* error);

} // namespace test_support
