// The package handler with the kernel's own loader: packages on disk, read by the
// background loader thread, completed and released by the handler. Packages whose fix-up
// leaves work behind (streamed sections still to read, or a package that posts its load
// event itself) are reported twice; the record keeps its package through both reports
// until it releases it once.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/core/mode_stack.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "platform/kernel/files/background_loader.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/files/shared_copies.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/base/name_hash.h"
#include "resource_fixture.h"
#include "support/case_names.h"
#include "support/loader_session.h"
#include "support/message_capture.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"
#include "support/test_resources.h"
#include "support/wait_until.h"

namespace resource_tests {
namespace {

using test_support::PackageWriter;
using test_support::PackageWriterOptions;

constexpr uint32_t kSectionWindow = 4096;

struct ReportedTwiceCase {
    const char* what;
    uint32_t infoA;
    int sections;
};

void PrintTo(const ReportedTwiceCase& c, std::ostream* out)
{
    *out << c.what << " (information word A " << c.infoA << ", " << c.sections << " sections)";
}

PackageWriter BuildWriter(const ReportedTwiceCase& c)
{
    PackageWriterOptions options;
    options.infoA = c.infoA;
    options.windowSize = c.sections > 0 ? kSectionWindow : 0;
    PackageWriter writer(options);
    writer.Add("props", "USER", Bytes(16, 3));
    writer.Add("curve", "CURV", Bytes(8, 4));
    for (int i = 0; i < c.sections; ++i) {
        const Bytes data(1000 + 100 * i, uint8_t(i + 1));
        writer.Add("mesh" + std::to_string(i), "CMES", test_support::SectionRecord(writer.AddSection(data, true)));
    }
    return writer;
}

class HandlerWithKernelLoader : public ::testing::TestWithParam<ReportedTwiceCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session_.Started());
        ASSERT_EQ(bkInitEvents(), 1);
        test_support::InstallTestHandlers();
        ASSERT_EQ(bkAddSearchPath(folder_.Path().c_str()), 1);
        modeStack_ = new CQModeStack();
        g_modeStack = modeStack_;
        eventMode_ = new PackageEventMode(&events_);
        ASSERT_EQ(modeStack_->Insert(nullptr, eventMode_, kModePushAbove, 0), 0);
        ASSERT_EQ(resource_tests::StartPackageHandling(&manager_, &handler_), 1);
    }
    void TearDown() override
    {
        resource_tests::StopPackageHandling(&manager_, &handler_);
        delete modeStack_;
        g_modeStack = nullptr;
        eventMode_->Release();
        bkClearSearchPaths();
        bkReleaseAllResources();
        test_support::RemoveTestHandlers();
        bkShutdownEvents();
    }
    // Updates the handler until `done` holds; false after the wait limit.
    bool PumpUntil(const std::function<bool()>& done)
    {
        return test_support::WaitUntil([&] {
            handler_->Update();
            return done();
        });
    }
    std::vector<int> Codes() const
    {
        std::vector<int> codes;
        for (const RecordingServices::Event& event : events_)
            codes.push_back(event.code);
        return codes;
    }

    test_support::LoaderSession session_;  // checks at its end that the package code left no block
    test_support::TempFolder folder_;
    std::vector<RecordingServices::Event> events_;
    CQModeStack* modeStack_ = nullptr;
    PackageEventMode* eventMode_ = nullptr;
    ResourceManager* manager_ = nullptr;
    CQPackageHandler* handler_ = nullptr;
};

TEST_P(HandlerWithKernelLoader, PackageReportedTwiceStaysWithItsRecordUntilReleasedOnce)
{
    const ReportedTwiceCase& c = GetParam();
    ASSERT_TRUE(BuildWriter(c).Write(folder_.File("twice.pc")));
    test_support::MessageCapture messages;
    PackageRecord* record = handler_->RequestPackage("twice", kHighestPriority, nullptr, 0, 1, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return record->state == kPackageLoaded; })) << "state " << record->state;
    // Until the loader holds no read of it, and a few frames more: a late report must change
    // nothing.
    ASSERT_TRUE(PumpUntil([] { return bkCountReadRequests() == 0; }));
    for (int i = 0; i < 4; ++i)
        handler_->Update();
    ASSERT_EQ(record->state, kPackageLoaded);
    ASSERT_NE(record->package, nullptr);
    EXPECT_STREQ(record->package->name, "twice") << "the record's package is still the package";
    EXPECT_EQ(record->package->flags & kPackageFixedUp, kPackageFixedUp);
    EXPECT_EQ(Codes(), (std::vector<int>{kPackageEventArrived, kPackageEventLoaded}));
    EXPECT_FALSE(messages.Has("CQPackageHandler::HandleLoadEvent:"));

    ASSERT_NE(handler_->RequestPackage("twice", 0, nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_EQ(record->package, nullptr);
    for (int i = 0; i < 4; ++i)
        handler_->Update();
    EXPECT_FALSE(messages.Has("bkFree:")) << "a block was freed twice";
}

INSTANTIATE_TEST_SUITE_P(Engine, HandlerWithKernelLoader,
                         ::testing::Values(ReportedTwiceCase{"posts its own event", 1, 0},
                                           ReportedTwiceCase{"streamed sections", 0, 3},
                                           ReportedTwiceCase{"plain", 0, 0}),
                         test_support::CaseNameFrom(&ReportedTwiceCase::what));

} // namespace
} // namespace resource_tests
