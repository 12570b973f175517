#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/animation/anim_graph_resources.h"
#include "engine/animation/package_user_data.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/files/resource_registry.h"
#include "platform/kernel/memory/memory.h"
#include "support/anim_graph_writer.h"
#include "support/anim_tree_writer.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"
#include "support/package_writer.h"

namespace {

using test_support::AnimGraphBlobDesc;
using test_support::AnimGraphDesc;
using test_support::AnimGraphLayout;
using test_support::AnimGraphPrimaryDesc;
using test_support::AnimGraphSubDesc;
using test_support::AnimTreeDesc;
using test_support::AnimTreeLayout;
using test_support::MessageCapture;

// Puts the callbacks back as the test found them.
class ScopedAnimGraphCallbacks {
public:
    ScopedAnimGraphCallbacks(AnimGraphBlobCallback fixup, AnimGraphBlobCallback release)
        : previous_(bGetAnimGraphCallbacks())
    {
        bSetAnimGraphCallbacks(fixup, release);
    }
    ~ScopedAnimGraphCallbacks() { bSetAnimGraphCallbacks(previous_.fixup, previous_.release); }
    ScopedAnimGraphCallbacks(const ScopedAnimGraphCallbacks&) = delete;
    ScopedAnimGraphCallbacks& operator=(const ScopedAnimGraphCallbacks&) = delete;

private:
    AnimGraphCallbacks previous_;
};

// Every callback call as the payload offset of its blob (-1 for an absent blob). The fix-up
// stores a marker result; the release checks it and clears it.
struct CallLog {
    static const uint8_t* payload;
    static std::vector<long> fixups;
    static std::vector<long> releases;
    static int strayReleases;
    static int marker;

    static void Reset(const uint8_t* bytes)
    {
        payload = bytes;
        fixups.clear();
        releases.clear();
        strayReleases = 0;
    }
    static long OffsetOf(const AnimGraphBlob* blob)
    {
        return blob->chunks != nullptr ? long(blob->chunks - payload) : -1;
    }
    static void Fixup(AnimGraphBlob* blob)
    {
        fixups.push_back(OffsetOf(blob));
        if (blob->chunks != nullptr)
            blob->result = &marker;
    }
    static void Release(AnimGraphBlob* blob)
    {
        releases.push_back(OffsetOf(blob));
        if (blob->chunks != nullptr && blob->result != &marker)
            ++strayReleases;
        blob->result = nullptr;
    }
};
const uint8_t* CallLog::payload = nullptr;
std::vector<long> CallLog::fixups;
std::vector<long> CallLog::releases;
int CallLog::strayReleases = 0;
int CallLog::marker = 0;

// A fix-up as the package layer makes it, on bytes of the test's own; the record goes when
// the holder goes.
class Fixed {
public:
    Fixed(bkResource* resource) : resource_(resource) {}
    ~Fixed() { bkFreeResource(resource_); }
    Fixed(const Fixed&) = delete;
    Fixed& operator=(const Fixed&) = delete;
    bkResource* get() const { return resource_; }
    const AnimGraphResource* graph() const { return AnimGraphOf(resource_); }
    const AnimTreeResource* tree() const { return AnimTreeOf(resource_); }

private:
    bkResource* resource_;
};

bkResource* FixupGraph(std::vector<uint8_t>& bytes)
{
    int registerFlag = 1;
    return bFixupAnimGraph(nullptr, nullptr, 0x1234, &registerFlag, bytes.data(), uint32_t(bytes.size()));
}

bkResource* FixupTree(std::vector<uint8_t>& bytes)
{
    int registerFlag = 1;
    return bFixupAnimTree(nullptr, nullptr, 0x4321, &registerFlag, bytes.data(), uint32_t(bytes.size()));
}

AnimGraphBlobDesc Blob(uint32_t hash, const char* name)
{
    return test_support::NodeBlob(hash, name);
}

// Two nodes: node 0 has two children (node 1, and an absent one whose sub-entry has no blob),
// node 1 none; a fixed block, two action lists (the second with a null blob and two extras,
// one of them absent) and two references.
AnimGraphDesc FullGraph()
{
    AnimGraphDesc desc;
    AnimGraphPrimaryDesc root;
    root.id = 100;
    root.blob = Blob(0xAAAA, "root");
    AnimGraphSubDesc toChild;
    toChild.child = 1;
    toChild.second = 0;
    toChild.blob = Blob(0xBBBB, "link");
    AnimGraphSubDesc empty;
    root.subs = {toChild, empty};
    AnimGraphPrimaryDesc leaf;
    leaf.id = 101;
    leaf.blob = Blob(0xCCCC, "leaf");
    leaf.emptySubOffset = 0xFFFFFFF0u;  // must be read as 0
    desc.primaries = {root, leaf};
    desc.fixedBlock = true;
    desc.fixedTargets[0] = 1;
    desc.fixedTargets[2] = 0;
    desc.actionListTable = true;
    test_support::AnimGraphActionListDesc first;
    first.blob = Blob(0xDDDD, "first");
    test_support::AnimGraphActionListDesc second;
    second.extras = {Blob(0xEEEE, "extra"), AnimGraphBlobDesc{}};
    desc.actionLists = {first, second};
    desc.referenceTable = true;
    desc.references = {1, test_support::kNoRecord};
    return desc;
}

TEST(AnimGraphFixup, ResolvesEveryTableBesideThePayloadAndLeavesItsBytesAlone)
{
    ScopedAnimGraphCallbacks callbacks(CallLog::Fixup, CallLog::Release);
    AnimGraphLayout layout;
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(FullGraph(), &layout);
    const std::vector<uint8_t> stored = bytes;
    CallLog::Reset(bytes.data());
    Fixed fixed(FixupGraph(bytes));
    const AnimGraphResource* graph = fixed.graph();
    ASSERT_NE(graph, nullptr);
    const uint8_t* p = bytes.data();

    EXPECT_EQ(graph->payload, p);
    EXPECT_EQ(graph->size, bytes.size());
    EXPECT_EQ(graph->fixedBlock, p + layout.fixedBlock);
    EXPECT_EQ(graph->fixedOffsets[0], p + layout.primaries + 16);
    EXPECT_EQ(graph->fixedOffsets[1], nullptr);
    EXPECT_EQ(graph->fixedOffsets[2], p + layout.primaries);
    EXPECT_EQ(graph->fixedOffsets[3], nullptr);

    ASSERT_EQ(graph->primaryCount, 2u);
    EXPECT_EQ(graph->primaryEntries, p + layout.primaries);
    const AnimGraphPrimary& root = graph->primaries[0];
    EXPECT_EQ(root.id, 100u);
    ASSERT_EQ(root.subCount, 2u);
    EXPECT_EQ(root.subs[0].bytes, p + layout.subEntries[0]);
    EXPECT_EQ(root.subs[0].record, p + layout.primaries + 16);
    EXPECT_EQ(root.subs[0].second, p + layout.primaries);
    EXPECT_EQ(AnimGraphPrimaryIndexOf(graph, root.subs[0].record), 1);
    EXPECT_EQ(AnimGraphPrimaryIndexOf(graph, p + layout.primaries + 4), -1);   // inside an entry
    EXPECT_EQ(AnimGraphPrimaryIndexOf(graph, p + layout.primaries + 32), -1);  // past the last one
    EXPECT_EQ(AnimGraphPrimaryIndexOf(graph, p), -1);                          // before the first
    EXPECT_EQ(AnimGraphPrimaryIndexOf(graph, nullptr), -1);
    EXPECT_EQ(root.subs[1].record, nullptr);
    EXPECT_EQ(root.subs[1].blob.chunks, nullptr);
    const AnimGraphPrimary& leaf = graph->primaries[1];
    EXPECT_EQ(leaf.subCount, 0u);
    EXPECT_EQ(leaf.subs, nullptr);

    ASSERT_EQ(graph->actionListCount, 2u);
    EXPECT_EQ(graph->actionLists[1].blob.chunks, nullptr);
    ASSERT_EQ(graph->actionLists[1].extraCount, 2u);
    EXPECT_EQ(graph->actionLists[1].extras[1].chunks, nullptr);
    ASSERT_EQ(graph->referenceCount, 2u);
    EXPECT_EQ(graph->referenceRecords[0], p + layout.primaries + 16);
    EXPECT_EQ(graph->referenceRecords[1], nullptr);

    // The results are in the record; not one byte of the payload changed.
    EXPECT_EQ(root.blob.result, &CallLog::marker);
    EXPECT_EQ(bytes, stored);
    EXPECT_EQ(bDeleteAnimGraph(fixed.get()), 1);
    EXPECT_EQ(bytes, stored);
    EXPECT_EQ(CallLog::strayReleases, 0);
}

TEST(AnimGraphFixup, CallsBackInTheOrderOfTheTablesAndReleasesInItsOwn)
{
    ScopedAnimGraphCallbacks callbacks(CallLog::Fixup, CallLog::Release);
    AnimGraphLayout layout;
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(FullGraph(), &layout);
    CallLog::Reset(bytes.data());
    Fixed fixed(FixupGraph(bytes));
    ASSERT_NE(fixed.get(), nullptr);
    // Blobs are written after the tables in the order root, link, leaf, first, extra.
    ASSERT_EQ(layout.blobs.size(), 5u);
    const long root = long(layout.blobs[0]), link = long(layout.blobs[1]), leaf = long(layout.blobs[2]);
    const long first = long(layout.blobs[3]), extra = long(layout.blobs[4]);
    // Action lists (blob, then extras, absent ones included), then each primary entry's blob
    // followed by its sub-entries' blobs (absent ones skipped).
    EXPECT_EQ(CallLog::fixups, (std::vector<long>{first, -1, extra, -1, root, link, leaf}));
    bDeleteAnimGraph(fixed.get());
    EXPECT_EQ(CallLog::releases, (std::vector<long>{first, -1, extra, -1, root, link, leaf}));
}

TEST(AnimGraphFixup, WithoutTablesOnlyThePrimaryEntriesAreResolved)
{
    ScopedAnimGraphCallbacks callbacks(CallLog::Fixup, CallLog::Release);
    AnimGraphDesc desc;
    AnimGraphPrimaryDesc only;
    only.id = 7;
    only.blob = Blob(1, "only");
    only.emptySubOffset = 12345;
    desc.primaries = {only};
    AnimGraphLayout layout;
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(desc, &layout);
    CallLog::Reset(bytes.data());
    Fixed fixed(FixupGraph(bytes));
    const AnimGraphResource* graph = fixed.graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(graph->fixedBlock, nullptr);
    EXPECT_EQ(graph->actionListTable, nullptr);
    EXPECT_EQ(graph->actionListCount, 0u);
    EXPECT_EQ(graph->referenceTable, nullptr);
    EXPECT_EQ(graph->referenceCount, 0u);
    ASSERT_EQ(graph->primaryCount, 1u);
    EXPECT_EQ(graph->primaries[0].subs, nullptr);  // the stored 12345 is read as 0
    EXPECT_EQ(CallLog::fixups, (std::vector<long>{long(layout.blobs[0])}));
}

TEST(AnimGraphFixup, UnsetCallbacksAreSkipped)
{
    ScopedAnimGraphCallbacks callbacks(nullptr, nullptr);
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(FullGraph());
    Fixed fixed(FixupGraph(bytes));
    ASSERT_NE(fixed.graph(), nullptr);
    EXPECT_EQ(fixed.graph()->primaries[0].blob.result, nullptr);
    EXPECT_EQ(bDeleteAnimGraph(fixed.get()), 1);
}

// One damage to a written payload, and the field it hits.
struct GraphDamage {
    const char* name;
    void (*apply)(std::vector<uint8_t>* bytes, const AnimGraphLayout& layout);
};

void PrintTo(const GraphDamage& damage, std::ostream* out)
{
    *out << damage.name;
}

void Put(std::vector<uint8_t>* bytes, uint32_t offset, uint32_t value)
{
    test_support::PutU32(*bytes, offset, value);
}

const GraphDamage kGraphDamages[] = {
    {"CutInsideTheHeader", [](std::vector<uint8_t>* b, const AnimGraphLayout&) { b->resize(kAnimGraphHeaderBytes - 4); }},
    {"PrimaryCountPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout&) { Put(b, kAnimGraphPrimaryCount, 0x10000000u); }},
    {"PrimaryCountThatWrapsIn32Bits",
     [](std::vector<uint8_t>* b, const AnimGraphLayout&) { Put(b, kAnimGraphPrimaryCount, 0x10000001u); }},
    {"PrimaryEntriesPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout&) { Put(b, kAnimGraphPrimaryEntries, uint32_t(b->size()) - 8); }},
    {"PrimariesCountedWithoutAnOffset",
     [](std::vector<uint8_t>* b, const AnimGraphLayout&) { Put(b, kAnimGraphPrimaryEntries, 0); }},
    {"FixedBlockCutByTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout&) { Put(b, kAnimGraphFixedBlock, uint32_t(b->size()) - 20); }},
    {"FixedOffsetPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) { Put(b, l.fixedBlock + 28, uint32_t(b->size())); }},
    {"ActionListTablePastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout&) { Put(b, kAnimGraphActionListTable, 0xFFFFFFF0u); }},
    {"ActionListCountPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) { Put(b, l.actionListTable, 0x7FFFFFFFu); }},
    {"ExtraListsPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) {
         Put(b, l.actionListEntries + 20 + kAnimGraphActionListExtraCount, 0x40000000u);
     }},
    {"ExtraBlobCutByTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) { Put(b, l.extraArrays[1], uint32_t(b->size()) - 100); }},
    {"ReferenceCountPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) { Put(b, l.referenceTable, 0x01000000u); }},
    {"ReferenceRecordPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) {
         Put(b, l.referenceEntries + kAnimGraphReferenceRecord, uint32_t(b->size()) + 4);
     }},
    {"PrimaryBlobCutByTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) {
         Put(b, l.primaries + kAnimGraphPrimaryBlob, uint32_t(b->size()) - kActionListChunkBytes + 1);
     }},
    {"SubEntriesPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) {
         Put(b, l.primaries + kAnimGraphPrimarySubCount, 0x0CCCCCCDu);
     }},
    {"SubEntryRecordPastTheEnd",
     [](std::vector<uint8_t>* b, const AnimGraphLayout& l) {
         Put(b, l.subEntries[0] + kAnimGraphSubSecond, uint32_t(b->size()) - 2);
     }},
    {"LastBlobCutShort", [](std::vector<uint8_t>* b, const AnimGraphLayout&) { b->resize(b->size() - 1); }},
};

class AnimGraphBadPayload : public ::testing::TestWithParam<GraphDamage> {};

TEST_P(AnimGraphBadPayload, IsRefusedWithOneMessageBeforeAnythingIsCalledBack)
{
    ScopedAnimGraphCallbacks callbacks(CallLog::Fixup, CallLog::Release);
    AnimGraphLayout layout;
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(FullGraph(), &layout);
    GetParam().apply(&bytes, layout);
    const std::vector<uint8_t> stored = bytes;
    CallLog::Reset(bytes.data());
    MessageCapture messages;
    EXPECT_EQ(FixupGraph(bytes), nullptr);
    EXPECT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.CountStartingWith("bFixupAnimGraph:"), 1);
    EXPECT_TRUE(CallLog::fixups.empty());
    EXPECT_EQ(bytes, stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimGraphBadPayload, ::testing::ValuesIn(kGraphDamages),
                         test_support::CaseNameFrom(&GraphDamage::name));

struct TreeCase {
    const char* name;
    AnimTreeDesc desc;
};

void PrintTo(const TreeCase& c, std::ostream* out)
{
    *out << c.name;
}

AnimTreeDesc TreeOf(uint32_t a, uint32_t b, uint32_t c, uint32_t d, bool allPresent = false, uint32_t gap = 0)
{
    AnimTreeDesc desc;
    const uint32_t counts[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i) {
        desc.counts[i] = counts[i];
        desc.present[i] = allPresent;
    }
    desc.gap = gap;
    return desc;
}

const TreeCase kTreeCases[] = {
    {"AllFourBlocks", TreeOf(2, 1, 3, 4)},
    {"OnlyBlockC", TreeOf(0, 0, 5, 0)},
    {"EmptyBlocksPresent", TreeOf(0, 0, 0, 0, true)},
    {"BlocksAfterAGap", TreeOf(1, 1, 1, 1, false, 36)},
    {"NoBlocks", TreeOf(0, 0, 0, 0)},
};

class AnimTreeFixup : public ::testing::TestWithParam<TreeCase> {};

TEST_P(AnimTreeFixup, ResolvesEachPresentBlockAndTouchesNothing)
{
    AnimTreeLayout layout;
    std::vector<uint8_t> bytes = test_support::WriteAnimTree(GetParam().desc, &layout);
    const std::vector<uint8_t> stored = bytes;
    Fixed fixed(FixupTree(bytes));
    const AnimTreeResource* tree = fixed.tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->payload, bytes.data());
    for (int b = 0; b < kAnimTreeBlocks; ++b) {
        SCOPED_TRACE(b);
        if (layout.blockOffsets[b] == 0) {
            EXPECT_EQ(tree->blocks[b].entries, nullptr);
            EXPECT_EQ(tree->blocks[b].count, 0u);
            continue;
        }
        EXPECT_EQ(tree->blocks[b].entries, bytes.data() + layout.blockOffsets[b]);
        EXPECT_EQ(tree->blocks[b].count, GetParam().desc.counts[b]);
        // The last entry of the block is where the writer left it: word (b << 24 | e).
        const uint32_t count = tree->blocks[b].count;
        if (count != 0) {
            EXPECT_EQ(bkReadU32(tree->blocks[b].entries, (count - 1) * kAnimTreeEntryBytes[b]),
                      uint32_t(b) << 24 | (count - 1));
        }
    }
    EXPECT_EQ(bytes, stored);
}

INSTANTIATE_TEST_SUITE_P(Cases, AnimTreeFixup, ::testing::ValuesIn(kTreeCases),
                         test_support::CaseNameFrom(&TreeCase::name));

TEST(AnimTreeBadPayload, BlocksOutsideThePayloadAreRefusedWithOneMessage)
{
    struct Damage {
        const char* name;
        uint32_t offset;
        uint32_t value;
        uint32_t cut;
    };
    const Damage damages[] = {
        {"header cut", 0, 0, kAnimTreeHeaderBytes - 1},
        {"block A past the end", kAnimTreeBlockOffsets, 0xFFFFFF00u, 0},
        {"block B count too large", kAnimTreeBlockCounts + 4, 3, 0},
        {"block D count wrapping", kAnimTreeBlockCounts + 12, 0x4EC4EC4Fu, 0},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::vector<uint8_t> bytes = test_support::WriteAnimTree(TreeOf(1, 2, 0, 1));
        if (damage.cut != 0)
            bytes.resize(damage.cut);
        else
            test_support::PutU32(bytes, damage.offset, damage.value);
        MessageCapture messages;
        EXPECT_EQ(FixupTree(bytes), nullptr);
        EXPECT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.CountStartingWith("bFixupAnimTree:"), 1);
    }
}

TEST(AnimTreeRelease, OnlyWritesItsMessage)
{
    std::vector<uint8_t> bytes = test_support::WriteAnimTree(TreeOf(1, 0, 0, 0));
    const std::vector<uint8_t> stored = bytes;
    Fixed fixed(FixupTree(bytes));
    ASSERT_NE(fixed.get(), nullptr);
    MessageCapture messages;
    EXPECT_EQ(bDeleteAnimTree(fixed.get()), 1);
    EXPECT_EQ(messages.Messages(), std::vector<std::string>{"In bDeleteAnimTree\n"});
    EXPECT_EQ(bytes, stored);
    EXPECT_EQ(fixed.tree()->blocks[0].entries, bytes.data() + kAnimTreeHeaderBytes);
}

// The package layer's callbacks over stored chunks, with the test designer-data reader.
TEST(AnimGraphUserData, RunsAreReadFromTheStoredChunksUpToThePayloadEnd)
{
    struct Case {
        const char* name;
        uint32_t characters;  // after the two header words
        bool lastFlag;
        uint32_t cut;  // bytes taken off the payload's end
        bool parsed;
    };
    // 16 chunks hold 8192 characters (the stack buffer), 17 need the heap.
    const Case cases[] = {
        {"one chunk", 10, true, 0, true},
        {"sixteen chunks", 16 * kActionListChunkTextBytes - 8, true, 0, true},
        {"seventeen chunks", 16 * kActionListChunkTextBytes + 100, true, 0, true},
        {"no last flag", 3 * kActionListChunkTextBytes, false, 0, false},
    };
    test_support::ScopedDesignerNodeReader reader;
    ScopedAnimGraphCallbacks callbacks(ReadAnimGraphUserData, ReleaseAnimGraphUserData);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AnimGraphDesc desc;
        AnimGraphPrimaryDesc node;
        node.blob = test_support::FillerBlob(c.characters);
        // The type hash is the first word after the header: the filler's first four 'x'.
        node.blob.lastFlag = c.lastFlag;
        desc.primaries = {node};
        AnimGraphLayout layout;
        std::vector<uint8_t> bytes = test_support::WriteAnimGraph(desc, &layout);
        const std::vector<uint8_t> stored = bytes;
        const int readsBefore = test_support::ScopedDesignerNodeReader::Reads();
        MessageCapture messages;
        Fixed fixed(FixupGraph(bytes));
        ASSERT_NE(fixed.graph(), nullptr);
        const AnimGraphBlob& blob = fixed.graph()->primaries[0].blob;
        const uint32_t chunks = (c.characters + 8 + kActionListChunkTextBytes - 1) / kActionListChunkTextBytes;
        EXPECT_EQ(blob.available, chunks * kActionListChunkBytes);
        if (c.parsed) {
            ASSERT_NE(blob.result, nullptr);
            EXPECT_EQ(test_support::DesignerNodeHashOf(blob.result), 0x78787878u);
            EXPECT_EQ(std::strlen(test_support::DesignerNodeNameOf(blob.result)), size_t(c.characters - 4));
            EXPECT_TRUE(messages.Messages().empty());
        } else {
            EXPECT_EQ(blob.result, nullptr);
            EXPECT_EQ(test_support::ScopedDesignerNodeReader::Reads(), readsBefore);
            EXPECT_EQ(messages.CountStartingWith("ReadAnimGraphUserData:"), 1);
        }
        EXPECT_EQ(bytes, stored);
        bDeleteAnimGraph(fixed.get());
        EXPECT_EQ(test_support::ScopedDesignerNodeReader::Alive(), 0);
    }
}

// Runs of up to 8192 characters are gathered on the stack and longer ones on the heap: with
// no heap room left the first still parse and the second are dropped with a message.
TEST(AnimGraphUserData, SixteenChunksNeedNoHeapAndSeventeenDo)
{
    static int s_parsed = 0;
    PackageUserDataHooks hooks = GetPackageUserDataHooks();
    hooks.readEntityInstance = [](const uint8_t*, uint32_t, int) -> void* { return &s_parsed; };
    const PackageUserDataHooks previous = SetPackageUserDataHooks(hooks);
    struct Case {
        uint32_t chunks;
        bool parsed;
    };
    for (const Case c : {Case{16, true}, Case{17, false}}) {
        SCOPED_TRACE(c.chunks);
        std::vector<uint8_t> chunks(c.chunks * kActionListChunkBytes, 'x');
        for (uint32_t i = 0; i < c.chunks; ++i)
            test_support::PutU32(chunks, i * kActionListChunkBytes + kActionListChunkLast, i + 1 == c.chunks ? 1 : 0);
        AnimGraphBlob blob{chunks.data(), uint32_t(chunks.size()), nullptr};
        test_support::FullHeap full;
        test_support::AllocatorMessageCapture messages;
        {
            test_support::RedirectDefaultHeap redirect(full.get());
            ReadAnimGraphUserData(&blob);
        }
        EXPECT_EQ(blob.result, c.parsed ? &s_parsed : nullptr);
        EXPECT_EQ(messages.Contains("ReadAnimGraphUserData: no memory for 17 chunks"), !c.parsed);
    }
    SetPackageUserDataHooks(previous);
}

TEST(AnimGraphUserData, AnEmptyTextOrNoBlobMakesNothing)
{
    test_support::ScopedDesignerNodeReader reader;
    ScopedAnimGraphCallbacks callbacks(ReadAnimGraphUserData, ReleaseAnimGraphUserData);
    AnimGraphDesc desc;
    AnimGraphPrimaryDesc empty;
    empty.blob.present = true;  // one chunk whose text starts with 0
    AnimGraphPrimaryDesc none;
    desc.primaries = {empty, none};
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(desc);
    Fixed fixed(FixupGraph(bytes));
    ASSERT_NE(fixed.graph(), nullptr);
    EXPECT_EQ(fixed.graph()->primaries[0].blob.result, nullptr);
    EXPECT_EQ(fixed.graph()->primaries[1].blob.chunks, nullptr);
    EXPECT_EQ(test_support::ScopedDesignerNodeReader::Reads(), 0);
    bDeleteAnimGraph(fixed.get());
}

TEST(AnimGraphFixup, PayloadAndBlobResultsAreFoundByStoredOffset)
{
    ScopedAnimGraphCallbacks callbacks(CallLog::Fixup, CallLog::Release);
    AnimGraphLayout layout;
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(FullGraph(), &layout);
    CallLog::Reset(bytes.data());
    Fixed fixed(FixupGraph(bytes));
    ASSERT_NE(fixed.get(), nullptr);
    const uint8_t* payload = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(AnimGraphPayload(fixed.get(), &payload, &size), 1);
    EXPECT_EQ(payload, bytes.data());
    EXPECT_EQ(size, bytes.size());
    EXPECT_EQ(AnimGraphPayload(nullptr, &payload, &size), 0);
    // Every blob written is found, in whichever table it sits.
    for (uint32_t blob : layout.blobs)
        EXPECT_EQ(AnimGraphBlobResult(fixed.get(), blob), &CallLog::marker) << blob;
    EXPECT_EQ(AnimGraphBlobResult(fixed.get(), layout.blobs[0] + 4), nullptr);  // inside a blob
    EXPECT_EQ(AnimGraphBlobResult(fixed.get(), 0), nullptr);
    EXPECT_EQ(AnimGraphBlobResult(fixed.get(), size + 520), nullptr);
    bDeleteAnimGraph(fixed.get());
    EXPECT_EQ(AnimGraphBlobResult(fixed.get(), layout.blobs[0]), nullptr);  // released
}

TEST(AnimGraphUserData, NodeBlobsAnswerTheirTypeHashAndName)
{
    test_support::ScopedDesignerNodeReader reader;
    ScopedAnimGraphCallbacks callbacks(ReadAnimGraphUserData, ReleaseAnimGraphUserData);
    std::vector<uint8_t> bytes = test_support::WriteAnimGraph(FullGraph());
    Fixed fixed(FixupGraph(bytes));
    const AnimGraphResource* graph = fixed.graph();
    ASSERT_NE(graph, nullptr);
    EXPECT_EQ(test_support::DesignerNodeHashOf(graph->primaries[0].blob.result), 0xAAAAu);
    EXPECT_STREQ(test_support::DesignerNodeNameOf(graph->primaries[0].blob.result), "root");
    EXPECT_STREQ(test_support::DesignerNodeNameOf(graph->primaries[0].subs[0].blob.result), "link");
    EXPECT_STREQ(test_support::DesignerNodeNameOf(graph->primaries[1].blob.result), "leaf");
    EXPECT_STREQ(test_support::DesignerNodeNameOf(graph->actionLists[1].extras[0].result), "extra");
    EXPECT_EQ(test_support::ScopedDesignerNodeReader::Alive(), 5);
    bDeleteAnimGraph(fixed.get());
    EXPECT_EQ(test_support::ScopedDesignerNodeReader::Alive(), 0);
}

} // namespace
