#pragma once
// Feature classes of a test module, built on the engine's feature pattern, with a log of
// what they were asked to do; the registries holding their tables for a scope; and writers of
// stored action-list entries and condition-tree leaves.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/designer/action_list.h"
#include "engine/designer/condition_tree.h"
#include "engine/designer/feature_base.h"
#include "engine/registry/value_layout.h"
#include "support/designer_data_writer.h"

namespace feature_test {

// The test module and its features' name hashes (records sorted by them, unsigned).
constexpr uint32_t kTestModule = 0x7E570002;
constexpr uint32_t kAnswerHash = 0x00001000;    // ffTestAnswer
constexpr uint32_t kNoMemoryHash = 0x00002000;  // a function whose create always fails
constexpr uint32_t kHighHash = 0x90000000;      // ffTestHigh, above the signed range
constexpr uint32_t kRecordHash = 0x00003000;    // faTestRecord
constexpr uint32_t kPlainHash = 0x00004000;     // faTestPlain
constexpr uint32_t kOwnerHash = 0x00005000;     // faTestOwner

constexpr uint32_t kAnswerLayout = 0xA0;
constexpr uint32_t kRecordLayout = 0xA1;
constexpr uint32_t kOwnerLayout = 0xA2;

// What the test features did, in order: "fire 7", "answer 1", "activate 7", "release 7", ...
struct Log {
    std::vector<std::string> calls;
    std::vector<const CQActionContext*> contexts;  // of each firing and test
    int live = 0;                                  // instances alive
};
Log& TheLog();

// A test answering its parameter (any value, so that answers above 1 can be given).
struct AnswerParams {
    int32_t answer;
    NodeValue target;
};
class ffTestAnswer : public FeatureClass<ffTestAnswer, CQFunctionActionParms, AnswerParams> {
public:
    static constexpr char kName[] = "ffTestAnswer";
    static constexpr uint32_t kLayoutId = kAnswerLayout;
    static const PropertyView& View();
    static void SetDefaults(AnswerParams* p);
    ffTestAnswer();
    ~ffTestAnswer() override;
    void OnRelease() override;
};

// An action logging its tag when it fires.
struct RecordParams {
    int32_t tag;
    float amount;
    NodeValue target;
};
class faTestRecord : public FeatureClass<faTestRecord, CQActionListEntry, RecordParams> {
public:
    static constexpr char kName[] = "faTestRecord";
    static constexpr uint32_t kLayoutId = kRecordLayout;
    static const PropertyView& View();
    static void SetDefaults(RecordParams* p);
    faTestRecord();
    ~faTestRecord() override;
    int OnActivate(CQMode_World* world, CQWorldNode* node) override;
    void OnRelease() override;
};

// An action without parameters.
struct NoParams {};
class faTestPlain : public FeatureClass<faTestPlain, CQActionListEntry, NoParams> {
public:
    static constexpr char kName[] = "faTestPlain";
    static constexpr uint32_t kLayoutId = 0;
    static const PropertyView& View();
    static void SetDefaults(NoParams*) {}
    faTestPlain();
    ~faTestPlain() override;
    int OnActivate(CQMode_World* world, CQWorldNode* node) override;
};

// An action owning a nested list and a condition tree.
struct OwnerParams {
    int32_t tag;
    CQActionListEntry* list;
    ConditionTreeValue tree;
};
class faTestOwner : public FeatureClass<faTestOwner, CQActionListEntry, OwnerParams> {
public:
    static constexpr char kName[] = "faTestOwner";
    static constexpr uint32_t kLayoutId = kOwnerLayout;
    static const PropertyView& View();
    static void SetDefaults(OwnerParams* p);
    faTestOwner();
    ~faTestOwner() override;
};

// Parameter name hashes.
uint32_t TagKey();
uint32_t AmountKey();
uint32_t TargetKey();
uint32_t AnswerKey();

const FeatureTableEntry* TestFunctions();
uint32_t TestFunctionCount();
const FeatureTableEntry* TestActions();
uint32_t TestActionCount();

// The feature registries with the test module's tables for a scope (the registries go with
// it); the log is cleared.
class ScopedTestFeatures {
public:
    ScopedTestFeatures();
    ~ScopedTestFeatures();
    ScopedTestFeatures(const ScopedTestFeatures&) = delete;
    ScopedTestFeatures& operator=(const ScopedTestFeatures&) = delete;
};

// One stored action-list entry.
struct StoredEntry {
    uint32_t nameHash = kRecordHash;
    uint32_t moduleKey = kTestModule;
    int32_t waitFor = -1;
    int32_t delayUnit = 0;  // 1: frames
    int32_t delay = 0;      // milliseconds or frames
    int32_t intervalUnit = 0;
    int32_t interval = 0;
    int32_t repeatCount = 1;
    int32_t forever = 0;
    uint32_t layoutId = kRecordLayout;
    int32_t tag = 0;
    float amount = 0.0f;
    uint32_t targetHash = 0;
    int32_t targetScope = 0;
};
// Writes an entry of faTestRecord (its four parameter values), or of another feature with
// `values` left empty; the older format carries one more hash after the names.
void WriteEntry(test_support::DesignerDataWriter& data, const StoredEntry& entry, bool oldFormat = false);
// Writes a list: its count, flag word and entries.
void WriteList(test_support::DesignerDataWriter& data, const std::vector<StoredEntry>& entries, int32_t listFlags = 0,
               bool oldFormat = false);

// A reader over the bytes in the current (hashed-names) format unless `oldFormat`.
CQDataReader ReaderOver(const std::vector<uint8_t>& bytes, bool oldFormat = false);
// The reader keeps pointing into the bytes: they must outlive it.
CQDataReader ReaderOver(std::vector<uint8_t>&& bytes, bool oldFormat = false) = delete;

// A list built in memory: record steps with the given tags, linked in order.
CQActionListEntry* MakeRecordList(const std::vector<int32_t>& tags);

} // namespace feature_test
