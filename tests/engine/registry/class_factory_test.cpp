#include "engine/registry/class_factory.h"

#include "framework/base/alloc_table.h"
#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Objects made by the create functions below remember which class made them and how.
struct Made {
    const char* madeBy;
    std::string category;
};

template <const char* Name>
void* CreateMade(void*, void*, const AllocParams* params, const ClassFactoryEntry*)
{
    AllocParams chosen{};
    GetClassFactoryAllocParams(nullptr, nullptr, params, &chosen);
    return new (std::nothrow) Made{Name, chosen.category ? chosen.category : ""};
}

void* CreateNothing(void*, void*, const AllocParams*, const ClassFactoryEntry*)
{
    return nullptr;  // an allocation that failed
}

constexpr char kEngineCamera[] = "engine camera";
constexpr char kGameCamera[] = "game camera";
constexpr char kOther[] = "other";

void Register(const char* name, uint32_t flags, ClassCreateFn create)
{
    RegisterRefCountedType(name, 16, 0, flags, sizeof(Made), create, nullptr);
}

constexpr uint32_t kTableCapacity = 8;

class ClassFactoryTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        AllocRefCountedFactoryTable(kTableCapacity);
        Register("CFCameraContext", 0x5, CreateMade<kEngineCamera>);
        Register("CFDisplayContext", 0x2, CreateMade<kOther>);
        Register("korvex::framework::controller::CController", 0x0, CreateNothing);
        // An override registered later under the same name.
        Register("CFCameraContext", 0x9, CreateMade<kGameCamera>);
        // The same answers are due before and after the table is sorted.
        if (GetParam())
            SortRefCountedTypes();
    }
    void TearDown() override { FreeRefCountedFactoryTable(); }
};

TEST_P(ClassFactoryTest, HashRegisteredTwiceCreatesTheLastClass)
{
    uint32_t flags = 0xFFFFFFFFu;
    auto* made = static_cast<Made*>(CreateRefCountedObject(HashName("CFCameraContext"), nullptr, nullptr, &flags, nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->madeBy, kGameCamera);
    EXPECT_EQ(made->category, "Class Factory");
    EXPECT_EQ(flags, 0x9u);
    delete made;
}

TEST_P(ClassFactoryTest, EveryRegisteredHashIsFound)
{
    for (const char* name : {"CFCameraContext", "CFDisplayContext", "korvex::framework::controller::CController"}) {
        const ClassFactoryEntry* entry = FindRefCountedType(HashName(name));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_STREQ(entry->className, name);
    }
}

TEST_P(ClassFactoryTest, UnknownHashGivesNullAndZeroFlags)
{
    uint32_t flags = 0xFFFFFFFFu;
    EXPECT_EQ(CreateRefCountedObject(HashName("CNoSuchClass"), nullptr, nullptr, &flags, nullptr), nullptr);
    EXPECT_EQ(flags, 0u);
}

TEST_P(ClassFactoryTest, NullFlagsOutIsNeverWritten)
{
    auto* made = static_cast<Made*>(CreateRefCountedObject(HashName("CFDisplayContext"), nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(made, nullptr);
    delete made;
    EXPECT_EQ(CreateRefCountedObject(HashName("CNoSuchClass"), nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_P(ClassFactoryTest, FailedAllocationGivesNullButReportsFlags)
{
    uint32_t flags = 0xFFFFFFFFu;
    EXPECT_EQ(CreateRefCountedObject(HashName("korvex::framework::controller::CController"), nullptr, nullptr, &flags,
                                     nullptr),
              nullptr);
    EXPECT_EQ(flags, 0u);
}

TEST_P(ClassFactoryTest, GivenParametersReachTheCreateFunction)
{
    const AllocParams mine = {nullptr, "Controller", 0, 1, 3, nullptr};
    auto* made = static_cast<Made*>(CreateRefCountedObject(HashName("CFDisplayContext"), nullptr, nullptr, nullptr, &mine));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->category, "Controller");
    delete made;
}

INSTANTIATE_TEST_SUITE_P(UnsortedAndSorted, ClassFactoryTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Sorted" : "Unsorted");
                         });

TEST(ClassFactory, GetFactoryEntryFlagsOfNullRecordIsZero)
{
    uint32_t flags = 5;
    GetFactoryEntryFlags(nullptr, &flags);
    EXPECT_EQ(flags, 0u);
    GetFactoryEntryFlags(nullptr, nullptr);
}

} // namespace
