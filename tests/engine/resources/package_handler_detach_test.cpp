// A package whose header asks to be detached, read by the real background loader and
// completed by the package handler: once loaded it is detached on the next completion step,
// its handles stay bound to resources that keep their own data, and a package without the
// flag is left as it was.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "engine/animation/actor_instance.h"
#include "engine/resources/package_handler.h"
#include "engine/resources/resource_manager.h"
#include "engine/resources/small_resources.h"
#include "engine/startup/resource_types.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/files/files.h"
#include "platform/kernel/files/package_file.h"
#include "platform/kernel/log/events.h"
#include "resource_fixture.h"
#include "support/actor_library_recorder.h"
#include "support/engine_services.h"
#include "support/loader_session.h"
#include "support/model_writer.h"
#include "support/package_writer.h"
#include "support/temp_folder.h"
#include "support/wait_until.h"

namespace {

using test_support::Bytes;

const std::u16string kHello = u"Hello";

class PackageHandlerDetach : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(session_.Started());
        ASSERT_EQ(bkInitEvents(), 1);
        InstallResourceTypeHandlers();
        test_support::InstallModelHandlers();
        bkSetLanguage(1);
        bkClearSearchPaths();
        ASSERT_EQ(bkAddSearchPath(folder_.Path().c_str()), 1);
        ASSERT_EQ(resource_tests::StartPackageHandling(&manager_, &handler_), 1);
    }
    void TearDown() override
    {
        resource_tests::StopPackageHandling(&manager_, &handler_);
        bkClearSearchPaths();
        test_support::RemoveModelHandlers();
        RemoveResourceTypeHandlers();
        bkShutdownEvents();
    }

    // A package holding the model "crate" and the string table "strings".
    void WritePackage(const char* name, uint32_t flags)
    {
        test_support::PackageWriterOptions options;
        options.flags = flags;
        test_support::PackageWriter writer(options);
        test_support::ModelDescription crate;
        crate.name = "crate";
        crate.radius = 3.0f;
        writer.Add("crate", "ACTR", test_support::BuildModelRecord(crate));
        const std::string table = std::string("strings_") + bkGetLanguageCode(bkGetLanguage());
        writer.Add(table, "STAB", resource_tests::BuildStringTable({{7, kHello, "greeting"}}));
        writer.Add("bulk", "SAMP", Bytes(64 << 10, 0x5A));
        ASSERT_TRUE(writer.Write(folder_.File(std::string(name) + ".pc")));
    }
    // Updates the handler until the record is loaded and no completion is waiting.
    bool LoadAndComplete(PackageRecord* record)
    {
        return test_support::WaitUntil([&] {
            handler_->Update();
            return record->state == kPackageLoaded && handler_->completing == nullptr;
        });
    }

    test_support::PackageTestHeap packageHeap_;
    test_support::LoaderSession session_;
    test_support::TempFolder folder_;
    test_support::ScopedSettingsStore store_;
    test_support::RecordingActorLibrary actors_;
    ResourceManager* manager_ = nullptr;
    CQPackageHandler* handler_ = nullptr;
};

TEST_F(PackageHandlerDetach, ALoadedPackageWithTheFlagIsDetachedAndItsHandlesStayBound)
{
    WritePackage("stage", kPackageDetachable);
    auto* instance = new CQActorInstance(0, "crate", 0, 0, 0);
    ASSERT_EQ(CQResource::Register(instance, kAnyPackage, 0, 4, 0, 0), instance);
    auto* table = new StringTableResource(0, HashName("strings"));
    PackageRecord* record = handler_->RequestPackage("stage", 4, nullptr, 0, 1, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(CQResource::Register(table, int32_t(record->id), 0, 1, 0, 0), table);

    ASSERT_TRUE(LoadAndComplete(record));
    ASSERT_NE(record->package, nullptr);
    // The header copy stands in for the package.
    EXPECT_EQ(record->package->memorySize, size_t(kPackageHeaderSize));
    EXPECT_EQ(record->package->header.recordCount, 0u);
    EXPECT_EQ(record->package->records, nullptr);
    EXPECT_NE(bkFindFilenameTable(record->package->id), nullptr);
    // The handles bound while the package was complete still read their data.
    ASSERT_TRUE(instance->IsBound());
    ModelInfo info{};
    ASSERT_TRUE(actors_.DescribeModel(instance->GetData(), &info));
    EXPECT_EQ(info.radius, 3.0f);
    ASSERT_TRUE(table->IsBound());
    EXPECT_EQ(std::u16string(table->FindString(7, 0)), kHello);

    // A second completion step finds nothing left to detach.
    Package* const copy = record->package;
    EXPECT_EQ(handler_->CompletePackage(record), 1);
    EXPECT_EQ(record->package, copy);
    EXPECT_EQ(handler_->completing, nullptr);

    // Unloading: the detached resources keep the use the package held, so the handles
    // whose data lives in them stay bound.
    ASSERT_NE(handler_->RequestPackage("stage", 0, nullptr, 1, 0, nullptr), nullptr);
    EXPECT_EQ(record->state, kPackageIdle);
    EXPECT_TRUE(instance->IsBound());
    EXPECT_TRUE(table->IsBound());
    instance->Release();
    table->Release();
}

TEST_F(PackageHandlerDetach, APackageWithoutTheFlagIsNotTouched)
{
    WritePackage("plain", 0);
    PackageRecord* record = handler_->RequestPackage("plain", 4, nullptr, 0, 1, nullptr);
    ASSERT_NE(record, nullptr);
    ASSERT_TRUE(LoadAndComplete(record));
    ASSERT_NE(record->package, nullptr);
    EXPECT_EQ(record->package->header.recordCount, 3u);
    EXPECT_NE(record->package->records, nullptr);
    EXPECT_GT(record->package->memorySize, size_t(kPackageHeaderSize));
    EXPECT_EQ(record->flags & kRecCompletionDeferred, 0u);
    Package* const package = record->package;
    EXPECT_EQ(handler_->CompletePackage(record), 1);
    EXPECT_EQ(record->package, package);
}

} // namespace
