#include "harness/fuzz_harness.h"

#include <windows.h>

#include <algorithm>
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
constexpr DWORD kReportPipeBytes = 1 << 16;

// Messages come from the loader thread too: a count and a small ring, under a lock that
// never allocates.
constexpr char kFreeFaultPrefix[] = "bkFree:";

struct RecentMessages {
    std::atomic<uint64_t> count{0};
    std::atomic<uint64_t> freeFaults{0};
    std::atomic<uint64_t> notes{0};
    std::atomic<const char*> noteText{nullptr};
    std::mutex lock;
    char ring[kRecentMessages][kMessageLength] = {};
    int next = 0;
    uint64_t ofCase = 0;  // printed since the case began, some of them maybe no longer in the ring
};
RecentMessages g_messages;
MessageHook g_previousHook = nullptr;

void CountMessage(int, const char* text)
{
    ++g_messages.count;
    if (text != nullptr && std::strncmp(text, kFreeFaultPrefix, sizeof kFreeFaultPrefix - 1) == 0)
        ++g_messages.freeFaults;
    const char* noteText = g_messages.noteText.load();
    if (text != nullptr && noteText != nullptr && std::strstr(text, noteText) != nullptr)
        ++g_messages.notes;
    std::lock_guard<std::mutex> guard(g_messages.lock);
    std::snprintf(g_messages.ring[g_messages.next], kMessageLength, "%s", text != nullptr ? text : "");
    g_messages.next = (g_messages.next + 1) % kRecentMessages;
    ++g_messages.ofCase;
}

// A failure report shows the messages of its own case, never those of the cases before.
void ForgetMessages()
{
    std::lock_guard<std::mutex> guard(g_messages.lock);
    for (char* text : g_messages.ring)
        text[0] = 0;
    g_messages.next = 0;
    g_messages.ofCase = 0;
}

// What a worker ran, as it tells its parent: the first line "cases failures stopped crashed"
// (stopped: 1 when it ended at the failure limit before its last case), then one line
// "count name" per outcome.
struct WorkerReport {
    uint64_t cases = 0;
    uint64_t failures = 0;
    bool stopped = false;
    bool crashed = false;
    std::map<std::string, uint64_t> outcomes;
};

std::string FormatReport(const WorkerReport& report)
{
    std::string text = std::to_string(report.cases) + " " + std::to_string(report.failures) + " " +
                       (report.stopped ? "1" : "0") + " " + (report.crashed ? "1" : "0") + "\n";
    for (const auto& [outcome, count] : report.outcomes)
        text += std::to_string(count) + " " + outcome + "\n";
    return text;
}

bool ParseReport(const std::string& text, WorkerReport* report)
{
    size_t at = text.find('\n');
    if (at == std::string::npos)
        return false;
    unsigned long long cases = 0, failures = 0;
    int stopped = 0, crashed = 0;
    if (std::sscanf(text.substr(0, at).c_str(), "%llu %llu %d %d", &cases, &failures, &stopped, &crashed) != 4)
        return false;
    report->cases = cases;
    report->failures = failures;
    report->stopped = stopped != 0;
    report->crashed = crashed != 0;
    while (at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        if (end == std::string::npos)
            return false;
        const std::string line = text.substr(at + 1, end - at - 1);
        const size_t space = line.find(' ');
        if (space == std::string::npos)
            return false;
        report->outcomes[line.substr(space + 1)] += std::strtoull(line.c_str(), nullptr, 10);
        at = end;
    }
    return true;
}

// The case that runs, for a report of a crash; the tally of the worker and where its report
// goes (no handle when the cases run alone with --case).
struct CurrentCase {
    const Program* program = nullptr;
    uint32_t seed = 0;
    uint64_t index = 0;
    const Bytes* input = nullptr;
    const char* extension = "bin";
    Tally* tally = nullptr;
    HANDLE report = nullptr;
};
CurrentCase g_current;

void SendReport(const WorkerReport& report)
{
    if (g_current.report == nullptr)
        return;
    const std::string text = FormatReport(report);
    DWORD written = 0;
    ::WriteFile(g_current.report, text.data(), DWORD(text.size()), &written, nullptr);
}

LONG WINAPI ReportCrash(EXCEPTION_POINTERS* exception)
{
    if (g_current.program != nullptr) {
        const Bytes none;
        Fail(*g_current.program, g_current.seed, g_current.index,
             "crashed with exception " + std::to_string(exception->ExceptionRecord->ExceptionCode),
             g_current.input != nullptr ? *g_current.input : none, g_current.extension);
        // The crashed case counts as run and failed; the worker's later cases do not run.
        if (g_current.tally != nullptr) {
            WorkerReport report;
            report.cases = g_current.tally->cases + 1;
            report.failures = g_current.tally->failures + 1;
            report.crashed = true;
            report.outcomes = g_current.tally->outcomes;
            SendReport(report);
        }
        g_current.program = nullptr;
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

void PrintOutcomes(const std::map<std::string, uint64_t>& outcomes)
{
    for (const auto& [outcome, count] : outcomes)
        std::printf(" %s:%llu", outcome.c_str(), static_cast<unsigned long long>(count));
}

// Runs cases [first, first + count) of the seed here, or as many as run before the failure
// limit; tells `report` (when given) what ran. The exit code says how it went.
int RunWorker(const Program& program, uint32_t seed, uint64_t first, uint64_t count, HANDLE report)
{
    g_current.report = report;
    if (!program.setUp()) {
        std::printf("fuzz_%s: the worker could not start\n", program.name);
        SendReport(WorkerReport{});
        return int(kWorkerExitNotStarted);
    }
    Tally tally;
    g_current.program = &program;
    g_current.seed = seed;
    g_current.tally = &tally;
    SetUnhandledExceptionFilter(ReportCrash);
    uint64_t index = first;
    for (; index < first + count && tally.failures < kMostFailuresReported; ++index) {
        g_current.index = index;
        g_current.input = nullptr;
        ForgetMessages();
        if (!program.runCase(seed, index, &tally))
            ++tally.failures;
        ++tally.cases;
    }
    g_current.program = nullptr;
    g_current.tally = nullptr;
    const bool stopped = index < first + count;
    if (!program.tearDown()) {
        std::printf("fuzz_%s: the worker's end found a fault\n", program.name);
        ++tally.failures;
    }
    std::printf("fuzz_%s: seed %u cases %llu-%llu: %llu run, %llu failed", program.name, seed,
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                static_cast<unsigned long long>(tally.cases), static_cast<unsigned long long>(tally.failures));
    if (stopped)
        std::printf(", STOPPED at the limit of %llu failures: cases %llu-%llu not run",
                    static_cast<unsigned long long>(kMostFailuresReported), static_cast<unsigned long long>(index),
                    static_cast<unsigned long long>(first + count - 1));
    std::printf("; ended");
    PrintOutcomes(tally.outcomes);
    std::printf("\n");
    std::fflush(stdout);
    SendReport({tally.cases, tally.failures, stopped, false, tally.outcomes});
    return tally.failures == 0 ? 0 : int(kWorkerExitFailed);
}

// What a finished worker wrote to its report pipe; false when it wrote nothing readable.
bool ReadReport(HANDLE pipe, WorkerReport* report)
{
    // Every worker holds the write ends of the pipes made before it, so the parent never
    // waits for an end of file: it takes what lies in the pipe.
    std::string text;
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
            break;
        std::string chunk(waiting, '\0');
        DWORD read = 0;
        if (!::ReadFile(pipe, chunk.data(), waiting, &read, nullptr) || read == 0)
            break;
        text.append(chunk, 0, read);
    }
    return ParseReport(text, report);
}

// Starts this program once per share of the cases, waits for all of them and sums what
// they report they ran.
int RunParent(const Program& program, uint32_t seed, uint64_t cases, int processes)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    struct Worker {
        PROCESS_INFORMATION process;
        HANDLE report;
        uint64_t first;
        uint64_t count;
    };
    std::vector<Worker> workers;
    const auto start = std::chrono::steady_clock::now();
    uint64_t first = 0;
    bool started = true;
    for (int i = 0; i < processes && first < cases; ++i) {
        const uint64_t share = (cases - first) / uint64_t(processes - i);
        if (share == 0)
            continue;
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, kReportPipeBytes)) {
            std::printf("fuzz_%s: no report pipe for worker %d (error %lu)\n", program.name, i, GetLastError());
            started = false;
            break;
        }
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        char commandLine[MAX_PATH + 128];
        std::snprintf(commandLine, sizeof commandLine, "\"%s\" --worker %u %llu %llu %llu", self, seed,
                      static_cast<unsigned long long>(first), static_cast<unsigned long long>(share),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(writeEnd)));
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        const bool made =
            CreateProcessA(self, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        CloseHandle(writeEnd);
        if (!made) {
            std::printf("fuzz_%s: worker %d could not start (error %lu)\n", program.name, i, GetLastError());
            CloseHandle(readEnd);
            started = false;
            break;
        }
        workers.push_back({process, readEnd, first, share});
        first += share;
    }
    WorkerReport total;
    uint64_t unreported = 0, stoppedWorkers = 0;
    for (Worker& worker : workers) {
        WaitForSingleObject(worker.process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(worker.process.hProcess, &code);
        WorkerReport report;
        if (!ReadReport(worker.report, &report)) {
            // Ended without a word (killed, or a crash its filter never saw): its cases are not
            // counted as run, and the worker counts as one failure.
            std::printf("fuzz_%s: worker %lu (cases %llu-%llu) ended with code 0x%08lx and no report\n",
                        program.name, worker.process.dwProcessId, static_cast<unsigned long long>(worker.first),
                        static_cast<unsigned long long>(worker.first + worker.count - 1), code);
            ++unreported;
            report.failures = 1;
        } else if (code != 0 && code != kWorkerExitFailed && !report.crashed) {
            std::printf("fuzz_%s: worker %lu ended with code 0x%08lx\n", program.name, worker.process.dwProcessId,
                        code);
            report.failures = std::max<uint64_t>(report.failures, 1);
        } else if (code != 0 && report.failures == 0) {
            report.failures = 1;
        }
        total.cases += report.cases;
        total.failures += report.failures;
        if (report.stopped || report.crashed)
            ++stoppedWorkers;
        for (const auto& [outcome, count] : report.outcomes)
            total.outcomes[outcome] += count;
        CloseHandle(worker.report);
        CloseHandle(worker.process.hThread);
        CloseHandle(worker.process.hProcess);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("fuzz_%s: seed %u, %llu of %llu cases run in %zu processes, %llu failed, %.1f s, %.0f cases/s;",
                program.name, seed, static_cast<unsigned long long>(total.cases),
                static_cast<unsigned long long>(cases), workers.size(),
                static_cast<unsigned long long>(total.failures), seconds,
                seconds > 0.0 ? double(total.cases) / seconds : 0.0);
    PrintOutcomes(total.outcomes);
    std::printf("\n");
    if (!started)
        std::printf("fuzz_%s: not every worker started\n", program.name);
    if (stoppedWorkers > 0)
        std::printf("fuzz_%s: %llu worker(s) STOPPED before their last case (failure limit or crash)\n",
                    program.name, static_cast<unsigned long long>(stoppedWorkers));
    if (unreported > 0)
        std::printf("fuzz_%s: %llu worker(s) gave no report\n", program.name,
                    static_cast<unsigned long long>(unreported));
    const bool clean = started && total.failures == 0 && total.cases == cases;
    std::printf("fuzz_%s: %s\n", program.name, clean ? "none failed" : "FAILURES (see above)");
    return clean ? 0 : 1;
}

} // namespace

int Main(int argc, char** argv, const Program& program)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 4096);
    uint64_t values[3] = {};
    if (argc >= 2 && std::strcmp(argv[1], "--worker") == 0) {
        uint64_t report = 0;
        if (argc != 6 || !ParseNumber(argv[2], &values[0]) || !ParseNumber(argv[3], &values[1]) ||
            !ParseNumber(argv[4], &values[2]) || !ParseNumber(argv[5], &report))
            return Usage(program);
        return RunWorker(program, uint32_t(values[0]), values[1], values[2],
                         reinterpret_cast<HANDLE>(uintptr_t(report)));
    }
    if (argc >= 2 && std::strcmp(argv[1], "--case") == 0) {
        if (argc != 4 || !ParseNumber(argv[2], &values[0]) || !ParseNumber(argv[3], &values[1]))
            return Usage(program);
        return RunWorker(program, uint32_t(values[0]), values[1], 1, nullptr);
    }
    uint64_t seed = kDefaultSeed, cases = program.defaultCases, processes = kDefaultProcesses;
    if ((argc > 1 && !ParseNumber(argv[1], &seed)) || (argc > 2 && !ParseNumber(argv[2], &cases)) ||
        (argc > 3 && !ParseNumber(argv[3], &processes)) || argc > 4 || seed > UINT32_MAX || processes == 0 ||
        processes > kMostProcesses)
        return Usage(program);
    return RunParent(program, uint32_t(seed), cases, int(processes));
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
    if (g_messages.ofCase > uint64_t(kRecentMessages))
        std::printf("    (%llu messages in the case, the last %d:)\n",
                    static_cast<unsigned long long>(g_messages.ofCase), kRecentMessages);
    for (int i = 0; i < kRecentMessages; ++i) {
        const char* text = g_messages.ring[(g_messages.next + i) % kRecentMessages];
        if (text[0] != 0)
            std::printf("    message: %s%s", text, text[std::strlen(text) - 1] == '\n' ? "" : "\n");
    }
}

MessageCounter::MessageCounter(const char* noteText)
{
    g_messages.noteText = noteText;
    g_previousHook = bkSetMessageHook(CountMessage);
}

MessageCounter::~MessageCounter()
{
    bkSetMessageHook(g_previousHook);
    g_messages.noteText = nullptr;
}

uint64_t MessageCounter::Count() const
{
    return g_messages.count.load();
}

uint64_t MessageCounter::FreeFaults() const
{
    return g_messages.freeFaults.load();
}

uint64_t MessageCounter::Notes() const
{
    return g_messages.notes.load();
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
