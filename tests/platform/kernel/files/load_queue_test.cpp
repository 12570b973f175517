#include "platform/kernel/files/load_queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/base/lock.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/package_file.h"
#include "support/loader_session.h"
#include "support/message_capture.h"
#include "support/file_bytes.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"
#include "support/test_resources.h"

namespace {

using test_support::Bytes;
using test_support::Completion;
using test_support::CompletionQueue;
using test_support::GetU32;
using test_support::PutU32;
using test_support::WriteFileBytes;

constexpr uint32_t kBlock = 64;

Bytes Word(uint32_t value)
{
    Bytes bytes(4);
    PutU32(bytes, 0, value);
    return bytes;
}

// Three records whose data the loader reads as separate copies behind the resident part.
Bytes ThreeRecords()
{
    test_support::PackageWriterOptions options;
    options.blockSize = kBlock;
    options.residentHeaderOnly = true;
    options.infoB = 0x1234;
    test_support::PackageWriter writer(options);
    writer.Add("alpha", "USER", Word(0xA1));
    writer.Add("beta", "TEXR", Word(0xB2));
    writer.Add("gamma", "MTRL", Word(0xC3));
    return writer.Build();
}

uint32_t FirstWord(const Package* package, const char* name)
{
    const int index = bkFindPackedFile(package, name);
    if (index < 0 || package->state[index].resource == nullptr)
        return 0;
    return reinterpret_cast<const test_support::TestResource*>(package->state[index].resource)->firstWord;
}

// True when a message printed meanwhile names the file.
bool AnyNames(const test_support::MessageCapture& messages, const std::string& file)
{
    for (const std::string& message : messages.Messages()) {
        if (message.find(file) != std::string::npos)
            return true;
    }
    return false;
}

class LoadQueue : public ::testing::Test {
protected:
    void SetUp() override { test_support::InstallTestHandlers(); }
    void TearDown() override { test_support::RemoveTestHandlers(); }

    // Queues one package load and returns its completion.
    Completion Load(const std::string& path, uint32_t* outSize = nullptr, uint32_t* outInfo = nullptr)
    {
        EXPECT_EQ(bkQueuePackageLoad(path.c_str(), done_.Name(), nullptr, 0, 7, 0, outSize, outInfo, nullptr, 0), 1);
        Completion completion{};
        EXPECT_TRUE(done_.Next(&completion));
        return completion;
    }

    test_support::LoaderSession session_;
    test_support::TempFolder folder_;
    CompletionQueue done_{"PAKLOADED"};
};

TEST_F(LoadQueue, PackageIsLoadedSetUpAndReportedWithoutItsExtension)
{
    const Bytes file = ThreeRecords();
    WriteFileBytes(folder_.File("level.pc"), file);
    uint32_t size = 0;
    uint32_t info = 0;
    const Completion completion = Load(folder_.File("level.pc"), &size, &info);
    ASSERT_EQ(completion.data.code, kLoadDone);
    EXPECT_EQ(completion.parameter, folder_.File("level"));
    EXPECT_EQ(completion.data.userValue, 7u);
    auto* package = static_cast<Package*>(completion.data.data);
    ASSERT_NE(package, nullptr);
    EXPECT_EQ(completion.data.file, package->file);
    // The resident part: header area plus the loaded size the header gives.
    EXPECT_EQ(size, 448u + GetU32(file, kHeaderLoadedSize));
    EXPECT_EQ(info, 0x1234u);
    bkFixupPackageResources(package, done_.Name());
    EXPECT_EQ(FirstWord(package, "alpha"), 0xA1u);
    EXPECT_EQ(FirstWord(package, "beta"), 0xB2u);
    EXPECT_EQ(FirstWord(package, "gamma"), 0xC3u);
    bkReleasePackage(package, 0);
}

TEST_F(LoadQueue, DamagedOrMissingPackagesGetTheirCodeAndTheQueueGoesOn)
{
    const Bytes good = ThreeRecords();
    const uint32_t recordTable = GetU32(good, kHeaderRecordTable) * kBlock;
    struct Case {
        const char* what;
        uint32_t offset;  // word to damage, or none
        uint32_t value;
        size_t keep;      // bytes of the file kept, 0 for all
        bool write;
        uint32_t code;
    };
    const uint32_t kNone = 0xFFFFFFFF;
    const Case cases[] = {
        {"missing file", kNone, 0, 0, false, kLoadNotOpened},
        {"version 163", kHeaderVersion, 163, 0, true, kLoadBadData},
        {"compressed body", kHeaderFlags, kPackageCompressed, 0, true, kLoadBadData},
        {"header cut short", kNone, 0, 200, true, kLoadBadData},
        {"resident part cut short", kNone, 0, recordTable + 40, true, kLoadBadData},
        {"record data outside the file", recordTable + kRecordDataOffset, 0x100000, 0, true, kLoadChunkListFailed},
        {"no records", kHeaderRecordCount, 0, 0, true, kLoadNothing},
        {"a body size and no loaded size", kHeaderLoadedSize, 0, 0, true, kLoadNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        if (c.offset != kNone)
            PutU32(bytes, c.offset, c.value);
        if (c.keep != 0)
            bytes.resize(c.keep);
        const std::string path = folder_.File("damaged.pc");
        std::remove(path.c_str());
        if (c.write)
            WriteFileBytes(path, bytes);
        test_support::MessageCapture messages;
        const Completion completion = Load(path);
        EXPECT_EQ(completion.data.code, c.code);
        EXPECT_EQ(completion.data.data, nullptr);
        EXPECT_EQ(completion.data.file, nullptr);
        EXPECT_TRUE(AnyNames(messages, "damaged.pc")) << "a failed load says which file failed";
    }
    // A good package after all of them.
    WriteFileBytes(folder_.File("good.pc"), good);
    const Completion completion = Load(folder_.File("good.pc"));
    ASSERT_EQ(completion.data.code, kLoadDone);
    bkReleasePackage(static_cast<Package*>(completion.data.data), 0);
}

// A record inside the resident part is copied from there: the file's bytes are read once.
// Records behind the resident part are read on DATA, each byte once as well.
TEST_F(LoadQueue, EveryByteOfThePackageIsReadOnce)
{
    struct Case {
        const char* what;
        bool residentHeaderOnly;
    };
    const Case cases[] = {{"records in the resident part", false}, {"records behind it", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::PackageWriterOptions options;
        options.blockSize = kBlock;
        options.residentHeaderOnly = c.residentHeaderOnly;
        test_support::PackageWriter writer(options);
        const Bytes big(300000, 0x5A);  // more than one read window
        writer.Add("alpha", "USER", Word(0xA1));
        writer.Add("big", "USER", big);
        writer.Add("gamma", "MTRL", Word(0xC3));
        const Bytes file = writer.Build();
        WriteFileBytes(folder_.File("once.pc"), file);
        const uint64_t before = bkChannelBytesRead(kChannelData);
        uint32_t resident = 0;
        const Completion completion = Load(folder_.File("once.pc"), &resident);
        ASSERT_EQ(completion.data.code, kLoadDone);
        auto* package = static_cast<Package*>(completion.data.data);
        // The resident part is read by the queue itself; DATA reads only what lies behind it.
        const uint64_t behind = c.residentHeaderOnly ? 4 + big.size() + 4 : 0;
        EXPECT_EQ(bkChannelBytesRead(kChannelData) - before, behind);
        if (!c.residentHeaderOnly) {
            EXPECT_EQ(resident, uint32_t(file.size())) << "the whole file is the resident part";
        }
        bkFixupPackageResources(package, done_.Name());
        EXPECT_EQ(FirstWord(package, "alpha"), 0xA1u);
        EXPECT_EQ(FirstWord(package, "big"), 0x5A5A5A5Au);
        EXPECT_EQ(FirstWord(package, "gamma"), 0xC3u);
        bkReleasePackage(package, 0);
    }
}

// A package cut right behind its 400-byte header (with a block size that ends the header
// area there) has nothing to load: code 4, and a message that names it.
TEST_F(LoadQueue, PackageCutBehindItsHeaderHasNothingToLoadAndSaysSo)
{
    test_support::PackageWriterOptions options;
    options.blockSize = 16;
    test_support::PackageWriter writer(options);
    writer.Add("alpha", "USER", Word(1));
    Bytes bytes = writer.Build();
    bytes.resize(kPackageHeaderSize);
    WriteFileBytes(folder_.File("cut.pc"), bytes);
    test_support::MessageCapture messages;
    const Completion completion = Load(folder_.File("cut.pc"));
    EXPECT_EQ(completion.data.code, kLoadNothing);
    EXPECT_EQ(completion.data.data, nullptr);
    EXPECT_TRUE(AnyNames(messages, "cut.pc"));
}

TEST_F(LoadQueue, ThirtyThirdWaitingRequestIsRejectedAndNothingIsPostedForIt)
{
    {
        bkScopedLock guard(bkGetLoaderLock());
        for (int i = 0; i < kLoadQueueCapacity; ++i)
            ASSERT_EQ(bkQueuePackageLoad(folder_.File("absent.pc").c_str(), done_.Name(), nullptr, 0, uintptr_t(i), 0,
                                         nullptr, nullptr, nullptr, 0),
                      1);
        EXPECT_EQ(bkQueuePackageLoad(folder_.File("absent.pc").c_str(), done_.Name(), nullptr, 0, 99, 0, nullptr,
                                     nullptr, nullptr, 0),
                  0);
    }
    for (int i = 0; i < kLoadQueueCapacity; ++i) {
        Completion completion;
        ASSERT_TRUE(done_.Next(&completion));
        // Served one at a time in the order queued.
        EXPECT_EQ(completion.data.userValue, uintptr_t(i));
        EXPECT_EQ(completion.data.code, kLoadNotOpened);
    }
    EXPECT_EQ(bkLoadQueueCount(), 0);
    EXPECT_TRUE(done_.Empty());
}

TEST_F(LoadQueue, PackageWhoseRecordsAreAllRegisteredNeedsNoChunkReads)
{
    WriteFileBytes(folder_.File("shared.pc"), ThreeRecords());
    const Completion first = Load(folder_.File("shared.pc"));
    ASSERT_EQ(first.data.code, kLoadDone);
    auto* firstPackage = static_cast<Package*>(first.data.data);
    bkFixupPackageResources(firstPackage, done_.Name());

    const uint64_t before = bkChannelBytesRead(kChannelData);
    const Completion second = Load(folder_.File("shared.pc"));
    ASSERT_EQ(second.data.code, kLoadDone);
    EXPECT_EQ(bkChannelBytesRead(kChannelData), before) << "no record was read on DATA";
    auto* secondPackage = static_cast<Package*>(second.data.data);
    bkFixupPackageResources(secondPackage, done_.Name());
    const int index = bkFindPackedFile(secondPackage, "alpha");
    ASSERT_GE(index, 0);
    EXPECT_EQ(secondPackage->state[index].resource, firstPackage->state[index].resource);
    EXPECT_EQ(secondPackage->state[index].resource->useCount, 2u);
    bkReleasePackage(secondPackage, 0);
    bkReleasePackage(firstPackage, 0);
}

TEST_F(LoadQueue, OtherFilesAreReadWholeOrOnlyOpened)
{
    const Bytes text = {'h', 'e', 'l', 'l', 'o'};
    WriteFileBytes(folder_.File("notes.txt"), text);
    uint32_t size = 0;
    const Completion read = Load(folder_.File("notes.txt"), &size);
    ASSERT_EQ(read.data.code, kLoadDone);
    EXPECT_EQ(read.parameter, folder_.File("notes.txt")) << "only package names lose their extension";
    EXPECT_EQ(size, text.size());
    EXPECT_EQ(Bytes(static_cast<uint8_t*>(read.data.data), static_cast<uint8_t*>(read.data.data) + text.size()), text);
    bkFreeDestination(read.data.data);

    ASSERT_EQ(bkQueueFileOpen(folder_.File("notes.txt").c_str(), done_.Name(), 3, 0, 0), 1);
    Completion opened;
    ASSERT_TRUE(done_.Next(&opened));
    EXPECT_EQ(opened.data.code, kLoadDone);
    EXPECT_NE(opened.data.file, nullptr);
    bkCloseFile(opened.data.file);

    ASSERT_EQ(bkQueueFileOpen(folder_.File("none.txt").c_str(), done_.Name(), 4, 0, 0), 1);
    ASSERT_TRUE(done_.Next(&opened));
    EXPECT_EQ(opened.data.code, kLoadNotOpened);
}

TEST_F(LoadQueue, CancelledLoadsAreAnsweredWithCode6WithoutBeingRead)
{
    WriteFileBytes(folder_.File("level.pc"), ThreeRecords());
    {
        bkScopedLock guard(bkGetLoaderLock());
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(bkQueuePackageLoad(folder_.File("level.pc").c_str(), done_.Name(), nullptr, 0, 5, 0, nullptr,
                                         nullptr, nullptr, 0),
                      1);
        EXPECT_EQ(bkMarkQueuedLoadsByUser(5), 3);
    }
    EXPECT_EQ(bkCancelLoadsByUser(5), kCancelNothing) << "all were cancelled already";
    for (int i = 0; i < 3; ++i) {
        Completion completion;
        ASSERT_TRUE(done_.Next(&completion));
        EXPECT_EQ(completion.data.code, kLoadCancelled);
    }
    EXPECT_EQ(bkLoadQueueCount(), 0);
}

} // namespace
