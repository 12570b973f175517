// The feature base classes and the per-class pattern: property views and iteration, the bulk
// operations through the typed values, creation through the memory manager, and cloning.

#include "engine/designer/feature_base.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../features/feature_fixture.h"
#include "engine/registry/data_reader.h"
#include "platform/kernel/memory/memory.h"
#include "support/designer_data_writer.h"

namespace {

using namespace feature_test;

std::vector<uint32_t> Visit(CQFunctionActionParms* block, uint32_t typeFilter)
{
    std::vector<uint32_t> keys;
    PropertyIterator iterator{0, typeFilter, PropertyRef::Init()};
    while (block->NextProperty(&iterator) != 0)
        keys.push_back(iterator.current.nameHash);
    return keys;
}

TEST(FeatureBase, NextPropertyVisitsTheParametersInOrderAndFiltersByType)
{
    faTestRecord record;
    faTestPlain plain;
    CQFunctionActionParms base;
    struct Case {
        CQFunctionActionParms* block;
        uint32_t filter;
        std::vector<uint32_t> keys;
    } cases[] = {
        {&record, 0, {TagKey(), AmountKey(), TargetKey()}},
        {&record, kTypeFloat, {AmountKey()}},
        {&record, kTypeNode, {TargetKey()}},
        {&record, kTypeAsset, {}},
        {&plain, 0, {}},
        {&base, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Visit(c.block, c.filter), c.keys) << c.block->GetName() << " " << c.filter;
}

TEST(FeatureBase, PropertiesAreFoundByKeyAtTheirParameters)
{
    faTestRecord record;
    PropertyRef ref = PropertyRef::Init();
    ASSERT_EQ(record.FindProperty(AmountKey(), &ref), 1);
    EXPECT_EQ(ref.address, &record.params.amount);
    EXPECT_EQ(ref.type.typeHash, kTypeFloat);
    EXPECT_EQ(record.FindProperty(AnswerKey(), &ref), 0) << "another class's parameter";
    ffTestAnswer answer;
    ASSERT_EQ(answer.FindProperty(TargetKey(), &ref), 1) << "a key two classes share";
    EXPECT_EQ(ref.address, &answer.params.target);
}

TEST(FeatureBase, ClassesAnswerTheirNameSizeLayoutAndNeeds)
{
    ffTestAnswer answer;
    faTestRecord record;
    faTestPlain plain;
    faTestOwner owner;
    CQActionListEntry bare;
    CQFunctionActionParms base;
    struct Case {
        CQFunctionActionParms* block;
        const char* name;
        uint32_t size;
        uint32_t layout;
        int activate, bind, release;
    } cases[] = {
        {&answer, "ffTestAnswer", sizeof(ffTestAnswer), kAnswerLayout, 1, 0, 0},
        {&record, "faTestRecord", sizeof(faTestRecord), kRecordLayout, 1, 0, 0},
        {&plain, "faTestPlain", sizeof(faTestPlain), 0, 0, 0, 0},
        {&owner, "faTestOwner", sizeof(faTestOwner), kOwnerLayout, 1, 1, 1},
        {&bare, "CQActionListEntry", sizeof(CQActionListEntry), kAnyFeatureLayout, 0, 0, 0},
        {&base, "CQFunctionActionParms", sizeof(CQFunctionActionParms), kAnyFeatureLayout, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.block->GetName(), c.name);
        EXPECT_EQ(c.block->GetSize(), c.size) << c.name;
        EXPECT_EQ(c.block->layoutId, c.layout) << c.name;
        EXPECT_EQ(c.block->NeedsActivate(), c.activate) << c.name;
        EXPECT_EQ(c.block->NeedsBind(), c.bind) << c.name;
        EXPECT_EQ(c.block->NeedsRelease(), c.release) << c.name;
    }
}

TEST(FeatureBase, AFreshEntryIsARingOfOneThatFiresOnce)
{
    faTestRecord record;
    EXPECT_EQ(record.next, &record);
    EXPECT_EQ(record.previous, &record);
    EXPECT_EQ(record.repeatCount, 1);
    EXPECT_EQ(record.waitForIndex, -1);
    EXPECT_EQ(record.flags, 0u);
    EXPECT_EQ(record.params.target.nameHash, 0u);
    EXPECT_EQ(record.params.target.handle, nullptr);
    EXPECT_EQ(record.dataOwner, nullptr);
    EXPECT_EQ(record.context, nullptr);
}

TEST(FeatureBase, DestroyingAnEntryUnlinksItFromItsRing)
{
    faTestRecord a;
    {
        faTestRecord b;
        faTestRecord c;
        a.LinkBefore(&b);
        a.LinkBefore(&c);
        EXPECT_EQ(a.next, &b);
        EXPECT_EQ(b.next, &c);
        EXPECT_EQ(a.previous, &c);
    }
    EXPECT_EQ(a.next, &a);
    EXPECT_EQ(a.previous, &a);
}

TEST(FeatureBase, ActivateCallsOnActivateWhetherOrNotItResolvesAnything)
{
    TheLog() = Log{};
    faTestPlain plain;
    EXPECT_EQ(plain.Activate(nullptr, nullptr), 5) << "OnActivate's answer";
    EXPECT_EQ(TheLog().calls, std::vector<std::string>{"activate plain"});
}

TEST(FeatureBase, ReleaseResourcesCallsOnReleaseFirstAndFreesOwnedValuesWhenNeeded)
{
    TheLog() = Log{};
    {
        faTestRecord record;
        record.params.tag = 9;
        record.ReleaseResources();
        EXPECT_EQ(TheLog().calls, std::vector<std::string>{"release 9"});
    }
    faTestOwner owner;
    owner.params.list = MakeRecordList({4});
    TheLog().calls.clear();
    owner.ReleaseResources();
    EXPECT_EQ(TheLog().calls, std::vector<std::string>{"release 4"});
    EXPECT_EQ(owner.params.list, nullptr);
}

TEST(FeatureBase, CreateFunctionsAllocateAlignedInstancesOfTheirClass)
{
    TheLog() = Log{};
    for (const AllocParams* params : {static_cast<const AllocParams*>(nullptr),
                                      static_cast<const AllocParams*>(&MemoryCategoryTable[kMemCategoryActionList])}) {
        CQFunctionActionParms* instances[] = {ffTestAnswer::Create(params), faTestRecord::Create(params),
                                              faTestPlain::Create(params), faTestOwner::Create(params)};
        for (CQFunctionActionParms* instance : instances) {
            ASSERT_NE(instance, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(instance) % kFeatureAlignment, 0u) << instance->GetName();
        }
        EXPECT_EQ(TheLog().live, 4);
        for (CQFunctionActionParms* instance : instances)
            delete instance;
        EXPECT_EQ(TheLog().live, 0);
    }
}

TEST(FeatureBase, ReadDesignerDataReadsPositionallyAndRecordsTheOwner)
{
    int owner = 0;
    for (bool binary : {true, false}) {
        test_support::DesignerDataWriter data(binary);
        data.Int(-4).Float(2.25f).Hash(0xabc).Int(3).String("after");
        const std::vector<uint8_t> bytes = data.Bytes();
        CQDataReader reader = ReaderOver(bytes);
        reader.owner = &owner;
        faTestRecord record;
        record.ReadDesignerData(&reader);
        EXPECT_EQ(record.params.tag, -4);
        EXPECT_EQ(record.params.amount, 2.25f);
        EXPECT_EQ(record.params.target.nameHash, 0xabcu);
        EXPECT_EQ(record.params.target.scope, 3);
        EXPECT_EQ(record.dataOwner, &owner);
        char next[8];
        reader.ReadString(next, sizeof next);
        EXPECT_STREQ(next, "after");
    }
}

TEST(FeatureBase, CloneIntoCopiesTheParametersTheTargetHasByKey)
{
    int owner = 0;
    faTestRecord source;
    source.ResetParams();
    source.dataOwner = &owner;
    source.params.tag = 40;
    source.params.target = NodeValue{0x77, 2, nullptr};
    ffTestAnswer target;
    target.ResetParams();
    source.CloneInto(&target, nullptr, nullptr, nullptr);
    EXPECT_EQ(target.params.target.nameHash, 0x77u);
    EXPECT_EQ(target.params.target.scope, 2);
    EXPECT_EQ(target.params.answer, 1) << "no parameter of the source has its key";
    EXPECT_EQ(target.dataOwner, &owner);
    EXPECT_EQ(target.layoutId, kRecordLayout) << "the layout id goes with the values";

    faTestOwner from;
    from.ResetParams();
    from.params.list = MakeRecordList({1, 2});
    faTestOwner to;
    to.ResetParams();
    from.CloneInto(&to, nullptr, nullptr, nullptr);
    ASSERT_NE(to.params.list, nullptr);
    EXPECT_NE(to.params.list, from.params.list) << "a nested list is copied deeply";
    EXPECT_EQ(static_cast<faTestRecord*>(to.params.list->next)->params.tag, 2);
    from.ReleaseResources();
    to.ReleaseResources();
}

} // namespace
