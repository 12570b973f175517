#include "feature_fixture.h"

#include <cstddef>
#include <iterator>

#include "engine/registry/data_reader.h"
#include "platform/kernel/base/name_hash.h"

namespace feature_test {

namespace {

enum TestClass : uint32_t { kClassAnswer, kClassRecord, kClassPlain, kClassOwner };

const FeatureParam kAnswerParams[] = {
    {HashName("answer"), uint16_t(offsetof(AnswerParams, answer)), kPropInt32},
    {HashName("target"), uint16_t(offsetof(AnswerParams, target)), kPropNode},
};
const FeatureParam kRecordParams[] = {
    {HashName("tag"), uint16_t(offsetof(RecordParams, tag)), kPropInt32},
    {HashName("amount"), uint16_t(offsetof(RecordParams, amount)), kPropFloat},
    {HashName("target"), uint16_t(offsetof(RecordParams, target)), kPropNode},
};
const FeatureParam kOwnerParams[] = {
    {HashName("tag"), uint16_t(offsetof(OwnerParams, tag)), kPropInt32},
    {HashName("list"), uint16_t(offsetof(OwnerParams, list)), kPropActionList},
    {HashName("tree"), uint16_t(offsetof(OwnerParams, tree)), kPropExpression},
};

const FeaturePropertyTable& Table()
{
    static const FeaturePropertyTable table{ParamsOf(kAnswerParams), ParamsOf(kRecordParams), kNoFeatureParams,
                                            ParamsOf(kOwnerParams)};
    return table;
}

int ExecuteAnswer(CQFunctionActionParms* instance)
{
    auto* self = static_cast<ffTestAnswer*>(instance);
    TheLog().calls.push_back("answer " + std::to_string(self->params.answer));
    TheLog().contexts.push_back(self->context);
    return self->params.answer;
}

int ExecuteRecord(CQFunctionActionParms* instance)
{
    auto* self = static_cast<faTestRecord*>(instance);
    TheLog().calls.push_back("fire " + std::to_string(self->params.tag));
    TheLog().contexts.push_back(self->context);
    return 0;
}

int ExecutePlain(CQFunctionActionParms* instance)
{
    TheLog().calls.push_back("plain");
    TheLog().contexts.push_back(instance->context);
    return 0;
}

int ExecuteOwner(CQFunctionActionParms* instance)
{
    TheLog().calls.push_back("owner " + std::to_string(static_cast<faTestOwner*>(instance)->params.tag));
    return 0;
}

CQFunctionActionParms* CreateNothing(const AllocParams*)
{
    return nullptr;
}

constexpr FeatureTableEntry kFunctions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteAnswer, kAnswerHash, ffTestAnswer::Create, "ffTestAnswer"},
    {ExecuteAnswer, kNoMemoryHash, CreateNothing, "ffTestNoMemory"},
    {ExecuteAnswer, kHighHash, ffTestAnswer::Create, "ffTestHigh"},
};
constexpr FeatureTableEntry kActions[] = {
    {nullptr, 0, nullptr, ""},
    {ExecuteRecord, kRecordHash, faTestRecord::Create, "faTestRecord"},
    {ExecutePlain, kPlainHash, faTestPlain::Create, "faTestPlain"},
    {ExecuteOwner, kOwnerHash, faTestOwner::Create, "faTestOwner"},
};
static_assert(FeatureTableSorted(kFunctions));
static_assert(FeatureTableSorted(kActions));

} // namespace

Log& TheLog()
{
    static Log log;
    return log;
}

const PropertyView& ffTestAnswer::View()
{
    return Table().View(kClassAnswer);
}

void ffTestAnswer::SetDefaults(AnswerParams* p)
{
    *p = AnswerParams{1, NodeValue{0, 0, nullptr}};
}

ffTestAnswer::ffTestAnswer()
{
    ++TheLog().live;
}

ffTestAnswer::~ffTestAnswer()
{
    --TheLog().live;
}

void ffTestAnswer::OnRelease()
{
    TheLog().calls.push_back("release answer " + std::to_string(params.answer));
}

const PropertyView& faTestRecord::View()
{
    return Table().View(kClassRecord);
}

void faTestRecord::SetDefaults(RecordParams* p)
{
    *p = RecordParams{7, 0.5f, NodeValue{0, 0, nullptr}};
}

faTestRecord::faTestRecord()
{
    ++TheLog().live;
}

faTestRecord::~faTestRecord()
{
    --TheLog().live;
}

int faTestRecord::OnActivate(CQMode_World*, CQWorldNode*)
{
    TheLog().calls.push_back("activate " + std::to_string(params.tag));
    return 0;
}

void faTestRecord::OnRelease()
{
    TheLog().calls.push_back("release " + std::to_string(params.tag));
}

const PropertyView& faTestPlain::View()
{
    return Table().View(kClassPlain);
}

faTestPlain::faTestPlain()
{
    ++TheLog().live;
}

faTestPlain::~faTestPlain()
{
    --TheLog().live;
}

int faTestPlain::OnActivate(CQMode_World*, CQWorldNode*)
{
    TheLog().calls.push_back("activate plain");
    return 5;
}

const PropertyView& faTestOwner::View()
{
    return Table().View(kClassOwner);
}

void faTestOwner::SetDefaults(OwnerParams* p)
{
    *p = OwnerParams{3, nullptr, ConditionTreeValue{}};
}

faTestOwner::faTestOwner()
{
    ++TheLog().live;
}

faTestOwner::~faTestOwner()
{
    --TheLog().live;
}

uint32_t TagKey()
{
    return HashName("tag");
}

uint32_t AmountKey()
{
    return HashName("amount");
}

uint32_t TargetKey()
{
    return HashName("target");
}

uint32_t AnswerKey()
{
    return HashName("answer");
}

const FeatureTableEntry* TestFunctions()
{
    return kFunctions;
}

uint32_t TestFunctionCount()
{
    return uint32_t(std::size(kFunctions));
}

const FeatureTableEntry* TestActions()
{
    return kActions;
}

uint32_t TestActionCount()
{
    return uint32_t(std::size(kActions));
}

ScopedTestFeatures::ScopedTestFeatures()
{
    TheLog() = Log{};
    CreateFeatureRegistries();
    RegisterFeatureFunctions(kTestModule, TestFunctionCount(), TestFunctions());
    RegisterFeatureActions(kTestModule, TestActionCount(), TestActions());
}

ScopedTestFeatures::~ScopedTestFeatures()
{
    DeleteFeatureRegistries();
}

void WriteEntry(test_support::DesignerDataWriter& data, const StoredEntry& entry, bool oldFormat)
{
    data.Hash(entry.nameHash).Hash(entry.moduleKey);
    if (oldFormat)
        data.Hash(0);
    data.Int(entry.waitFor).Int(entry.delayUnit).Int(entry.delay).Int(entry.intervalUnit).Int(entry.interval);
    data.Int(entry.repeatCount).Int(entry.forever);
    if (entry.nameHash == kRecordHash) {
        data.Int(5).Hash(entry.layoutId).Int(entry.tag).Float(entry.amount).Hash(entry.targetHash).Int(entry.targetScope);
    } else {
        data.Int(1).Hash(entry.layoutId);
    }
}

void WriteList(test_support::DesignerDataWriter& data, const std::vector<StoredEntry>& entries, int32_t listFlags,
               bool oldFormat)
{
    data.Int(int32_t(entries.size()));
    if (entries.empty())
        return;
    data.Int(listFlags);
    for (const StoredEntry& entry : entries)
        WriteEntry(data, entry, oldFormat);
}

CQDataReader ReaderOver(const std::vector<uint8_t>& bytes, bool oldFormat)
{
    CQDataReader reader;
    reader.StartStream(bytes.data(), bytes.size());
    if (!oldFormat)
        reader.flags |= CQDataReader::kFlagHashedNames;
    return reader;
}

CQActionListEntry* MakeRecordList(const std::vector<int32_t>& tags)
{
    CQActionListEntry* head = nullptr;
    for (int32_t tag : tags) {
        auto* entry = static_cast<faTestRecord*>(faTestRecord::Create(nullptr));
        entry->feature = &kActions[1];
        entry->ResetParams();
        entry->params.tag = tag;
        if (head == nullptr)
            head = entry;
        else
            head->LinkBefore(entry);
    }
    ResetActionList(head);
    return head;
}

} // namespace feature_test
