// Damaged package files through the kernel's own load queue, background loader, set-up,
// fix-up (the engine's string-table and user-properties handlers, stand-ins for the rest),
// streamed section reads and release, while a package of the same record names stays
// loaded, so that damaged packages share its resources. Some loads go into caller buffers
// that end at a page nobody may touch, some are cancelled on their way, and one case in
// eight is asked for through the engine's package handler instead. After every case:
// every block the package code took is back, both heaps pass their check, the kept
// package's resources keep their use counts, nothing more is registered or waiting, and
// every failure code came with a message. The templates are packages of our own writer's and
// every package the build wrote into the program folder's "packages".
//
//   tools/wine-run build/bin/fuzz_packages.exe [seed [cases [processes]]]

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/resources/package_handler.h"
#include "engine/resources/string_table_data.h"
#include "engine/physics/world/sim_data_fixup.h"
#include "engine/resources/user_properties_data.h"
#include "harness/fuzz_harness.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/load_queue.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/memory/heap_backend.h"
#include "platform/kernel/memory/memory.h"
#include "platform/kernel/tasks/threads.h"
#include "support/built_packages.h"
#include "support/memory_system.h"
#include "support/package_writer.h"
#include "support/sim_data_writer.h"
#include "support/temp_folder.h"
#include "support/test_resources.h"

namespace {

using fuzz::Bytes;
using test_support::PackageWriter;
using test_support::PackageWriterOptions;
using test_support::PutU32;

constexpr const char* kEvent = "FUZZLOADED";
constexpr const char* kExtension = "pc";
constexpr unsigned kAnswerLimitMs = 20000;
constexpr uint32_t kDefaultWindow = 4096;
constexpr uint32_t kSharedCopies = 16;
constexpr uint32_t kWindowAlignment = 16;
constexpr int kRecords = 12;
constexpr int kSections = 4;
constexpr size_t kHotBytes = 1024;  // header, record table and blob: where damage matters most
constexpr uint32_t kCancelCode = kLoadCancelled;
constexpr size_t kPageBytes = 4096;

// What the escape reads of the string tables gave.
volatile uint32_t g_escapeDigest = 0;

// Record types the templates cycle through: resource types with the real handlers (STAB,
// USER, and SIMD, system descriptions), stand-ins, a type the kernel skips (SPAT), one without
// copies (STRD) and an unknown code.
constexpr const char* kTypes[] = {"STAB", "USER", "TEXR", "STRD", "SPAT", "ZZZZ", "ANMT", "SAMP", "SIMD"};

// A string table of two entries as the engine's handler reads it, the first with an escape
// table of every kind and a text that uses each escape, one past its table and a lone
// surrogate.
Bytes StringTable(uint32_t salt)
{
    test_support::StoredStringEntry first;
    first.id = salt;
    first.text = u"te\uE000x\uE001t\uE002\uE003a\uE004\uE005\uE006\uE007\uE008\uE009\uE00A\uE00B\uE00C\uE0FF";
    first.text.push_back(char16_t(0xD800));  // a lone surrogate
    first.label = "label";
    first.escapes = {test_support::ImageEscape(salt), test_support::EffectEscape(1, {1, 2, 3, 3, 4, 5, 6}),
                     test_support::EffectEscape(2, {9}), test_support::EffectEscape(3, {1, 2, 3, 4}),
                     test_support::EffectEscape(4), test_support::EffectEscape(5),
                     test_support::InsertEscape(salt, 8, 1), test_support::EffectEscape(7, {1}),
                     test_support::EffectEscape(8, {5, 6, 7, 8}), test_support::EffectEscape(9),
                     test_support::EffectEscape(10), test_support::EffectEscape(11), test_support::EffectEscape(200)};
    test_support::StoredStringEntry second;
    second.id = salt + 1;
    second.text = u"text";
    second.label = "label";
    return test_support::StringTableRecord({first, second});
}

// The engine's fix-up, then every text and every escape an entry's text names read through
// the checked readers, as a string overlay reads them: a damaged table is refused or read
// only inside its record.
bkResource* FixupAndReadStringTable(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                    void* data, uint32_t dataSize)
{
    bkResource* made = FixupStringTableResource(package, loadEvent, nameHash, registerFlag, data, dataSize);
    if (made == nullptr)
        return nullptr;
    const auto* table = reinterpret_cast<const StringTableData*>(made);
    uint32_t kinds = 0;
    for (uint32_t i = 0; i < table->count; ++i) {
        const uint8_t* entry = table->table.entries + size_t(i) * kStringEntrySize;
        const char16_t* text = StringTableText(table, entry);
        const uint32_t length = StringTableTextLength(table, entry);
        for (uint32_t at = 0; at < length; ++at) {
            if (!IsStringEscape(text[at]))
                continue;
            if (const uint8_t* escape = StringTableEscape(table, entry, uint32_t(text[at] - kStringEscapeFirst))) {
                kinds ^= uint32_t(escape[0]) ^ bkReadU32(escape, 4) ^ bkReadU32(escape, 8);
            }
        }
    }
    // Kept, so that the reads are not left out.
    g_escapeDigest = g_escapeDigest ^ kinds;
    return made;
}

// A user-properties record of one entry as the engine's handler reads it.
Bytes UserProperties(uint32_t salt)
{
    Bytes bytes(kUserPropertiesHeaderSize + kUserPropertiesEntrySize + 8, 0);
    PutU32(bytes, kUserPropertiesEntryCount, 1);
    PutU32(bytes, kUserPropertiesEntriesOffset, kUserPropertiesHeaderSize);
    PutU32(bytes, kUserPropertiesHeaderSize + kUserPropertiesEntryHash, 0x1000 + salt);
    PutU32(bytes, kUserPropertiesHeaderSize + kUserPropertiesEntryData,
           kUserPropertiesHeaderSize + kUserPropertiesEntrySize);
    return bytes;
}

struct TemplateShape {
    uint32_t blockSize;
    uint32_t windowSize;  // 0: sections through the shared default window
    bool residentHeaderOnly;
    uint32_t infoA;
};

// Every template holds records of the same names, so that they share resources with the
// kept package (the first template, undamaged).
constexpr TemplateShape kShapes[] = {
    {16, 0, false, 0},
    {32, 600, true, 0},
    {64, 0, false, 1},
    {2048, 1200, true, 0},
    {16, 600, false, 1},
};

Bytes BuildTemplate(const TemplateShape& shape, uint32_t salt)
{
    PackageWriterOptions options;
    options.blockSize = shape.blockSize;
    options.windowSize = shape.windowSize;
    options.residentHeaderOnly = shape.residentHeaderOnly;
    options.infoA = shape.infoA;
    PackageWriter writer(options);
    std::mt19937 random(salt);
    for (int i = 0; i < kRecords; ++i) {
        const char* type = kTypes[i % std::size(kTypes)];
        Bytes data;
        if (std::strcmp(type, "STAB") == 0) {
            data = StringTable(salt + uint32_t(i));
        } else if (std::strcmp(type, "USER") == 0) {
            data = UserProperties(salt + uint32_t(i));
        } else if (std::strcmp(type, "SIMD") == 0) {
            data = test_support::WriteSimData(test_support::DescriptionToDamage());
        } else {
            data.resize(4 + random() % 60);
            for (uint8_t& b : data)
                b = uint8_t(random());
        }
        writer.Add("item" + std::to_string(i), type, data, uint32_t(i));
    }
    for (int i = 0; i < kSections; ++i) {
        const Bytes payload(100 + random() % 300, uint8_t(i + salt));
        const test_support::SectionPlacement placement = writer.AddSection(payload, i % 2 == 1);
        writer.Add("mesh" + std::to_string(i), "CMES", test_support::SectionRecord(placement));
    }
    return writer.Build();
}

// Overwrites words with values that break sizes and offsets, flips bits, cuts the file or
// lengthens it.
void Damage(Bytes& bytes, std::mt19937& random)
{
    test_support::DamagePackageBytes(bytes, random, kHotBytes);
}

struct KeptResource {
    bkResource* resource;
    uint32_t nameHash;
    int type;
    uint32_t useCount;
};

constexpr int kHandlerWay = 8;  // one case in this many goes through the package handler
constexpr const char* kHandlerName = "handled";

struct State {
    test_support::PackageTestHeap* packageHeap = nullptr;
    test_support::TempFolder* folder = nullptr;
    fuzz::MessageCounter* messages = nullptr;
    fuzz::CompletionWaiter* waiter = nullptr;
    std::vector<Bytes> templates;
    Package* kept = nullptr;
    std::vector<KeptResource> keptResources;
    int registered = 0;
    uint32_t liveBlocks = 0;
    CQPackageHandler* handler = nullptr;
};
State g_state;

const fuzz::Program& ThisProgram();

int CountRegistered()
{
    int count = 0;
    int cursor = 0;
    for (bkResource* resource = bkNextResource(nullptr, &cursor); resource != nullptr;
         resource = bkNextResource(resource, &cursor))
        ++count;
    return count;
}

void InstallHandlers()
{
    test_support::InstallTestHandlers();
    bkSetResourceFixup(kResourceSTAB, FixupAndReadStringTable);
    bkSetResourceRelease(kResourceSTAB, ReleaseStringTableResource);
    bkSetResourceFixup(kResourceUSER, FixupUserPropertiesResource);
    bkSetResourceRelease(kResourceUSER, ReleaseUserPropertiesResource);
    simDataInstallResourceType();
}

// Fixes a package up and waits for the report of the work its fix-up left; the section
// read is cancelled on its way when asked. False with `what` when the report did not come.
bool FixUpAndFinish(Package* package, bool cancelSections, std::string* what)
{
    bkFixupPackageResources(package, kEvent);
    if (package->pendingWork != 0) {
        if (cancelSections)
            bkMarkReadsByUser(package->userValue);
        LoadCompletion report{};
        if (!g_state.waiter->Next(&report, kAnswerLimitMs)) {
            *what = "the end of the fix-up work was never reported";
            return false;
        }
        if (report.data != package || report.userValue != package->userValue) {
            *what = "the fix-up work was reported for another package (code " + std::to_string(report.code) +
                    ", user value " + std::to_string(report.userValue) + ", expected " +
                    std::to_string(package->userValue) + ")";
            return false;
        }
        if (report.code == kLoadDone && package->sections != nullptr)
            bkReleasePackageResources(package);
    }
    return true;
}

bool SetUp()
{
    test_support::EnsureMemorySystem();
    bkInitThreads();
    if (bkInitEvents() == 0)
        return false;
    g_state.packageHeap = new test_support::PackageTestHeap();
    bkInitResources();
    bkInitFiles();
    if (bkConfigureSharedCopies(kDefaultWindow, kSharedCopies, kWindowAlignment) == 0 ||
        bkStartBackgroundLoader() == 0)
        return false;
    InstallHandlers();
    g_state.folder = new test_support::TempFolder();
    bkAddSearchPath(g_state.folder->Path().c_str());
    g_state.handler = new CQPackageHandler();
    SetPackageHandler(g_state.handler);
    if (g_state.handler->Init() == 0)
        return false;
    g_state.messages = new fuzz::MessageCounter();
    g_state.waiter = new fuzz::CompletionWaiter(kEvent);
    for (size_t i = 0; i < std::size(kShapes); ++i)
        g_state.templates.push_back(BuildTemplate(kShapes[i], uint32_t(i + 1)));
    // The packages the build wrote from content/ join the corpus, as the game reads them.
    for (test_support::BuiltPackage& built : test_support::ReadBuiltPackages())
        g_state.templates.push_back(std::move(built.bytes));

    // The kept package: the first template, whole, loaded as any other.
    const std::string path = g_state.folder->File("kept.pc");
    if (!fuzz::WriteFile(path, g_state.templates[0]) ||
        bkQueuePackageLoad(path.c_str(), kEvent, nullptr, 0, 1, 0, nullptr, nullptr, nullptr, 0) == 0)
        return false;
    LoadCompletion loaded{};
    if (!g_state.waiter->Next(&loaded, kAnswerLimitMs) || loaded.code != kLoadDone)
        return false;
    g_state.kept = static_cast<Package*>(loaded.data);
    std::string what;
    if (!FixUpAndFinish(g_state.kept, false, &what))
        return false;
    for (uint32_t i = 0; i < g_state.kept->header.recordCount; ++i) {
        bkResource* resource = g_state.kept->state[i].resource;
        if (resource != nullptr)
            g_state.keptResources.push_back({resource, resource->nameHash, resource->typeIndex, resource->useCount});
    }
    g_state.registered = CountRegistered();
    g_state.liveBlocks = g_state.packageHeap->LiveBlocks();
    return !g_state.keptResources.empty();
}

// What a case left behind; empty when nothing.
std::string CheckAfterCase()
{
    LoadCompletion extra{};
    if (g_state.waiter->Held() != 0 && g_state.waiter->Next(&extra, 0))
        return "an answer too many (code " + std::to_string(extra.code) + ")";
    // An answer is posted just before the loader lets its request go.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    while (bkLoadQueueCount() != 0 || bkCountReadRequests() != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return "the loader still holds requests";
        bYield();
    }
    const uint32_t live = g_state.packageHeap->LiveBlocks();
    if (live != g_state.liveBlocks)
        return "blocks of the package code: " + std::to_string(live) + ", expected " +
               std::to_string(g_state.liveBlocks);
    if (bkCheckHeap(g_state.packageHeap->Heap()) == 0)
        return "the package heap fails its check";
    if (bkCheckHeap(bkGetDefaultHeap()) == 0)
        return "the default heap fails its check";
    for (const KeptResource& kept : g_state.keptResources) {
        if (bkFindResource(kept.nameHash, kept.type, 0) != kept.resource)
            return "a resource of the kept package is no longer registered";
        if (kept.resource->useCount != kept.useCount)
            return "a resource of the kept package (type " + std::to_string(kept.type) + ", name " +
                   std::to_string(kept.nameHash) + ") has " + std::to_string(kept.resource->useCount) +
                   " uses, not " + std::to_string(kept.useCount);
    }
    const int registered = CountRegistered();
    if (registered != g_state.registered)
        return std::to_string(registered - g_state.registered) + " resources left registered";
    return std::string();
}

// Updates the handler until `done` holds; false when it did not within the limit.
bool PumpHandlerUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerLimitMs);
    for (;;) {
        g_state.handler->Update();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        bYield();
    }
}

// The case asked for, loaded (or refused) and dropped through the engine's package handler;
// what went wrong, or empty.
std::string RunThroughHandler(const Bytes& bytes, fuzz::Tally* tally)
{
    if (!fuzz::WriteFile(g_state.folder->File(std::string(kHandlerName) + ".pc"), bytes))
        return "the case could not be written";
    CQPackageHandler& handler = *g_state.handler;
    PackageRecord* record = handler.RequestPackage(kHandlerName, kHighestPriority, nullptr, 0, 1, nullptr);
    if (record == nullptr)
        return "the handler refused the request";
    auto settled = [&] {
        return handler.IsBusy() == 0 && handler.completing == nullptr && bkLoadQueueCount() == 0 &&
               bkCountReadRequests() == 0 && (record->state == kPackageLoaded || record->state == kPackageIdle);
    };
    if (!PumpHandlerUntil(settled))
        return "the handler's load never settled (state " + std::to_string(record->state) + ")";
    ++tally->outcomes[record->state == kPackageLoaded ? "handler loaded" : "handler refused"];
    if (record->state == kPackageLoaded && (record->package == nullptr || std::strcmp(record->package->name,
                                                                                       kHandlerName) != 0))
        return "a loaded record lost its package";
    handler.RequestPackage(kHandlerName, 0, nullptr, 1, 0, nullptr);
    if (!PumpHandlerUntil([&] { return settled() && record->state == kPackageIdle; }))
        return "the handler's record was never released (state " + std::to_string(record->state) + ")";
    if (record->package != nullptr)
        return "a released record keeps its package";
    return std::string();
}

// A detachable package keeps its resources for the rest of the process once the handler has
// loaded it, as it is meant to, so the kept package's uses that such a case takes never come
// back and every later case would fail; the handler's cases clear the flag. True when it was set.
bool ClearDetachable(Bytes& bytes)
{
    if (bytes.size() < kHeaderFlags + 4)
        return false;
    const uint32_t flags = bkReadU32(bytes.data(), kHeaderFlags);
    if ((flags & kPackageDetachable) == 0)
        return false;
    PutU32(bytes, kHeaderFlags, flags & ~kPackageDetachable);
    return true;
}

bool RunCase(uint32_t seed, uint64_t index, fuzz::Tally* tally)
{
    std::mt19937 random = fuzz::CaseRandom(seed, index);
    Bytes bytes = g_state.templates[random() % g_state.templates.size()];
    Damage(bytes, random);
    fuzz::SetCaseInput(&bytes, kExtension);
    const std::string path = g_state.folder->File("case.pc");
    auto fail = [&](const std::string& what) {
        fuzz::Fail(ThisProgram(), seed, index, what, bytes, kExtension);
        return false;
    };
    if (!fuzz::WriteFile(path, bytes))
        return fail("the case could not be written");
    const uint64_t freeFaultsBefore = g_state.messages->FreeFaults();
    if (random() % kHandlerWay == 0) {
        if (ClearDetachable(bytes) && !fuzz::WriteFile(path, bytes))
            return fail("the case could not be written");
        std::string what = RunThroughHandler(bytes, tally);
        if (what.empty() && g_state.messages->FreeFaults() != freeFaultsBefore)
            what = "a block was freed twice, or was not the memory manager's";
        if (what.empty())
            what = CheckAfterCase();
        return what.empty() ? true : fail(what);
    }

    // Into the loader's memory, or into the caller's buffer that ends at a guard page
    // (sometimes too small); some loads and section reads are cancelled on their way.
    const uint32_t way = random() % 10;
    fuzz::GuardedBuffer* buffer = nullptr;
    if (way >= 6) {
        size_t size = (bytes.size() + 15) & ~size_t(15);
        if (way == 8)
            size = (size + kPageBytes - 1) & ~(kPageBytes - 1);  // starts where a page starts
        else if (way == 9)
            size = random() % (size + 1) & ~size_t(15);
        buffer = new fuzz::GuardedBuffer(std::max<size_t>(size, 16));
    }
    const bool cancelLoad = random() % 16 == 0;
    const bool cancelSections = random() % 16 == 0;
    const uintptr_t userValue = uintptr_t(index) + 2;  // 1 is the kept package's
    const uint64_t messagesBefore = g_state.messages->Count();
    uint32_t outSize = 0;
    uint32_t outInformation = 0;
    if (bkQueuePackageLoad(path.c_str(), kEvent, buffer != nullptr ? buffer->Data() : nullptr,
                           buffer != nullptr ? buffer->Size() : 0, userValue, 0, &outSize, &outInformation, nullptr,
                           0) == 0) {
        delete buffer;
        return fail("the load could not be queued");
    }
    if (cancelLoad)
        bkCancelLoadsByUser(userValue);
    LoadCompletion answer{};
    if (!g_state.waiter->Next(&answer, kAnswerLimitMs)) {
        delete buffer;
        return fail("the load was never answered");
    }
    ++tally->outcomes["code " + std::to_string(answer.code)];
    std::string what;
    if (answer.userValue != userValue)
        what = "the answer carries another user value";
    else if (answer.code != kLoadDone && answer.code != kCancelCode &&
             g_state.messages->Count() == messagesBefore)
        what = "code " + std::to_string(answer.code) + " came without a message";
    else if (answer.code != kLoadDone && answer.data != nullptr)
        what = "a failed load reported data";
    if (answer.code == kLoadDone) {
        auto* package = static_cast<Package*>(answer.data);
        if (package == nullptr) {
            what = "a load reported done without its package";
        } else {
            if (buffer != nullptr && package->memory != buffer->Data())
                what = "the package is not in the caller's buffer";
            std::string fixup;
            if (!FixUpAndFinish(package, cancelSections, &fixup) && what.empty())
                what = fixup;
            bkReleasePackage(package, 0);
        }
    }
    delete buffer;
    if (what.empty() && g_state.messages->FreeFaults() != freeFaultsBefore)
        what = "a block was freed twice, or was not the memory manager's";
    if (!what.empty())
        return fail(what);
    const std::string left = CheckAfterCase();
    if (!left.empty())
        return fail(left);
    return true;
}

bool TearDown()
{
    bool good = true;
    g_state.handler->Shutdown();
    delete g_state.handler;
    SetPackageHandler(nullptr);
    bkClearSearchPaths();
    bkReleasePackage(g_state.kept, 0);
    g_state.kept = nullptr;
    bkStopBackgroundLoader();
    delete g_state.waiter;
    delete g_state.messages;
    delete g_state.folder;
    bkReleaseAllResources();
    test_support::RemoveTestHandlers();
    bkShutdownFiles();
    bkShutdownResources();
    bkShutdownSharedCopies();
    if (g_state.packageHeap->LiveBlocks() != 0) {
        std::printf("fuzz_packages: %u blocks of the package code outlived the run\n",
                    g_state.packageHeap->LiveBlocks());
        good = false;
    }
    delete g_state.packageHeap;
    return good;
}

const fuzz::Program& ThisProgram()
{
    static const fuzz::Program program = {"packages", 100000, SetUp, RunCase, TearDown};
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    return fuzz::Main(argc, argv, ThisProgram());
}
