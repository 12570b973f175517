#include "engine/animation/actor_data.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "actor_fixture.h"
#include "engine/animation/package_user_data.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "support/case_names.h"
#include "support/memory_system.h"
#include "support/message_capture.h"

using animation_test::DataNode;
using animation_test::FixedActorData;
using namespace test_support;

namespace {

ActorDataDesc TreeDesc()
{
    ActorDataDesc desc;
    desc.bounds = {-1.0f, 2.0f, -3.0f, 4.0f, -5.0f, 6.0f};
    desc.paletteCount = 2;
    ActorNodeDesc root;
    root.name = "root";
    root.kind = 1;
    root.paletteIndex = 0;
    ActorNodeDesc left = root;
    left.name = "left";
    left.parent = 0;
    left.paletteIndex = 1;
    ActorNodeDesc right;
    right.name = "right";
    right.parent = 0;
    right.kind = 3;
    ActorNodeDesc tip;
    tip.name = "tip";
    tip.parent = 1;
    desc.nodes = {root, left, right, tip};
    ActorAnimDesc walk;
    walk.name = "walk";
    walk.firstFrame = 10 * 1024;
    walk.lastFrame = 40 * 1024 + 512;
    ActorAnimDesc run = walk;
    run.name = "run";
    run.firstFrame = 50 * 1024;
    run.lastFrame = 80 * 1024;
    desc.anims = {walk, run};
    return desc;
}

class ActorDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureMemorySystem();
        bClearEventNodeTable();
        bSetActorLibraryHooks(nullptr, nullptr, nullptr);
        bSetActorMeshServices(nullptr);
    }
    void TearDown() override
    {
        bSetActorLibraryHooks(nullptr, nullptr, nullptr);
        bSetActorMeshServices(nullptr);
        bClearEventNodeTable();
    }
};

TEST_F(ActorDataTest, FixupResolvesTheTreeBoundsAndAnimations)
{
    FixedActorData data(TreeDesc());
    ASSERT_NE(data.get(), nullptr);
    EXPECT_EQ(data->nodeCount, 4);
    const float expectedMin[3] = {-1.0f, -3.0f, -5.0f};
    const float expectedMax[3] = {2.0f, 4.0f, 6.0f};
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(data->boundsMin[axis], expectedMin[axis]);
        EXPECT_EQ(data->boundsMax[axis], expectedMax[axis]);
    }
    const ActorDataNode* root = DataNode(data.get(), 0);
    const ActorDataNode* left = DataNode(data.get(), 1);
    const ActorDataNode* right = DataNode(data.get(), 2);
    const ActorDataNode* tip = DataNode(data.get(), 3);
    EXPECT_EQ(data->root, root);
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->firstChild, left);
    EXPECT_EQ(left->nextSibling, right);
    EXPECT_EQ(right->nextSibling, left);
    EXPECT_EQ(left->prevSibling, right);
    EXPECT_EQ(left->firstChild, tip);
    EXPECT_EQ(tip->parent, left);
    EXPECT_EQ(tip->nextSibling, tip);
    EXPECT_EQ(left->nameKey, HashName("left"));
    EXPECT_EQ(left->paletteIndex, 1);
    EXPECT_EQ(right->paletteIndex, -1);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(DataNode(data.get(), i)->data, data.get());
    // Array order is the ring walk: parents before children.
    for (int i = 1; i < data->nodeCount; ++i)
        EXPECT_LT(data->nodes[i].parent - data->nodes, i);
    ASSERT_EQ(data->animCount, 2u);
    EXPECT_EQ(data->anims[1].index, 1u);
    EXPECT_EQ(data->anims[1].nameKey, HashName("run"));
    EXPECT_EQ(data->anims[0].lastFrame, 40 * 1024 + 512);
    EXPECT_EQ(data->anims[0].data, data.get());
}

TEST_F(ActorDataTest, VersionOtherThanOneMakesNothing)
{
    for (uint8_t version : {uint8_t(0), uint8_t(2), uint8_t(255)}) {
        ActorDataDesc desc = TreeDesc();
        desc.version = version;
        MessageCapture messages;
        FixedActorData data(desc);
        EXPECT_EQ(data.get(), nullptr) << int(version);
        EXPECT_EQ(messages.CountStartingWith("bFixupActor: "), 1);
    }
}

struct EventRangeCase {
    const char* name;
    int32_t keyFrame;
    bool walkMarked;  // walk: frames 10 to 40 (last 40.5)
    bool runMarked;   // run: frames 50 to 80
};
void PrintTo(const EventRangeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActorDataEventRange : public ActorDataTest, public ::testing::WithParamInterface<EventRangeCase> {};

TEST_P(ActorDataEventRange, KeyFrameMarksAnimationsHoldingIt)
{
    ActorDataDesc desc = TreeDesc();
    desc.nodes[2].keys = {{GetParam().keyFrame, kEventKeyNamed, "step", 0}};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    EXPECT_EQ((data->anims[0].flags & kAnimHasEvents) != 0, GetParam().walkMarked);
    EXPECT_EQ((data->anims[1].flags & kAnimHasEvents) != 0, GetParam().runMarked);
    EXPECT_EQ(bGetEventNodeTable()[2], 1);
    EXPECT_EQ(bGetEventNodeTable()[1], 0);
}

INSTANTIATE_TEST_SUITE_P(Frames, ActorDataEventRange,
                         ::testing::Values(EventRangeCase{"BeforeFirst", 9, false, false},
                                           EventRangeCase{"AtFirst", 10, true, false},
                                           EventRangeCase{"AtLastWholeFrame", 40, true, false},
                                           EventRangeCase{"OneAfterLast", 41, false, false},
                                           EventRangeCase{"InsideSecond", 65, false, true},
                                           EventRangeCase{"AtSecondsLast", 80, false, true}),
                         CaseNameFrom(&EventRangeCase::name));

struct HookLog {
    std::vector<std::string> calls;
    int failAt = -1;
};
HookLog* gHookLog = nullptr;

int RecordFixup(void*, void* node, AnimEventItem* key)
{
    const int call = int(gHookLog->calls.size());
    gHookLog->calls.push_back("fixup " + std::to_string(static_cast<ActorDataNode*>(node)->index) + " " +
                              std::string(reinterpret_cast<const char*>(key->data)));
    key->count = 7;
    return call == gHookLog->failAt ? 0 : 1;
}

void RecordRelease(void*, void* node, AnimEventItem* key)
{
    gHookLog->calls.push_back("release " + std::to_string(static_cast<ActorDataNode*>(node)->index) + " " +
                              (key->data != nullptr ? reinterpret_cast<const char*>(key->data) : "-"));
}

TEST_F(ActorDataTest, FailingKeyHookClearsTheNodesLaterActionKeys)
{
    HookLog log;
    log.failAt = 1;
    gHookLog = &log;
    bSetActorLibraryHooks(RecordFixup, RecordRelease, nullptr);
    ActorDataDesc desc = TreeDesc();
    desc.nodes[1].keys = {{12, kEventKeyAction, "a1", 3},
                          {13, kEventKeyNamed, "named", 0},
                          {14, kEventKeyAction, "a2", 3},
                          {15, kEventKeyAction, "a3", 3}};
    desc.nodes[3].keys = {{20, kEventKeyAction, "b1", 2}};
    {
        FixedActorData data(desc);
        ASSERT_NE(data.get(), nullptr);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"fixup 1 a1", "fixup 1 a2", "fixup 3 b1"}));
        const ActorDataNode* node = DataNode(data.get(), 1);
        ASSERT_EQ(node->keyCount, 4);
        EXPECT_EQ(node->keys[0].actionCount, 7);
        EXPECT_STREQ(node->keys[1].name, "named");
        EXPECT_STREQ(node->keys[1].event, "<actionlist>");
        EXPECT_EQ(node->keys[2].name, nullptr);
        EXPECT_EQ(node->keys[2].actionCount, 0);
        EXPECT_EQ(node->keys[3].name, nullptr);
        EXPECT_EQ(node->keys[3].actionCount, 0);
        EXPECT_EQ(DataNode(data.get(), 3)->keys[0].actionCount, 7);
        log.calls.clear();
    }
    // Release: one call per action key, the cleared ones included.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"release 1 a1", "release 1 -", "release 1 -", "release 3 b1"}));
    gHookLog = nullptr;
}

TEST_F(ActorDataTest, WithoutHookActionKeysKeepDataAndCount)
{
    ActorDataDesc desc = TreeDesc();
    desc.nodes[0].keys = {{12, kEventKeyAction, "payload", 5}};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    const AnimEventKey& key = DataNode(data.get(), 0)->keys[0];
    EXPECT_EQ(key.actionCount, 5);
    EXPECT_STREQ(reinterpret_cast<const char*>(key.item->data), "payload");
    EXPECT_STREQ(key.name, "payload");
    // The item's size reaches to the block's end, never past it.
    EXPECT_EQ(key.item->data + key.item->size, data->bytes + data->size);
}

struct MeshLog {
    std::vector<std::string> calls;
};
MeshLog* gMeshLog = nullptr;

int LogFixupMesh(ActorData* data, ActorDataNode* node)
{
    gMeshLog->calls.push_back("mesh " + std::to_string(node->index));
    data->flags |= kActorDataColourKeyPrims;
    return 1;
}
void LogReleaseMesh(ActorData*, ActorDataNode* node)
{
    gMeshLog->calls.push_back("release mesh " + std::to_string(node->index));
}
int LogFixupSkin(ActorData*)
{
    gMeshLog->calls.push_back("skin");
    return 1;
}
void LogReleaseSkin(ActorData*)
{
    gMeshLog->calls.push_back("release skin");
}

TEST_F(ActorDataTest, MeshKindsAndSoftSkinGoToTheMeshServices)
{
    MeshLog log;
    gMeshLog = &log;
    ActorMeshServices services = bGetActorMeshServices();
    services.fixupMesh = LogFixupMesh;
    services.releaseMesh = LogReleaseMesh;
    services.fixupSoftSkin = LogFixupSkin;
    services.releaseSoftSkin = LogReleaseSkin;
    bSetActorMeshServices(&services);
    ActorDataDesc desc;
    desc.flags = kActorDataSoftSkin | kActorDataSolidPrims | kActorDataAlphaPrims;
    const uint8_t kinds[] = {1, 2, 3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) {
        ActorNodeDesc node;
        node.name = "n" + std::to_string(i);
        node.parent = i - 1;
        node.kind = kinds[i];
        desc.nodes.push_back(node);
    }
    ActorDataLayout layout;
    std::vector<uint8_t> bytes = WriteActorData(desc, &layout);
    // A soft-skin list of no parts, present.
    bkWriteU32(bytes.data(), kActrSoftSkinList, layout.nodes[0]);
    {
        FixedActorData data(bytes);
        ASSERT_NE(data.get(), nullptr);
        EXPECT_EQ(log.calls, (std::vector<std::string>{"mesh 1", "mesh 4", "mesh 5", "skin"}));
        // The group flags are cleared, then set again by the mesh step only.
        EXPECT_EQ(data->flags & (kActorDataSolidPrims | kActorDataColourKeyPrims | kActorDataAlphaPrims),
                  kActorDataColourKeyPrims);
        log.calls.clear();
    }
    EXPECT_EQ(log.calls,
              (std::vector<std::string>{"release mesh 1", "release mesh 4", "release mesh 5", "release skin"}));
    gMeshLog = nullptr;
}

// The package layer's own readers, as the composition root installs them: the node record
// is no name text, so the reader is given none.
int ReadKeyActions(void* data, void*, AnimEventItem* key)
{
    return ReadAnimEventActions(data, nullptr, key);
}
void InstallPackageKeyHooks()
{
    bSetActorLibraryHooks(ReadKeyActions, FreeAnimEventActions, RunAnimEventActions);
}

struct BadBlockCase {
    const char* name;
    std::function<void(ActorDataDesc&)> describe;
    std::function<void(std::vector<uint8_t>&, const ActorDataLayout&)> mutate;
};
void PrintTo(const BadBlockCase& c, std::ostream* os)
{
    *os << c.name;
}

ActorDataDesc KeyedDesc()
{
    ActorDataDesc desc = TreeDesc();
    ActorChannelDesc channel;
    channel.positionTimes = {10, 20, 30};
    channel.positions = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    desc.anims[0].channelNodes = {1};
    desc.anims[0].channels = {channel};
    desc.nodes[1].keys = {{12, kEventKeyNamed, "step", 0}};
    return desc;
}

class ActorDataBadBlock : public ActorDataTest, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(ActorDataBadBlock, IsRefusedWithOneMessage)
{
    ActorDataDesc desc = KeyedDesc();
    if (GetParam().describe)
        GetParam().describe(desc);
    ActorDataLayout layout;
    std::vector<uint8_t> bytes = WriteActorData(desc, &layout);
    if (GetParam().mutate)
        GetParam().mutate(bytes, layout);
    PackageTestHeap heap;
    const uint32_t before = heap.LiveBlocks();
    MessageCapture messages;
    FixedActorData data(bytes);
    EXPECT_EQ(data.get(), nullptr);
    EXPECT_EQ(messages.CountStartingWith("bFixupActor: "), 1);
    EXPECT_EQ(heap.LiveBlocks(), before);
    EXPECT_EQ(bGetEventNodeTable()[1], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ActorDataBadBlock,
    ::testing::Values(
        BadBlockCase{"ShortBlock", nullptr, [](std::vector<uint8_t>& b, const ActorDataLayout&) { b.resize(100); }},
        BadBlockCase{"NodeIndexAtCount", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout& l) {
                         bkWriteU32(b.data(), l.nodes[3] + kNodeIndex, 4);
                     }},
        BadBlockCase{"RingVisitsANodeTwice", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout& l) {
                         // tip's ring leads back into its parent's ring
                         bkWriteU32(b.data(), l.nodes[3] + kNodeNextSibling, l.nodes[2]);
                     }},
        BadBlockCase{"ParentIsNoNode", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout& l) {
                         bkWriteU32(b.data(), l.nodes[3] + kNodeParent, l.nodes[3] + 4);
                     }},
        BadBlockCase{"NodeOutsideBlock", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout& l) {
                         bkWriteU32(b.data(), l.nodes[0] + kNodeFirstChild, uint32_t(b.size() - 8));
                     }},
        BadBlockCase{"PaletteIndexAtCount", [](ActorDataDesc& d) { d.nodes[1].paletteIndex = 2; }, nullptr},
        BadBlockCase{"KeyStepZero", [](ActorDataDesc& d) { d.anims[1].keyStep = 0; }, nullptr},
        BadBlockCase{"EndsBeforeItStarts", [](ActorDataDesc& d) { d.anims[1].lastFrame = d.anims[1].firstFrame - 1; },
                     nullptr},
        BadBlockCase{"KeyTimesRepeatInPlainData",
                     [](ActorDataDesc& d) { d.anims[0].channels[0].positionTimes = {10, 20, 20}; }, nullptr},
        BadBlockCase{"KeyTimesFall", [](ActorDataDesc& d) { d.anims[0].channels[0].positionTimes = {10, 30, 20}; },
                     nullptr},
        BadBlockCase{"KeyTimeRepeatsTwiceInSteppedData",
                     [](ActorDataDesc& d) {
                         d.anims[0].flags = kAnimStepped;
                         d.anims[0].channels[0].positionTimes = {20, 20, 20};
                     },
                     nullptr},
        BadBlockCase{"VariantGroupPastTheTable",
                     [](ActorDataDesc& d) {
                         d.anims[1].groupIndex = 0;
                         d.anims[1].groupCount = 2;
                     },
                     nullptr},
        BadBlockCase{"VariantIndexNotBelowGroup", [](ActorDataDesc& d) { d.anims[0].groupIndex = 1; }, nullptr},
        BadBlockCase{"KeyBlockOutsideBlock", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout& l) {
                         bkWriteU32(b.data(), l.channels[0] + kChannelPositionKeys, uint32_t(b.size() - 10));
                     }},
        BadBlockCase{"NameWithoutEnd", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout&) {
                         b.back() = 'x';  // the last string loses its terminator
                     }},
        BadBlockCase{"EventKeysPastTheEnd", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout& l) {
                         bkWriteU32(b.data(), l.nodes[1] + kNodeEventCount, 1000);
                     }},
        BadBlockCase{"AnimationTablePastTheEnd", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout&) {
                         bkWriteU32(b.data(), kActrAnimCount, 0x40000000);
                     }},
        BadBlockCase{"FlipBookTableOutsideBlock", nullptr,
                     [](std::vector<uint8_t>& b, const ActorDataLayout&) {
                         bkWriteU32(b.data(), kActrFlipBooks, uint32_t(b.size() - 2));
                     }},
        BadBlockCase{"FlipBooksCountedPastTheEnd",
                     [](ActorDataDesc& d) { d.flipBooks = {{10, 1000}}; },
                     [](std::vector<uint8_t>& b, const ActorDataLayout& l) {
                         // a count whose records would wrap a 32-bit size back inside the block
                         bkWriteU32(b.data(), l.flipBooks, 0x20000001);
                     }}),
    CaseNameFrom(&BadBlockCase::name));

// The first record of the table is the data's flip-book, whatever follows it; a table of none,
// or none at all, gives none.
TEST_F(ActorDataTest, TheFirstFlipBookRecordIsTheDatas)
{
    struct FlipTable {
        const char* name;
        std::vector<ActorFlipBookDesc> books;
        bool found;
        uint8_t frames;
        int32_t lengthMs;
    };
    const FlipTable tables[] = {
        {"no table", {}, false, 0, 0},
        {"one", {{10, 1000}}, true, 10, 1000},
        {"two", {{3, 250}, {40, 2000}}, true, 3, 250},
        {"negative length", {{255, -7}}, true, 255, -7},
    };
    for (const FlipTable& t : tables) {
        ActorDataDesc desc = KeyedDesc();
        desc.flipBooks = t.books;
        FixedActorData data(desc);
        ASSERT_NE(data.get(), nullptr) << t.name;
        ActorFlipBook book{0, 0};
        EXPECT_EQ(bGetActorFlipBook(data.get(), &book), t.found) << t.name;
        EXPECT_EQ(book.frames, t.frames) << t.name;
        EXPECT_EQ(book.lengthMs, t.lengthMs) << t.name;
    }
    ActorDataDesc empty = KeyedDesc();
    ActorDataLayout layout;
    std::vector<uint8_t> bytes = WriteActorData(empty, &layout);
    // A table that counts no records: none.
    const uint32_t table = uint32_t(bytes.size());
    bytes.resize(bytes.size() + 4, 0);
    bkWriteU32(bytes.data(), kActrFlipBooks, table);
    FixedActorData counted(bytes);
    ASSERT_NE(counted.get(), nullptr);
    ActorFlipBook book{0, 0};
    EXPECT_FALSE(bGetActorFlipBook(counted.get(), &book));
    EXPECT_FALSE(bGetActorFlipBook(nullptr, &book));
}

TEST_F(ActorDataTest, OneRepeatedKeyTimeIsAcceptedInSteppedData)
{
    ActorDataDesc desc = KeyedDesc();
    desc.anims[0].flags = kAnimStepped;
    desc.anims[0].channels[0].positionTimes = {10, 20, 20};
    FixedActorData data(desc);
    EXPECT_NE(data.get(), nullptr);
}

TEST_F(ActorDataTest, PackageReadersTakeActionKeysAndLeaveNamedOnes)
{
    InstallPackageKeyHooks();
    ActorDataDesc desc = KeyedDesc();
    // An action block of version 1, flag word 0 and no actions; its stored count says 9.
    desc.nodes[2].keys = {{11, kEventKeyNamed, "plain", 0},
                          {12, kEventKeyAction, std::string("\x01\0\0\0\0\0\0\0\0\0\0\0", 12), 9}};
    FixedActorData data(desc);
    ASSERT_NE(data.get(), nullptr);
    const ActorDataNode* node = DataNode(data.get(), 2);
    EXPECT_STREQ(node->keys[0].name, "plain");
    // The reader ran and stored its count of none.
    EXPECT_EQ(node->keys[1].actionCount, 0);
    EXPECT_EQ(node->keys[1].item->list, nullptr);
}

} // namespace
