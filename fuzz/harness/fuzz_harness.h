#pragma once
// What every fuzz program shares: the command line (a seed and a case count, spread over
// several worker processes of the same program), the report (failures, cases per second),
// the input of a failed case kept as a file to replay, a count of the kernel messages
// printed while a case runs, a waiter for load completions, and buffers that end at a page
// nobody may touch.
//
//   fuzz_<format>.exe [seed [cases [processes]]]   run cases 0..cases-1 of the seed
//   fuzz_<format>.exe --case seed index            replay one case in this process
//
// Case i of a seed is the same input on every run and in every process, so a failure is
// named by its seed and index and replayed alone.
//
// A worker stops after 20 failed cases and says so. Each tells the parent what it ran, and
// the parent's summary counts those cases and their failures (a crashed case is run and
// failed; a worker that ends without a report has its cases counted as not run); it passes
// only when every case ran and none failed.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "platform/kernel/files/background_loader.h"
#include "support/case_random.h"

struct EventClient;

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// The cases of one worker and what they found.
struct Tally {
    uint64_t cases = 0;
    uint64_t failures = 0;
    std::map<std::string, uint64_t> outcomes;  // how the cases ended, by name
};

// One outside format's cases. `setUp` runs once in a worker before its cases (false: the
// worker cannot run), `runCase` runs case `index` of `seed` and returns false when a check
// failed (it has reported what), `tearDown` runs once after them and returns false when
// the end found a fault.
struct Program {
    const char* name;
    uint64_t defaultCases;
    bool (*setUp)();
    bool (*runCase)(uint32_t seed, uint64_t index, Tally* tally);
    bool (*tearDown)();
};

int Main(int argc, char** argv, const Program& program);

// The random sequence of one case (shared with the tests that replay a case).
using test_support::CaseRandom;

// The input of the case that runs now, kept as a file should the worker crash on it.
void SetCaseInput(const Bytes* input, const char* extension);

// Reports a failed check of a case and keeps its input beside the program's working folder
// as "<program>_<seed>_<index>.<extension>".
void Fail(const Program& program, uint32_t seed, uint64_t index, const std::string& what, const Bytes& input,
          const char* extension);
// Writes what the last few kernel messages of the case that runs said, for a failure report.
void PrintRecentMessages();

// Counts the kernel messages printed, from any thread, while it lives; those that hold
// `noteText` (when given) are counted apart too: notes that refuse nothing before a refusal,
// or the messages that name the record a case damaged.
class MessageCounter {
public:
    explicit MessageCounter(const char* noteText = nullptr);
    ~MessageCounter();
    MessageCounter(const MessageCounter&) = delete;
    MessageCounter& operator=(const MessageCounter&) = delete;
    uint64_t Count() const;
    // Messages of the memory manager about a block it was asked to free and does not hold
    // (freed twice, or never its own): always a fault.
    uint64_t FreeFaults() const;
    // Messages that held the note text.
    uint64_t Notes() const;
};

// The load completions posted to one named event, from any thread, waited for with a limit.
class CompletionWaiter {
public:
    explicit CompletionWaiter(const char* eventName);
    ~CompletionWaiter();
    CompletionWaiter(const CompletionWaiter&) = delete;
    CompletionWaiter& operator=(const CompletionWaiter&) = delete;
    const char* Name() const { return name_.c_str(); }
    // False when nothing came within `limitMs`.
    bool Next(LoadCompletion* completion, unsigned limitMs);
    // Completions held now.
    size_t Held();

private:
    static void Arrived(const char* eventName, const char* parameter, const EventPayload* data, uintptr_t user);
    std::string name_;
    EventClient* client_ = nullptr;
    void* signal_ = nullptr;
    std::mutex lock_;
    std::deque<LoadCompletion> held_;
};

// `size` bytes whose last one lies right before a page that may not be read or written, so
// that a write or read past the end faults at once; the page before the buffer's first page
// may not be touched either. The start is 16-byte aligned when the size is a multiple of 16.
class GuardedBuffer {
public:
    explicit GuardedBuffer(size_t size);
    ~GuardedBuffer();
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }

private:
    void* region_ = nullptr;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Writes bytes to a file; false when that failed.
bool WriteFile(const std::string& path, const Bytes& bytes);

} // namespace fuzz
