#include "platform/kernel/files/background_loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/kernel/memory/memory.h"
#include "support/memory_system.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/shared_copies.h"
#include "support/loader_session.h"
#include "support/file_bytes.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"
#include "support/test_resources.h"
#include "support/wait_until.h"

namespace {

using test_support::Bytes;
using test_support::Completion;
using test_support::CompletionQueue;
using test_support::WriteFileBytes;

Bytes Pattern(size_t size, uint32_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 13 + seed * 101 + i / 251);
    return bytes;
}

int QueuePlain(int channel, void* destination, const std::string& path, int64_t position, uint64_t size,
               uint32_t flags, const char* event, uintptr_t user = 0)
{
    return bkQueueRead(channel, destination, nullptr, path.c_str(), user, position, 0, size, flags, event,
                       kReadModeFile, nullptr, 0, nullptr, nullptr, 1, nullptr);
}

class BackgroundLoader : public ::testing::Test {
protected:
    test_support::LoaderSession session_;
    test_support::TempFolder folder_;
};

TEST_F(BackgroundLoader, ReadsAFileInWindowStepsIntoTheCallersBuffer)
{
    // Three and a half read windows, so the read takes several steps.
    const Bytes file = Pattern(3 * kDataReadWindow + kDataReadWindow / 2, 1);
    WriteFileBytes(folder_.File("data.bin"), file);
    CompletionQueue done("ReadDone");
    struct Case {
        const char* what;
        int64_t position;
        uint64_t size;
        size_t from;  // where the expected bytes start in the file
    };
    const Case cases[] = {
        {"whole file by its length", 0, 0, 0},
        {"position -1 starts at 0", -1, file.size(), 0},
        {"from the middle to the end", 1000, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes destination(file.size(), 0xEE);
        const uint64_t before = bkChannelBytesRead(kChannelData);
        ASSERT_EQ(QueuePlain(kChannelData, destination.data(), folder_.File("data.bin"), c.position, c.size,
                             kReadCallerDestination | kReadCountLoaded, done.Name(), 42),
                  1);
        Completion completion;
        ASSERT_TRUE(done.Next(&completion));
        EXPECT_EQ(completion.data.code, kLoadDone);
        EXPECT_EQ(completion.data.userValue, 42u);
        EXPECT_EQ(completion.data.data, destination.data());
        EXPECT_EQ(completion.data.file, nullptr) << "the file is closed unless kept";
        EXPECT_EQ(Bytes(destination.begin(), destination.begin() + long(file.size() - c.from)),
                  Bytes(file.begin() + long(c.from), file.end()));
        EXPECT_EQ(bkChannelBytesRead(kChannelData) - before, file.size() - c.from);
    }
}

TEST_F(BackgroundLoader, FailingStepsFinishWithTheirCodesAndTheLoaderGoesOn)
{
    WriteFileBytes(folder_.File("small.bin"), Pattern(1000, 2));
    WriteFileBytes(folder_.File("empty.bin"), Bytes());
    CompletionQueue done("ReadFailed");
    void* tooSmall = bkAlloc(500, &MemoryCategoryTable[kMemCategoryTests], kAllocKindRaw, 0, nullptr, 0);
    void* roomy = bkAlloc(1000, &MemoryCategoryTable[kMemCategoryTests], kAllocKindRaw, 0, nullptr, 0);
    struct Case {
        const char* what;
        const char* name;
        void* destination;
        int64_t position;
        uint64_t size;
        uint32_t code;
    };
    const Case cases[] = {
        {"missing file", "missing.bin", roomy, 0, 0, kLoadNotOpened},
        {"empty file", "empty.bin", roomy, 0, 0, kLoadBadData},
        {"position beyond the end", "small.bin", roomy, 5000, 0, kLoadBadData},
        {"read past the end", "small.bin", roomy, 900, 200, kLoadBadData},
        {"destination smaller than the file", "small.bin", tooSmall, 0, 0, kLoadNoRoom},
        {"no destination", "small.bin", nullptr, 0, 0, kLoadNoRoom},
        {"a good read after the failures", "small.bin", roomy, 0, 0, kLoadDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(QueuePlain(kChannelData, c.destination, folder_.File(c.name), c.position, c.size, 0, done.Name()), 1);
        Completion completion;
        ASSERT_TRUE(done.Next(&completion));
        EXPECT_EQ(completion.data.code, c.code);
    }
    EXPECT_EQ(bkCountReadRequests(), 0);
    bkFree(tooSmall, 1);
    bkFree(roomy, 1);
}

TEST_F(BackgroundLoader, SixtyFifthRequestIsRejectedAndTheOthersAreServed)
{
    WriteFileBytes(folder_.File("tiny.bin"), Pattern(64, 3));
    CompletionQueue done("Many");
    std::vector<Bytes> destinations(kReadRequestSlots, Bytes(64));
    {
        // Held so that the loader starts none of them until all are queued.
        bkScopedLock guard(bkGetLoaderLock());
        for (int i = 0; i < kReadRequestSlots; ++i)
            ASSERT_EQ(QueuePlain(kChannelAudio1 + i % 4, destinations[size_t(i)].data(), folder_.File("tiny.bin"), 0, 0,
                                 kReadCallerDestination | kReadNoWake, done.Name()),
                      1);
        Bytes extra(64);
        EXPECT_EQ(QueuePlain(kChannelData, extra.data(), folder_.File("tiny.bin"), 0, 0, kReadCallerDestination,
                             done.Name()),
                  0);
    }
    bkWakeLoader();
    for (int i = 0; i < kReadRequestSlots; ++i) {
        Completion completion;
        ASSERT_TRUE(done.Next(&completion)) << i;
        EXPECT_EQ(completion.data.code, kLoadDone);
    }
    EXPECT_EQ(bkCountReadRequests(), 0);
    EXPECT_TRUE(done.Empty());
}

// Step counts of the other channel when a read completes, seen on the loader thread.
std::atomic<uint64_t> g_dataStepsAtAudioEnd{0};
std::atomic<uint64_t> g_audioStepsAtAudioEnd{0};
std::atomic<bool> g_audioEnded{false};

void RecordSteps(const char*, const char*, const EventPayload*, uintptr_t)
{
    g_dataStepsAtAudioEnd = bkChannelSteps(kChannelData);
    g_audioStepsAtAudioEnd = bkChannelSteps(kChannelAudio1);
    g_audioEnded = true;
}

TEST_F(BackgroundLoader, ChannelsTakeOneStepEachPerPass)
{
    // Eight steps on each channel: DATA reads 256 KB a step, AUDIO1 128 KB.
    g_audioEnded = false;
    const Bytes big = Pattern(8 * kDataReadWindow, 4);
    const Bytes audio = Pattern(8 * kAudioReadWindow, 5);
    WriteFileBytes(folder_.File("big.bin"), big);
    WriteFileBytes(folder_.File("audio.bin"), audio);
    CompletionQueue dataDone("DataDone");
    bkRegisterEvent("AudioDone");
    EventClient* client = bkAddEventCallback("AudioDone", RecordSteps, 0, 1);
    Bytes bigOut(big.size());
    Bytes audioOut(audio.size());
    const uint64_t dataBefore = bkChannelSteps(kChannelData);
    const uint64_t audioBefore = bkChannelSteps(kChannelAudio1);
    {
        bkScopedLock guard(bkGetLoaderLock());
        ASSERT_EQ(QueuePlain(kChannelData, bigOut.data(), folder_.File("big.bin"), 0, 0, kReadCallerDestination,
                             dataDone.Name()),
                  1);
        ASSERT_EQ(QueuePlain(kChannelAudio1, audioOut.data(), folder_.File("audio.bin"), 0, 0, kReadCallerDestination,
                             "AudioDone"),
                  1);
    }
    Completion completion;
    ASSERT_TRUE(dataDone.Next(&completion));
    EXPECT_EQ(completion.data.code, kLoadDone);
    // The audio read may end in the same pass, just after the data read's completion.
    ASSERT_TRUE(test_support::WaitUntil([] { return g_audioEnded.load(); }));
    EXPECT_EQ(bigOut, big);
    EXPECT_EQ(audioOut, audio);
    // Both took eight steps, interleaved: when the audio read ended, DATA had taken within one
    // step of as many.
    const int64_t audioSteps = int64_t(g_audioStepsAtAudioEnd - audioBefore);
    const int64_t dataSteps = int64_t(g_dataStepsAtAudioEnd - dataBefore);
    EXPECT_EQ(audioSteps, 8);
    EXPECT_LE(std::abs(dataSteps - audioSteps), 1);
    bkRemoveEventClient(&client);
    bkDeleteEvent("AudioDone");
}

// A completion callback that holds the loader thread until the test lets it go.
std::atomic<bool> g_gateEntered{false};
std::atomic<bool> g_gateOpen{false};

void Gate(const char*, const char*, const EventPayload*, uintptr_t)
{
    g_gateEntered = true;
    test_support::WaitUntil([] { return g_gateOpen.load(); });
}

TEST_F(BackgroundLoader, CancellingAnEventAnswersWaitingReadsAtOnceAndWaitsForTheCurrentOne)
{
    const Bytes big = Pattern(16 * kDataReadWindow, 6);
    WriteFileBytes(folder_.File("big.bin"), big);
    WriteFileBytes(folder_.File("tiny.bin"), Pattern(16, 7));
    CompletionQueue cancelled("Cancelled");
    bkRegisterEvent("GateEvent");
    EventClient* gate = bkAddEventCallback("GateEvent", Gate, 0, 1);
    g_gateEntered = false;
    g_gateOpen = false;
    Bytes bigOut(big.size());
    Bytes secondOut(big.size());
    Bytes tinyOut(16);
    {
        bkScopedLock guard(bkGetLoaderLock());
        // The tiny read finishes in the first pass and holds the loader in its callback, with
        // the big read already current on DATA and the second waiting behind it.
        ASSERT_EQ(QueuePlain(kChannelData, bigOut.data(), folder_.File("big.bin"), 0, 0, kReadCallerDestination,
                             cancelled.Name()),
                  1);
        ASSERT_EQ(QueuePlain(kChannelAudio2, tinyOut.data(), folder_.File("tiny.bin"), 0, 0, kReadCallerDestination,
                             "GateEvent"),
                  1);
        ASSERT_EQ(QueuePlain(kChannelData, secondOut.data(), folder_.File("big.bin"), 0, 0, kReadCallerDestination,
                             cancelled.Name()),
                  1);
    }
    ASSERT_TRUE(test_support::WaitUntil([] { return g_gateEntered.load(); }));

    std::atomic<int> result{-1};
    std::thread canceller([&] { result = bkCloseFileWhenIdle(cancelled.Name()); });
    // The waiting read is removed at once although the loader is inside a completion: the
    // loader lock is not held while completions are posted.
    EXPECT_TRUE(test_support::WaitUntil([] { return bkCountReadRequests() == 2; }));
    EXPECT_EQ(result.load(), -1) << "returned before the current read was answered";
    g_gateOpen = true;
    ASSERT_TRUE(test_support::WaitUntil([&] { return result.load() != -1; }));
    canceller.join();
    EXPECT_EQ(result.load(), kCancelDone);
    Completion first;
    Completion second;
    ASSERT_TRUE(cancelled.Next(&first));
    ASSERT_TRUE(cancelled.Next(&second));
    EXPECT_EQ(first.data.code, kLoadCancelled);
    EXPECT_EQ(second.data.code, kLoadCancelled);
    EXPECT_EQ(bkCountReadRequests(), 0);
    EXPECT_EQ(bkCloseFileWhenIdle(cancelled.Name()), kCancelNothing);
    bkRemoveEventClient(&gate);
    bkDeleteEvent("GateEvent");
}

std::atomic<int> g_selfCancelResult{-1};

void CancelOwnEvent(const char* event, const char*, const EventPayload*, uintptr_t)
{
    g_selfCancelResult = bkCloseFileWhenIdle(event);
}

TEST_F(BackgroundLoader, CancellingFromACompletionOnTheLoaderThreadDoesNotWaitForItself)
{
    WriteFileBytes(folder_.File("tiny.bin"), Pattern(16, 8));
    bkRegisterEvent("SelfCancel");
    EventClient* client = bkAddEventCallback("SelfCancel", CancelOwnEvent, 0, 1);
    g_selfCancelResult = -1;
    Bytes out(16);
    ASSERT_EQ(QueuePlain(kChannelData, out.data(), folder_.File("tiny.bin"), 0, 0, kReadCallerDestination,
                         "SelfCancel"),
              1);
    ASSERT_TRUE(test_support::WaitUntil([] { return g_selfCancelResult.load() != -1; }));
    // The request answering is itself completing.
    EXPECT_EQ(g_selfCancelResult.load(), kCancelCompleting);
    EXPECT_TRUE(test_support::WaitUntil([] { return bkCountReadRequests() == 0; }));
    bkRemoveEventClient(&client);
    bkDeleteEvent("SelfCancel");
}

TEST_F(BackgroundLoader, StoppingAnswersEveryRequestLeftExactlyOnce)
{
    WriteFileBytes(folder_.File("big.bin"), Pattern(4 * kDataReadWindow, 9));
    CompletionQueue done("LeftAtStop");
    constexpr int kRequests = 12;
    for (int i = 0; i < kRequests; ++i) {
        void* destination = bkAlloc(4 * kDataReadWindow, &MemoryCategoryTable[kMemCategoryTests], kAllocKindRaw, 0, nullptr, 0);
        ASSERT_EQ(QueuePlain(i % 2 == 0 ? kChannelData : kChannelAudio1, destination, folder_.File("big.bin"), 0, 0,
                             kReadLoaderDestination, done.Name()),
                  1);
    }
    bkStopBackgroundLoader();
    int answered = 0;
    Completion completion;
    while (answered < kRequests && done.Next(&completion)) {
        ++answered;
        EXPECT_TRUE(completion.data.code == kLoadDone || completion.data.code == kLoadCancelled);
        // A read that ran hands its destination over; one that did not has freed it.
        if (completion.data.code == kLoadDone)
            bkFree(completion.data.data, 1);
        else
            EXPECT_EQ(completion.data.data, nullptr);
    }
    EXPECT_EQ(answered, kRequests);
    EXPECT_TRUE(done.Empty());
    EXPECT_EQ(bkCountReadRequests(), 0);
    EXPECT_EQ(bkQueueRead(kChannelData, nullptr, nullptr, "x", 0, 0, 0, 0, 0, "", kReadModeFile, nullptr, 0, nullptr,
                          nullptr, 1, nullptr),
              0);
}

class LoaderSections : public BackgroundLoader {
protected:
    void SetUp() override { log_ = &test_support::InstallTestHandlers(); }
    void TearDown() override { test_support::RemoveTestHandlers(); }
    test_support::HandlerLog* log_ = nullptr;
};

Bytes SectionPackage(const std::vector<Bytes>& payloads, bool compress, uint32_t windowSize)
{
    test_support::PackageWriterOptions options;
    options.blockSize = 16;
    options.windowSize = windowSize;
    test_support::PackageWriter writer(options);
    for (size_t i = 0; i < payloads.size(); ++i) {
        const test_support::SectionPlacement placement = writer.AddSection(payloads[i], compress);
        writer.Add("section" + std::to_string(i), "CMES", test_support::SectionRecord(placement));
    }
    return writer.Build();
}

TEST_F(LoaderSections, StreamedSectionsAreReadAfterFixupAndReported)
{
    struct Case {
        const char* what;
        bool compress;
        uint32_t windowSize;
        uint32_t defaultWindow;
        uint32_t code;
    };
    const Case cases[] = {
        {"plain through the default window", false, 0, 4096, kLoadDone},
        {"deflated through a small window", true, 2000, 4096, kLoadDone},
        {"a section larger than its window fails", false, 0, 256, kLoadBadData},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(bkConfigureSharedCopies(c.defaultWindow, 8, 16), 1);
        std::vector<Bytes> payloads;
        for (uint32_t i = 0; i < 5; ++i)
            payloads.push_back(Pattern(300 + i * 200, i));
        WriteFileBytes(folder_.File("sections.pc"), SectionPackage(payloads, c.compress, c.windowSize));
        Package* package = nullptr;
        ASSERT_EQ(test_support::LoadPackageFile(folder_.File("sections.pc"), &package), 0);
        CompletionQueue loaded("SectionsLoaded");
        bkFixupPackageResources(package, loaded.Name());
        Completion completion;
        ASSERT_TRUE(loaded.Next(&completion));
        EXPECT_EQ(completion.data.code, c.code);
        EXPECT_EQ(completion.data.data, package);
        EXPECT_EQ(completion.parameter, folder_.File("sections")) << "a package's name loses its extension";
        if (c.code == kLoadDone) {
            std::vector<Bytes> arrived;
            for (StreamedSection* s = package->sections; s != nullptr; s = s->next) {
                auto* bytes = static_cast<uint8_t*>(s->destination);
                arrived.emplace_back(bytes, bytes + s->unpackedSize);
            }
            EXPECT_EQ(arrived, payloads);
        }
        bkReleasePackage(package, 0);
        bkShutdownSharedCopies();
    }
}

// Addresses above 4 GB show which part of the posted data carries them.
TEST_F(BackgroundLoader, CompletionBytesKeepTheLowWordsAndTheWideWordsTheWholeAddresses)
{
    ASSERT_EQ(bkRegisterEvent("WideDone"), 1);
    EventClient* queue = bkAddEventQueue("WideDone", 1, 0, 1);
    ASSERT_NE(queue, nullptr);
    const uintptr_t user = uintptr_t(0x0000123400000042ull);
    const uintptr_t data = uintptr_t(0x00005678ABCD0010ull);
    const uintptr_t file = uintptr_t(0x00009ABC00000020ull);
    bkPostLoadCompletion("WideDone", "arena.pc", kLoadBadData, user, reinterpret_cast<const void*>(data),
                         reinterpret_cast<bkFile*>(file));
    char parameter[kEventParameterSize];
    EventPayload payload{};
    ASSERT_EQ(bkGetQueuedEvent(queue, parameter, &payload), 1);
    EXPECT_STREQ(parameter, "arena");
    const uint8_t expected[kEventDataSize] = {0x03, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00,
                                              0x10, 0x00, 0xCD, 0xAB, 0x20, 0x00, 0x00, 0x00};
    EXPECT_EQ(std::memcmp(payload.bytes, expected, sizeof expected), 0);
    const LoadCompletion completion = bkReadLoadCompletion(&payload);
    EXPECT_EQ(completion.code, kLoadBadData);
    EXPECT_EQ(completion.userValue, user);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(completion.data), data);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(completion.file), file);
    bkRemoveEventClient(&queue);
    bkDeleteEvent("WideDone");
}

// A section read cancelled while it waits for its channel is answered as its other answers
// are: for its package, with the load's user value.
TEST_F(LoaderSections, CancelledSectionReadIsAnsweredForItsPackage)
{
    ASSERT_EQ(bkConfigureSharedCopies(4096, 8, 16), 1);
    WriteFileBytes(folder_.File("sections.pc"), SectionPackage({Pattern(300, 1), Pattern(500, 2)}, false, 0));
    Package* package = nullptr;
    ASSERT_EQ(test_support::LoadPackageFile(folder_.File("sections.pc"), &package), 0);
    package->userValue = 77;
    CompletionQueue loaded("SectionsCancelled");
    {
        // Holding the loader's lock keeps the read waiting until it is cancelled.
        bkScopedLock hold(bkGetLoaderLock());
        bkFixupPackageResources(package, loaded.Name());
        EXPECT_EQ(package->pendingWork, 1u) << "its end is still to be reported";
        EXPECT_EQ(bkMarkReadsByUser(77), 1);
    }
    Completion completion;
    ASSERT_TRUE(loaded.Next(&completion));
    EXPECT_EQ(completion.data.code, kLoadCancelled);
    EXPECT_EQ(completion.data.data, package);
    EXPECT_EQ(completion.data.userValue, 77u);
    EXPECT_EQ(bkCountReadRequests(), 0);
    EXPECT_TRUE(loaded.Empty()) << "one answer";
    bkReleasePackage(package, 0);
    bkShutdownSharedCopies();
}

} // namespace
