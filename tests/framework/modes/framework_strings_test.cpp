// The framework's string tables on a real Global mode: "Framework_Strings" looked up once in
// the Global world's package and held with one reference until released, other tables found in
// the framework package first and then in every package, and the strings system letting go of
// the table when it goes.

#include "framework/modes/framework_strings.h"

#include <gtest/gtest.h>

#include "engine/resources/small_resources.h"
#include "framework/modes/framework_modes.h"
#include "framework/modes/mode_systems.h"
#include "framework/registration/framework_registration.h"
#include "framework_world_session.h"
#include "platform/kernel/base/name_hash.h"

namespace {

using korvex::framework::mode::Global;
using resource_tests::BuildStringTable;

class FrameworkStrings : public resource_tests::FrameworkWorldsTest {
protected:
    void SetUp() override
    {
        FrameworkWorldsTest::SetUp();
        RegisterModeRows(FrameworkModeRows(), "FrameworkStrings");
        ReleaseFrameworkStrings();
    }
    void TearDown() override
    {
        for (CQResource* table : tables_)
            table->Release();
        FrameworkWorldsTest::TearDown();
        ReleaseFrameworkStrings();
    }

    // The Global mode on the stack and ready, its world package holding the given tables.
    Global* PushGlobal(const std::vector<std::string>& tables)
    {
        test_support::FrameworkWorldRecord world = test_support::GlobalWorld();
        world.referencePackageResources = [tables](test_support::PackageWriter& package) {
            for (const std::string& name : tables)
                package.Add(name, "STAB", BuildStringTable({{1, u"Text", "text"}}));
        };
        AddWorlds({world});
        auto* global = new Global();
        Push(global);
        EXPECT_TRUE(RunUntil([&] { return global->IsReady(); }));
        return global;
    }

    // A shared string-table handle in the package, as designer data naming the table makes one.
    CQResource* Table(const char* name, const PackageRecord* package)
    {
        auto* handle = new StringTableResource(0, HashName(name));
        CQResource* registered = CQResource::Register(handle, int32_t(package->id), 0, 1, 1, 0);
        if (registered != nullptr)
            tables_.push_back(registered);
        return registered;
    }

    PackageRecord* OtherPackage(const char* table)
    {
        test_support::PackageWriter writer;
        writer.Add(table, "STAB", BuildStringTable({{2, u"Other", "other"}}));
        loader_->files["other"] = writer.Build();
        PackageRecord* record = Request("other");
        Pump();
        return record;
    }

    // Every Global system but the strings system is a plain one here.
    resource_tests::ScopedPlainSystems systems_{{kSystemStrings}};
    std::vector<CQResource*> tables_;
};

TEST_F(FrameworkStrings, TwoLookupsFindTheTableOnceAndAddOneReference)
{
    Global* global = PushGlobal({"Framework_Strings"});
    ASSERT_NE(global->referencePackage, nullptr);
    CQResource* table = Table("Framework_Strings", global->referencePackage);
    ASSERT_NE(table, nullptr);
    const uint16_t before = table->refCount;

    EXPECT_EQ(GetFrameworkStrings(), table);
    EXPECT_EQ(GetFrameworkStrings(), table);
    EXPECT_EQ(table->refCount, before + 1);
    const FrameworkStringsCache& cache = GetFrameworkStringsCache();
    EXPECT_EQ(cache.loaded, 1u);
    EXPECT_EQ(cache.package, global->referencePackage->id);
    EXPECT_EQ(cache.nameHash, HashName("Framework_Strings"));
    EXPECT_EQ(GetFrameworkStringsHash(), HashName("Framework_Strings"));
    EXPECT_EQ(table->refCount, before + 1);
}

TEST_F(FrameworkStrings, AfterReleaseTheHashLooksTheTableUpAgain)
{
    Global* global = PushGlobal({"Framework_Strings"});
    CQResource* table = Table("Framework_Strings", global->referencePackage);
    ASSERT_NE(table, nullptr);
    const uint16_t before = table->refCount;
    ASSERT_EQ(GetFrameworkStrings(), table);

    ReleaseFrameworkStrings();
    EXPECT_EQ(table->refCount, before);
    const FrameworkStringsCache& cache = GetFrameworkStringsCache();
    EXPECT_EQ(cache.loaded, 0u);
    EXPECT_EQ(cache.table, nullptr);
    EXPECT_EQ(cache.nameHash, 0u);

    EXPECT_EQ(GetFrameworkStringsHash(), HashName("Framework_Strings"));
    EXPECT_EQ(cache.loaded, 1u);
    EXPECT_EQ(cache.table, table);
    EXPECT_EQ(table->refCount, before + 1);
}

// Tables found by name: the Global package's own first, another package's through the second
// search, and none for a table nowhere.
TEST_F(FrameworkStrings, FindStringTableSearchesTheFrameworkPackageThenEveryPackage)
{
    Global* global = PushGlobal({"Framework_Strings", "Menus"});
    CQResource* menus = Table("Menus", global->referencePackage);
    PackageRecord* other = OtherPackage("Scores");
    ASSERT_NE(other, nullptr);
    CQResource* scores = Table("Scores", other);
    ASSERT_NE(menus, nullptr);
    ASSERT_NE(scores, nullptr);

    EXPECT_EQ(FindStringTable(HashName("Menus")), menus);
    EXPECT_EQ(FindStringTable(HashName("Scores")), scores);
    EXPECT_EQ(FindStringTable(HashName("Nowhere")), nullptr);
    EXPECT_EQ(GetFrameworkStringsCache().loaded, 1u) << "the first lookup loads the cache";
}

// A missing framework table: loaded all the same with no table, and other tables still found.
TEST_F(FrameworkStrings, AMissingFrameworkTableAnswersNoneAndIsNotLookedUpAgain)
{
    Global* global = PushGlobal({"Menus"});
    CQResource* menus = Table("Menus", global->referencePackage);
    ASSERT_NE(menus, nullptr);

    EXPECT_EQ(GetFrameworkStrings(), nullptr);
    EXPECT_EQ(GetFrameworkStringsCache().loaded, 1u);
    // A table registered later is not seen until the cache is released.
    CQResource* late = Table("Framework_Strings", global->referencePackage);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(GetFrameworkStrings(), nullptr);
    EXPECT_EQ(FindStringTable(HashName("Menus")), menus);
    ReleaseFrameworkStrings();
    EXPECT_EQ(GetFrameworkStrings(), late);
}

// Without a Global mode nothing is cached, so the first call once it is there still looks.
TEST_F(FrameworkStrings, WithoutAGlobalModeNothingIsCached)
{
    PackageRecord* other = OtherPackage("Scores");
    ASSERT_NE(other, nullptr);
    CQResource* scores = Table("Scores", other);
    ASSERT_NE(scores, nullptr);
    ASSERT_EQ(Global::Live(), nullptr);

    EXPECT_EQ(GetFrameworkStrings(), nullptr);
    EXPECT_EQ(GetFrameworkStringsCache().loaded, 0u);
    EXPECT_EQ(FindStringTable(HashName("Scores")), scores);
    EXPECT_EQ(FindStringTable(HashName("Nowhere")), nullptr);
}

// The strings system is the Global mode's: when the mode goes, the table's reference goes.
TEST_F(FrameworkStrings, TheStringsSystemReleasesTheTableWhenItGoes)
{
    Global* global = PushGlobal({"Framework_Strings"});
    FrameworkSystem* strings = GetFrameworkSystem(kSystemStrings);
    ASSERT_NE(strings, nullptr);
    EXPECT_NE(dynamic_cast<FrameworkStringsSystem*>(strings), nullptr);
    CQResource* table = Table("Framework_Strings", global->referencePackage);
    ASSERT_NE(table, nullptr);
    const uint16_t before = table->refCount;
    ASSERT_EQ(GetFrameworkStrings(), table);
    ASSERT_EQ(table->refCount, before + 1);

    DeleteHeldSystem(kSystemStrings);
    EXPECT_EQ(table->refCount, before);
    EXPECT_EQ(GetFrameworkStringsCache().loaded, 0u);
}

} // namespace
