#include "harness/fuzz_harness.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"

namespace fuzz {

namespace {

constexpr int kDefaultProcesses = 4;
constexpr int kMostProcesses = 64;
constexpr uint32_t kDefaultSeed = 1;
constexpr int kRecentMessages = 8;
constexpr int kMessageLength = 160;
constexpr uint64_t kMostFailuresReported = 20;
constexpr unsigned kWorkerExitFailed = 1;
constexpr unsigned kWorkerExitNotStarted = 2;

// Messages come from the loader thread too: a count and a small ring, under a lock that
// never allocates.
constexpr char kFreeFaultPrefix[] = "bkFree:";

struct RecentMessages {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> freeFaults{0};
    std::mutex lock;
    char ring[kRecentMessages][kMessageLength] = {};
    int next = 0;
};
RecentMessages g_messages;
MessageHook g_previousHook = nullptr;

void CountMessage(int, const char* text)
{
    ++g_messages.count;
    if (text != nullptr && std::strncmp(text, kFreeFaultPrefix, sizeof kFreeFaultPrefix - 1) == 0)
        ++g_messages.freeFaults;
    std::lock_guard<std::mutex> guard(g_messages.lock);
    std::snprintf(g_messages.ring[g_messages.next], kMessageLength, "%s", text != nullptr ? text : "");
    g_messages.next = (g_messages.next + 1) % kRecentMessages;
}

// The case that runs, for a report of a crash.
struct CurrentCase {
    const Program* program = nullptr;
    uint32_t seed = 0;
    uint64_t index = 0;
    const Bytes* input = nullptr;
    const char* extension = "bin";
};
CurrentCase g_current;

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception)
{
    if (g_current.program != nullptr) {
        const Bytes none;
        Fail(*g_current.program, g_current.seed, g_current.index,
             "crashed with exception " + std::to_string(exception->ExceptionRecord->ExceptionCode),
             g_current.input != nullptr ? *g_current.input : none, g_current.extension);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

bool ParseNumber(const char* text, uint64_t* value)
{
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0')
        return false;
    *value = parsed;
    return true;
}

int Usage(const Program& program)
{
    std::printf("usage: fuzz_%s.exe [seed [cases [processes]]]\n"
                "       fuzz_%s.exe --case seed index\n",
                program.name, program.name);
    return 2;
}

void PrintOutcomes(const Tally& tally)
{
    for (const auto& [outcome, count] : tally.outcomes)
        std::printf(" %s:%llu", outcome.c_str(), static_cast<unsigned long long>(count));
}

// Runs cases [first, first + count) of the seed here; the exit code says how it went.
int RunWorker(const Program& program, uint32_t seed, uint64_t first, uint64_t count)
{
    if (!program.setUp()) {
        std::printf("fuzz_%s: the worker could not start\n", program.name);
        return int(kWorkerExitNotStarted);
    }
    Tally tally;
    g_current.program = &program;
    g_current.seed = seed;
    SetUnhandledExceptionFilter(ReportCrash);
    for (uint64_t index = first; index < first + count && tally.failures < kMostFailuresReported; ++index) {
        g_current.index = index;
        g_current.input = nullptr;
        ++tally.cases;
        if (!program.runCase(seed, index, &tally))
            ++tally.failures;
    }
    g_current.program = nullptr;
    if (!program.tearDown())
        ++tally.failures;
    std::printf("fuzz_%s: seed %u cases %llu-%llu: %llu run, %llu failed; ended", program.name, seed,
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                static_cast<unsigned long long>(tally.cases), static_cast<unsigned long long>(tally.failures));
    PrintOutcomes(tally);
    std::printf("\n");
    std::fflush(stdout);
    return tally.failures == 0 ? 0 : int(kWorkerExitFailed);
}

// Starts this program once per share of the cases and waits for all of them.
int RunParent(const Program& program, uint32_t seed, uint64_t cases, int processes)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::vector<PROCESS_INFORMATION> workers;
    const auto start = std::chrono::steady_clock::now();
    uint64_t first = 0;
    for (int i = 0; i < processes && first < cases; ++i) {
        const uint64_t share = (cases - first) / uint64_t(processes - i);
        if (share == 0)
            continue;
        char commandLine[MAX_PATH + 96];
        std::snprintf(commandLine, sizeof commandLine, "\"%s\" --worker %u %llu %llu", self, seed,
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(share));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(self, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
            std::printf("fuzz_%s: worker %d could not start (error %lu)\n", program.name, i, GetLastError());
            return 1;
        }
        workers.push_back(process);
        first += share;
    }
    int failed = 0;
    for (PROCESS_INFORMATION& process : workers) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        if (code != 0) {
            ++failed;
            if (code != kWorkerExitFailed)
                std::printf("fuzz_%s: worker %lu ended with code 0x%08lx\n", program.name, process.dwProcessId,
                            code);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_%s: seed %u, %llu cases in %zu processes, %.1f s, %.0f cases/s: %s\n", program.name, seed,
                static_cast<unsigned long long>(cases), workers.size(), seconds,
                seconds > 0.0 ? double(cases) / seconds : 0.0,
                failed == 0 ? "none failed" : "FAILURES (see above)");
    return failed == 0 ? 0 : 1;
}

} // namespace

int Main(int argc, char** argv, const Program& program)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    uint64_t values[3] = {};
    if (argc >= 2 && std::strcmp(argv[1], "--worker") == 0) {
        if (argc != 5 || !ParseNumber(argv[2], &values[0]) || !ParseNumber(argv[3], &values[1]) ||
            !ParseNumber(argv[4], &values[2]))
            return Usage(program);
        return RunWorker(program, uint32_t(values[0]), values[1], values[2]);
    }
    if (argc >= 2 && std::strcmp(argv[1], "--case") == 0) {
        if (argc != 4 || !ParseNumber(argv[2], &values[0]) || !ParseNumber(argv[3], &values[1]))
            return Usage(program);
        return RunWorker(program, uint32_t(values[0]), values[1], 1);
    }
    uint64_t seed = kDefaultSeed, cases = program.defaultCases, processes = kDefaultProcesses;
    if ((argc > 1 && !ParseNumber(argv[1], &seed)) || (argc > 2 && !ParseNumber(argv[2], &cases)) ||
        (argc > 3 && !ParseNumber(argv[3], &processes)) || argc > 4 || seed > UINT32_MAX || processes == 0 ||
        processes > kMostProcesses)
        return Usage(program);
    return RunParent(program, uint32_t(seed), cases, int(processes));
}

std::mt19937 CaseRandom(uint32_t seed, uint64_t index)
{
    std::seed_seq sequence{seed, uint32_t(index), uint32_t(index >> 32)};
    return std::mt19937(sequence);
}

void SetCaseInput(const Bytes* input, const char* extension)
{
    g_current.input = input;
    g_current.extension = extension;
}

void Fail(const Program& program, uint32_t seed, uint64_t index, const std::string& what, const Bytes& input,
          const char* extension)
{
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%s_%u_%llu.%s", program.name, seed, static_cast<unsigned long long>(index),
                  extension);
    const bool kept = WriteFile(name, input);
    std::printf("fuzz_%s: seed %u case %llu FAILED: %s (input %s%s)\n", program.name, seed,
                static_cast<unsigned long long>(index), what.c_str(), kept ? "kept as " : "not kept: ", name);
    PrintRecentMessages();
    std::fflush(stdout);
}

void PrintRecentMessages()
{
    std::lock_guard<std::mutex> guard(g_messages.lock);
    for (int i = 0; i < kRecentMessages; ++i) {
        const char* text = g_messages.ring[(g_messages.next + i) % kRecentMessages];
        if (text[0] != 0)
            std::printf("    message: %s%s", text, text[std::strlen(text) - 1] == '\n' ? "" : "\n");
    }
}

MessageCounter::MessageCounter()
{
    g_previousHook = bkSetMessageHook(CountMessage);
}

MessageCounter::~MessageCounter()
{
    bkSetMessageHook(g_previousHook);
}

uint64_t MessageCounter::Count() const
{
    return g_messages.count.load();
}

uint64_t MessageCounter::FreeFaults() const
{
    return g_messages.freeFaults.load();
}

CompletionWaiter::CompletionWaiter(const char* eventName) : name_(eventName)
{
    signal_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    bkRegisterEvent(name_.c_str());
    client_ = bkAddEventCallback(name_.c_str(), Arrived, reinterpret_cast<uintptr_t>(this), 1);
}

CompletionWaiter::~CompletionWaiter()
{
    bkRemoveEventClient(&client_);
    bkDeleteEvent(name_.c_str());
    CloseHandle(signal_);
}

void CompletionWaiter::Arrived(const char*, const char*, const EventPayload* data, uintptr_t user)
{
    auto* waiter = reinterpret_cast<CompletionWaiter*>(user);
    {
        std::lock_guard<std::mutex> guard(waiter->lock_);
        waiter->held_.push_back(bkReadLoadCompletion(data));
    }
    SetEvent(waiter->signal_);
}

bool CompletionWaiter::Next(LoadCompletion* completion, unsigned limitMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (!held_.empty()) {
                *completion = held_.front();
                held_.pop_front();
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        WaitForSingleObject(signal_, DWORD(left.count()));
    }
}

size_t CompletionWaiter::Held()
{
    std::lock_guard<std::mutex> guard(lock_);
    return held_.size();
}

GuardedBuffer::GuardedBuffer(size_t size) : size_(size)
{
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const size_t page = system.dwPageSize;
    // A no-access page on either side: one a read before the buffer's first page meets too.
    const size_t pages = (size + page - 1) / page;
    region_ = VirtualAlloc(nullptr, (pages + 2) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (region_ == nullptr)
        return;
    auto* base = static_cast<uint8_t*>(region_);
    DWORD previous = 0;
    VirtualProtect(base, page, PAGE_NOACCESS, &previous);
    VirtualProtect(base + (pages + 1) * page, page, PAGE_NOACCESS, &previous);
    data_ = base + (pages + 1) * page - size;
}

GuardedBuffer::~GuardedBuffer()
{
    if (region_ != nullptr)
        VirtualFree(region_, 0, MEM_RELEASE);
}

bool WriteFile(const std::string& path, const Bytes& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

} // namespace fuzz
