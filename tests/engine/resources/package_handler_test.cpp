#include "resource_fixture.h"

#include <thread>

#include "engine/physics/collision/collision_refit.h"
#include "engine/resources/small_resources.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/wait_until.h"

namespace resource_tests {
namespace {

using test_support::PackageWriter;

const std::u16string kHello = u"Hello";

// A package holding one string table "strings" for the current language (record name
// "strings_" + language code, as the table handle continues its hash).
Bytes MenuPackage()
{
    PackageWriter writer;
    const std::string record = std::string("strings_") + bkGetLanguageCode(bkGetLanguage());
    writer.Add(record, "STAB", BuildStringTable({{7, kHello, "greeting"}, {9, u"Bye", "farewell"}}));
    return writer.Build();
}

class PackageHandlerTest : public ResourceTest {};

TEST_F(PackageHandlerTest, StringTableResolvesThroughHandleAndUnbindsWhenUnloaded)
{
    loader_->files["menu"] = MenuPackage();
    PackageRecord* record = Request("menu");
    ASSERT_NE(record, nullptr);
    auto* table = new StringTableResource(0, HashName("strings"));
    ASSERT_EQ(CQResource::Register(table, int32_t(record->id), 0, 1, 0, 0), table);
    EXPECT_FALSE(table->IsBound());

    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);
    ASSERT_TRUE(table->IsBound());
    EXPECT_EQ(std::u16string(table->FindString(7, 0)), kHello);
    EXPECT_STREQ(table->GetStringByIndex(1), "farewell");

    ASSERT_NE(handler_->RequestPackage("menu", 0, nullptr, 0, 0, nullptr), nullptr);
    Pump(1);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_FALSE(table->IsBound());
    EXPECT_EQ(std::u16string(table->FindString(7, 0)), u"NO STRING");
    const std::vector<int> expected = {kPackageEventArrived, kPackageEventLoaded, kPackageEventUnloading,
                                       kPackageEventReleasing, kPackageEventReleased};
    EXPECT_EQ(services_.Codes(), expected);
    table->Release();
}

// A string table that notes whether collision refits were deferred while it was bound.
class DeferralProbe : public StringTableResource {
public:
    using StringTableResource::StringTableResource;
    int Fixup(Package* package) override
    {
        boundWhileDeferred = collRefitsDeferred();
        return StringTableResource::Fixup(package);
    }
    bool boundWhileDeferred = false;
};

// The nodes a package's resources insert into collision trees are refitted once, after the
// registration: refits are deferred while its resources are bound and flushed after.
TEST_F(PackageHandlerTest, RegistrationRunsWithCollisionRefitsDeferredAndFlushesAfter)
{
    loader_->files["menu"] = MenuPackage();
    PackageRecord* record = Request("menu");
    ASSERT_NE(record, nullptr);
    auto* table = new DeferralProbe(0, HashName("strings"));
    ASSERT_EQ(CQResource::Register(table, int32_t(record->id), 0, 1, 0, 0), table);
    EXPECT_FALSE(collRefitsDeferred());
    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);
    ASSERT_TRUE(table->IsBound());
    EXPECT_TRUE(table->boundWhileDeferred);
    EXPECT_FALSE(collRefitsDeferred()) << "flushed after the registration";
    table->Release();
}

struct BadInputCase {
    const char* what;
    bool present;
    bool corrupt;
    uint32_t forcedCode;
    std::vector<int> events;
    uint32_t flags;
};

void PrintTo(const BadInputCase& c, std::ostream* out)
{
    *out << c.what << ": events";
    for (int event : c.events)
        *out << ' ' << event;
    *out << ", flags 0x" << std::hex << c.flags << std::dec;
}

class BadPackageTest : public PackageHandlerTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(BadPackageTest, GetsItsEventAndLeavesOtherPackagesIntact)
{
    const BadInputCase& c = GetParam();
    loader_->files["menu"] = MenuPackage();
    PackageRecord* good = Request("menu");
    auto* table = new StringTableResource(0, HashName("strings"));
    CQResource::Register(table, int32_t(good->id), 0, 1, 0, 0);
    Pump();
    ASSERT_TRUE(table->IsBound());
    services_.events.clear();

    if (c.present) {
        Bytes bytes = MenuPackage();
        if (c.corrupt)
            test_support::PutU32(bytes, 56, 163);  // a version the loader refuses
        loader_->files["broken"] = bytes;
    }
    if (c.forcedCode != 0)
        loader_->forcedCodes["broken"] = c.forcedCode;
    PackageRecord* bad = Request("broken");
    Pump();
    EXPECT_EQ(services_.Codes(), c.events) << c.what;
    EXPECT_EQ(bad->state, kPackageIdle);
    EXPECT_EQ(bad->flags & c.flags, c.flags);
    EXPECT_EQ(bad->package, nullptr);
    EXPECT_EQ(handler_->IsBusy(), 0);
    EXPECT_EQ(good->state, kPackageLoaded);
    EXPECT_EQ(std::u16string(table->FindString(7, 0)), kHello);
    table->Release();
}

INSTANTIATE_TEST_SUITE_P(
    Loader, BadPackageTest,
    ::testing::Values(BadInputCase{"missing", false, false, 0, {kPackageEventNotFound}, kRecUnavailable},
                      BadInputCase{"corrupt", true, true, 0, {kPackageEventBadData}, kRecFailed},
                      BadInputCase{"no room", true, false, kLoadNoRoom, {kPackageEventNoRoom},
                                   kRecFailed | kRecWaitingForRoom},
                      BadInputCase{"empty", true, false, kLoadEmpty, {kPackageEventEmpty, kPackageEventLoaded},
                                   kRecEmpty},
                      BadInputCase{"not queued", true, false, kLoadNotQueued, {kPackageEventReadFailed},
                                   kRecFailed}),
    test_support::CaseNameFrom(&BadInputCase::what));

// A record whose read failed stays off the load lists with its failure; asked for again it
// is on its way once more (the failure no longer stands) and is read again.
TEST_F(PackageHandlerTest, AFailedRecordAskedForAgainIsReadAgainAndNoLongerCountsAsFailed)
{
    test_support::PackageWriterOptions refused;
    refused.version = 163;  // a version the loader refuses
    PackageWriter damaged(refused);
    damaged.Add("labels", "STAB", BuildStringTable({{7, kHello, "greeting"}}));
    loader_->files["broken"] = damaged.Build();
    PackageRecord* record = Request("broken");
    Pump();
    ASSERT_NE(record->flags & kRecFailed, 0u);
    EXPECT_EQ(record->prev, &handler_->lists[0]);
    Pump();
    EXPECT_NE(record->flags & kRecFailed, 0u) << "left alone, it is not read again";
    EXPECT_EQ(loader_->asked.size(), 1u);

    loader_->files["broken"] = MenuPackage();
    ASSERT_EQ(Request("broken"), record);
    EXPECT_EQ(record->flags & kRecFailed, 0u) << "on its way again";
    Pump();
    EXPECT_EQ(record->state, kPackageLoaded);
    EXPECT_EQ(record->flags & kRecFailed, 0u);
    EXPECT_EQ(loader_->asked.size(), 2u);
}

// A record whose read failed, asked for by two owners: one lets go as a world does (to be
// released when unused), the other still holds it. The record stays its package's while it is
// asked for, and a package asked for next gets a record of its own and is read.
struct HeldFailureCase {
    const char* name;
    bool present;  // the file is there but damaged; else there is no file
};

class HeldFailedRecordTest : public PackageHandlerTest, public ::testing::WithParamInterface<HeldFailureCase> {};

TEST_P(HeldFailedRecordTest, StaysItsPackagesWhileAskedForAndTheNextPackageIsRead)
{
    if (GetParam().present) {
        test_support::PackageWriterOptions refused;
        refused.version = 163;  // a version the loader refuses
        PackageWriter damaged(refused);
        damaged.Add("labels", "STAB", BuildStringTable({{7, kHello, "greeting"}}));
        loader_->files["harbour_main"] = damaged.Build();
    }
    PackageOwner holder{};
    PackageOwner leaver{};
    PackageRecord* record = handler_->RequestPackage("harbour_main", 4, &holder, 0, 1, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(handler_->RequestPackage("harbour_main", 4, &leaver, 0, 1, nullptr), record);
    Pump();
    ASSERT_EQ(record->state, kPackageIdle);
    ASSERT_EQ(record->prev, &handler_->lists[0]) << "a failed record is off the load lists";

    record->flags |= kRecReleaseWhenUnused;
    handler_->RequestPackageRecord(record, 0, &leaver, 1, nullptr);
    Pump();
    EXPECT_STREQ(record->name, "harbour_main");
    EXPECT_EQ(handler_->FindPackageById(HashName("harbour_main")), record);
    EXPECT_EQ(record->priority, 4) << "the holder still asks for it";

    loader_->files["harbour_zvtm"] = MenuPackage();
    PackageOwner next{};
    PackageRecord* fresh = handler_->RequestPackage("harbour_zvtm", 4, &next, 0, 1, nullptr);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, record);
    Pump();
    EXPECT_EQ(fresh->state, kPackageLoaded) << "a package asked for is read";
    EXPECT_STREQ(record->name, "harbour_main");

    // Once nobody asks for it, the failed record goes.
    record->flags |= kRecReleaseWhenUnused;
    handler_->RequestPackageRecord(record, 0, &holder, 1, nullptr);
    Pump();
    EXPECT_EQ(handler_->FindPackageById(HashName("harbour_main")), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Loader, HeldFailedRecordTest,
                         ::testing::Values(HeldFailureCase{"missing", false}, HeldFailureCase{"damaged", true}),
                         test_support::CaseNameFrom(&HeldFailureCase::name));

TEST_F(PackageHandlerTest, TruncatedPackageIsBadData)
{
    Bytes bytes = MenuPackage();
    bytes.resize(200);
    loader_->files["short"] = bytes;
    PackageRecord* record = Request("short");
    Pump();
    EXPECT_EQ(services_.Codes(), std::vector<int>{kPackageEventBadData});
    EXPECT_NE(record->flags & kRecFailed, 0u);
}

TEST_F(PackageHandlerTest, FourthOwnerIsRefusedWithAMessage)
{
    test_support::MessageCapture messages;
    PackageOwner owners[4] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(handler_->RequestPackage("shared", 2, &owners[i], 0, 1, nullptr), nullptr);
    EXPECT_EQ(handler_->RequestPackage("shared", 4, &owners[3], 0, 1, nullptr), nullptr);
    EXPECT_TRUE(messages.Has("PackageRecord::AddRequest:"));
    EXPECT_EQ(handler_->FindPackageById(HashName("shared"))->priority, 2);
}

TEST_F(PackageHandlerTest, PriorityFollowsTheHighestRequest)
{
    loader_->files["level"] = MenuPackage();
    PackageOwner low{};
    PackageOwner high{};
    PackageRecord* record = handler_->RequestPackage("level", 2, &low, 0, 1, nullptr);
    handler_->RequestPackage("level", 4, &high, 0, 1, nullptr);
    EXPECT_EQ(record->priority, 4);
    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);
    handler_->RequestPackage("level", 0, &high, 0, 1, nullptr);
    Pump(1);
    EXPECT_EQ(record->priority, 2);
    EXPECT_EQ(record->state, kPackageLoaded);
    EXPECT_EQ(record->prev, &handler_->lists[2]);
}

TEST_F(PackageHandlerTest, RefusedReadLeavesRecordIdleAndIsTriedAgain)
{
    test_support::MessageCapture messages;
    loader_->files["menu"] = MenuPackage();
    loader_->refuse = true;
    PackageRecord* record = Request("menu");
    Pump(2);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_EQ(handler_->current, nullptr);
    EXPECT_EQ(handler_->IsBusy(), 0);
    EXPECT_TRUE(messages.Has("PackageRecord::Load:"));
    loader_->refuse = false;
    Pump();
    EXPECT_EQ(record->state, kPackageLoaded);
}

TEST_F(PackageHandlerTest, ArrivalWithoutRecordReleasesThePackage)
{
    test_support::MessageCapture messages;
    loader_->files["stray"] = MenuPackage();
    const LoadEvent event = loader_->Read("stray", 0);
    ASSERT_EQ(event.code, kLoadDone);
    handler_->HandleLoadEvent(event);
    EXPECT_EQ(loader_->released, 1);
    EXPECT_TRUE(loader_->live.empty());
    EXPECT_EQ(handler_->completing, nullptr);
    EXPECT_TRUE(messages.Has("CQPackageHandler::HandleLoadEvent:"));
}

TEST_F(PackageHandlerTest, OneReadAtATimeHighestListFirst)
{
    loader_->deferred = true;
    loader_->files["low"] = MenuPackage();
    loader_->files["high"] = MenuPackage();
    PackageRecord* low = Request("low", 1);
    PackageRecord* high = Request("high", 3);
    Pump(3);
    EXPECT_EQ(loader_->asked, std::vector<std::string>{"high"});
    EXPECT_EQ(low->state, kPackageIdle);
    loader_->ServeAll();
    Pump(3);
    EXPECT_EQ(high->state, kPackageLoaded);
    EXPECT_EQ(loader_->asked, (std::vector<std::string>{"high", "low"}));
    loader_->ServeAll();
    Pump(2);
    EXPECT_EQ(low->state, kPackageLoaded);
}

TEST_F(PackageHandlerTest, DroppingWithModeOneReleasesAtOnce)
{
    loader_->files["menu"] = MenuPackage();
    PackageRecord* record = Request("menu");
    Pump();
    ASSERT_EQ(record->state, kPackageLoaded);
    handler_->RequestPackage("menu", 0, nullptr, 1, 0, nullptr);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_EQ(record->package, nullptr);
}

TEST_F(PackageHandlerTest, RecordsRunOutAtMaxPackagesButKnownNamesStillWork)
{
    for (int i = 0; i < kMaxPackagesDefault; ++i)
        ASSERT_NE(Request(("p" + std::to_string(i)).c_str()), nullptr);
    EXPECT_EQ(Request("one-too-many"), nullptr);
    EXPECT_NE(Request("p3", 2), nullptr);
}

TEST_F(PackageHandlerTest, UnknownPackageIsNotDoneButGetsARecord)
{
    EXPECT_EQ(handler_->IsPackageDone("later", 0x30), 0);
    PackageRecord* record = handler_->FindPackageById(HashName("later"));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->prev, &handler_->lists[0]);
}

TEST_F(PackageHandlerTest, LanguageVariantNamesInsertTheCodeAsLastFolder)
{
    char buffer[kPackageFileNameCapacity];
    const std::string code = bkGetLanguageCode(1);
    EXPECT_EQ(std::string(BuildPackageFileName("levels\\dock", buffer, sizeof(buffer), 1, 1)),
              "levels\\" + code + "\\dock");
    EXPECT_EQ(std::string(BuildPackageFileName("dock", buffer, sizeof(buffer), 1, 1)), code + "\\dock");
    EXPECT_STREQ(BuildPackageFileName("dock", buffer, sizeof(buffer), 0, 1), "dock");
    PackageRecord* record = Request("dock");
    record->SetLanguage(0, 5, 0);
    EXPECT_EQ(record->language, 0);  // the flag did not change, so neither did the language
}

// The loader thread finds the mailbox full while the main thread shuts down.
TEST_F(PackageHandlerTest, ShutdownDrainsWhileLoaderWaitsOnAFullMailbox)
{
    loader_->deferred = true;
    loader_->files["menu"] = MenuPackage();
    PackageRecord* record = Request("menu");
    Pump(1);
    ASSERT_EQ(record->state, kPackageLoading);
    loader_->pending = 2;  // the read and a late one the loader still has to report
    std::thread loaderThread([this] {
        loader_->ServeAll();
        LoadEvent late{};
        late.code = kLoadCancelled;
        const EventPayload payload = PayloadFromLoadEvent(late);
        bkGenerateEvent(kPackageLoadedEvent, "late", &payload, 1);
        --loader_->pending;
    });
    ASSERT_TRUE(test_support::WaitUntil([this] { return handler_->mailboxCount == 1; }));
    test_support::RunBounded([this] { handler_->Shutdown(); });
    loaderThread.join();
    EXPECT_EQ(loader_->pending.load(), 0);
    EXPECT_TRUE(loader_->live.empty());
}

} // namespace
} // namespace resource_tests
