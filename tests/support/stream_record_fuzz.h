#pragma once
// Damaged audio-stream and lip-sync data for the stream-record fuzz program and its fixed-seed
// subset in the tests: ASTR records with damaged counts, channel groups, tables and sizes,
// fixed up alone (their bytes ending at a page nobody may touch) or from a package holding
// their stream data; ADPCM frames with damaged filter, shift and flag bytes decoded into a
// buffer that ends at such a page; single LIPS records of any size; and packed lip-sync arrays
// with damaged name hashes and torn ends, loaded and released with their package. Needs the
// memory system; opens the resource registry itself while it lives.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace test_support {

class StreamRecordFuzz {
public:
    StreamRecordFuzz();
    ~StreamRecordFuzz();
    StreamRecordFuzz(const StreamRecordFuzz&) = delete;
    StreamRecordFuzz& operator=(const StreamRecordFuzz&) = delete;

    static constexpr int kKinds = 4;
    // File extension of the input of case kind `kind` (index % kKinds).
    static const char* Extension(int kind);

    // Runs one case of kind `kind`. Returns an empty text when every check held, else what
    // failed; *outcome names how it ended and *input gets the damaged bytes (to keep a failed
    // case). After every case the memory the case took is back and no record it made is still
    // registered.
    std::string Case(int kind, std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);

    // An ASTR record: refused with one message naming it, or taken with counts, groups and
    // tables that lie inside the record (its markers are read to the last) and a rate the
    // device takes; a stream from a package lies inside its package file, and every position
    // maps to one of its chunks.
    std::string StreamRecordCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // ADPCM frames: the decoder writes 28 samples per frame up to the first end-flagged one,
    // never past its buffer, and its history stays finite.
    std::string AdpcmCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // A LIPS record of any size: refused with one message, or taken as a copy of its 80 bytes
    // with the three parameters written.
    std::string LipSyncCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
    // A packed lip-sync array in a package: the records registered are those before the first
    // closing record that fit, each with its parameters and the in-array flag; the package's
    // release takes them all.
    std::string LipSyncArrayCase(std::mt19937& random, std::string* outcome, std::vector<uint8_t>* input);
};

} // namespace test_support
