// Node cloning: clone names from patterns and the unique counter, behaviours copied or left
// out, subtrees and siblings copied once, attachments carried over, and clones made in a
// running world activated before they are returned.

#include "engine/behaviours/logic_behaviours.h"
#include "engine/world/node_attachments.h"
#include "engine/world/node_cloning.h"
#include "engine/world/sector.h"
#include "engine/world/simulation.h"
#include "engine/world/timer_counter.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/transform.h"
#include "platform/kernel/base/name_hash.h"
#include "support/logging_behaviour.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using test_support::BehaviourFixture;
using test_support::LoggingBehaviour;
using test_support::TestWorld;

struct NameCase {
    const char* name;
    const char* pattern;  // null: none
    int unique;
    uint32_t counter;
    std::string expectedText;  // the text whose hash the clone gets, written out
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class CloneNames : public testing::TestWithParam<NameCase> {};

TEST_P(CloneNames, HashTheTextThePatternSpellsOut)
{
    const NameCase& c = GetParam();
    EXPECT_EQ(CloneNameHash(HashName("Rock"), c.pattern, c.unique, c.counter), HashName(c.expectedText.c_str()));
}

const std::string kLong(40, 'a');
const std::string kLongSuffix = "%s" + std::string(40, 'b');

INSTANTIATE_TEST_SUITE_P(
    Patterns, CloneNames,
    testing::Values(NameCase{"SuffixContinuesTheSource", "%s_copy", 0, 0, "Rock_copy"},
                    NameCase{"UpperCaseMark", "%S!", 0, 0, "Rock!"},
                    NameCase{"PrefixIsIgnored", "pre%s", 0, 0, "Rock"},
                    NameCase{"PlainTextIsTheName", "Boulder", 0, 0, "Boulder"},
                    NameCase{"NoPatternIsEmpty", nullptr, 0, 0, ""},
                    NameCase{"LongTextIsCut", kLong.c_str(), 0, 0, std::string(31, 'a')},
                    NameCase{"LongSuffixIsCut", kLongSuffix.c_str(), 0, 0, "Rock" + std::string(31, 'b')},
                    NameCase{"UniqueAfterSuffix", "%s_c", 1, 7, "Rock_c_r7"},
                    NameCase{"UniqueAfterPlainText", "Boulder", 1, 12, "Boulder_r12"},
                    NameCase{"UniqueWithoutPattern", nullptr, 1, 0, "_r0"}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.name); });

TEST(UniqueCloneCounter, TwoThreadsNeverTakeTheSameNumber)
{
    constexpr int kEach = 5000;
    auto take = [] {
        std::vector<uint32_t> got;
        got.reserve(kEach);
        for (int i = 0; i < kEach; ++i)
            got.push_back(TakeUniqueCloneNumber());
        return got;
    };
    auto first = std::async(std::launch::async, take);
    auto second = std::async(std::launch::async, take);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    std::vector<uint32_t> all = first.get();
    const std::vector<uint32_t> more = second.get();
    all.insert(all.end(), more.begin(), more.end());
    std::set<uint32_t> distinct(all.begin(), all.end());
    EXPECT_EQ(distinct.size(), all.size());
}

class NodeCloneTest : public testing::Test {
protected:
    NodeCloneTest() : fixture_(128)
    {
        RegisterLogicBehaviours();
        RegisterBehaviourClass<SimulationObjectBase>(kSimulationObjectClass, 0);
        RegisterBehaviourClass<LoggingBehaviour>("LoggingBehaviour", 0);
        world_.CreateAttachmentPool(16);
    }
    ~NodeCloneTest() override
    {
        // Every top-level node goes, each taking its subtree.
        std::vector<CQWorldNode*> top;
        if (CQWorldNode* first = sector_->firstTopLevel) {
            CQWorldNode* at = first;
            do {
                top.push_back(at);
                at = at->NextSibling().Resolve();
            } while (at != nullptr && at->Handle() != first->Handle());
        }
        for (CQWorldNode* node : top)
            node->Release();
    }
    CQWorldNode* Node(const char* name, CQWorldNode* parent = nullptr)
    {
        CQWorldNode* node = AllocWorldNode(0);
        node->Flags() |= kNodeEnabled;
        node->NameHashField() = HashName(name);
        auto* t = new Transform(0);
        t->AddRef(0);
        node->TransformField() = t;
        node->BaseTransform() = t;
        if (parent != nullptr)
            sector_->AddNodeUnder(node, parent);
        else
            sector_->AddNode(node, nullptr);
        world_.AddToNameTree(node);
        return node;
    }
    LoggingBehaviour* Behaviour(CQWorldNode* node, uint8_t kind, const char* name, bool notCloned = false)
    {
        auto* b = new LoggingBehaviour(node, kind, name);
        b->creationHash = HashName("LoggingBehaviour");
        if (notCloned)
            b->flags |= kBehaviourNotCloned;
        node->AddBehaviour(b);
        return b;
    }
    // Name hashes of the ring from `first`.
    static std::vector<uint32_t> Ring(CQWorldNode* first)
    {
        std::vector<uint32_t> out;
        CQWorldNode* at = first;
        do {
            out.push_back(at->NameHash());
            at = at->NextSibling().Resolve();
        } while (at != nullptr && at->Handle() != first->Handle() && out.size() < 64);
        return out;
    }
    static int CountKind(const CQWorldNode* node, uint8_t kind)
    {
        int n = 0;
        EachBehaviour(node, [&](CQBehaviour* b) { n += b->kind == kind ? 1 : 0; });
        return n;
    }

    // Before the fixture: the classes registered here go with the test.
    test_support::OwnBehaviourTable table_{64};
    BehaviourFixture fixture_;
    TestWorld world_;
    CQSector* sector_ = world_.MakeSector("World", 7);
};

TEST_F(NodeCloneTest, BehavioursFlaggedNotClonedStayBehindAndTheTimerIsCopiedOnce)
{
    // Test behaviours are made anew through their class with the user kind, so the copy
    // counts one of that kind for the one that was cloned.
    CQWorldNode* rock = Node("Rock");
    Behaviour(rock, kBehaviourKindUser, "kept");
    Behaviour(rock, kBehaviourKindUser, "left", true);
    rock->SetTimer(2.5f);
    rock->SetCounter(4);
    CQWorldNode* copy = rock->Clone(nullptr, sector_, 0, "%s_c", 0, 0, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->NameHash(), HashName("Rock_c"));
    EXPECT_EQ(CountKind(copy, kBehaviourKindUser), 1);
    EXPECT_EQ(CountKind(copy, kBehaviourKindTimerCounter), 1) << "paired by kind, never made twice";
    EXPECT_FLOAT_EQ(copy->GetTimerValue(), 2.5f);
    EXPECT_EQ(copy->GetCounterValue(), 4);
    EXPECT_TRUE(copy->LifeFlags() & 0x4);
    EXPECT_NE(copy->TransformField(), rock->TransformField());
}

TEST_F(NodeCloneTest, TheSimulationObjectIsMadeAnewNotCloned)
{
    CQWorldNode* rock = Node("Rock");
    CQBehaviour* object = CQBehaviour::Create(HashName(kSimulationObjectClass), rock, nullptr, nullptr, nullptr);
    ASSERT_NE(object, nullptr);
    rock->AddBehaviour(object);
    rock->SimulationObject() = object;
    CQWorldNode* copy = rock->Clone(nullptr, sector_, 0, "%s_c", 0, 0, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->SimulationObject(), nullptr);
    EXPECT_NE(copy->SimulationObject(), object);
    EXPECT_EQ(copy->SimulationObject()->node, copy);
    EXPECT_EQ(CountKind(copy, kBehaviourKindSimulationObject), 1);
}

TEST_F(NodeCloneTest, TwoUniqueClonesOfOneSourceGetDifferentNames)
{
    CQWorldNode* rock = Node("Rock");
    CQWorldNode* a = rock->Clone(nullptr, sector_, 0, "%s", 0, 0, 1, nullptr);
    CQWorldNode* b = rock->Clone(nullptr, sector_, 0, "%s", 0, 0, 1, nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->NameHash(), b->NameHash());
    EXPECT_NE(a->NameHash(), rock->NameHash());
}

TEST_F(NodeCloneTest, SiblingsIntoTheSameRingAreCopiedOnceAndNoCopyIsCopied)
{
    CQWorldNode* s = Node("S");
    Node("X");
    Node("Y");
    CQWorldNode* copy = s->Clone(s, sector_, 1, "%s_c", 0, 1, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    const std::vector<uint32_t> expected = {HashName("S"), HashName("S_c"), HashName("X_c"), HashName("Y_c"),
                                            HashName("X"), HashName("Y")};
    EXPECT_EQ(Ring(s), expected);
    CQWorldNode* at = s;
    do {
        EXPECT_EQ(at->LifeFlags() & 0x1, 0) << "the walk's marks are gone";
        at = at->NextSibling().Resolve();
    } while (at->Handle() != s->Handle());
}

TEST_F(NodeCloneTest, ChildrenAreCopiedUnderTheCloneWholeTree)
{
    CQWorldNode* p = Node("P");
    Node("C1", p);
    CQWorldNode* c2 = Node("C2", p);
    Node("G", c2);
    CQWorldNode* copy = p->Clone(nullptr, sector_, 0, "%s_k", 1, 0, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    CQWorldNode* first = copy->FirstChild().Resolve();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Ring(first), (std::vector<uint32_t>{HashName("C1_k"), HashName("C2_k")}));
    CQWorldNode* c2k = first->NextSibling().Resolve();
    CQWorldNode* g = c2k->FirstChild().Resolve();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(Ring(g), (std::vector<uint32_t>{HashName("G_k")}));
    EXPECT_EQ(Ring(p->FirstChild().Resolve()), (std::vector<uint32_t>{HashName("C1"), HashName("C2")}))
        << "the source keeps its own children";
}

TEST_F(NodeCloneTest, ACloneInARunningWorldIsActiveWhenReturned)
{
    world_.loadStage = kWorldLastStage + 1;
    CQWorldNode* rock = Node("Rock");
    LoggingBehaviour* b = Behaviour(rock, 11, "b");
    (void)b;
    test_support::BehaviourLog().clear();
    CQWorldNode* copy = rock->Clone(nullptr, sector_, 0, "%s_c", 0, 0, 0, nullptr);
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->LifeFlags() & kNodeActivated);
    EXPECT_EQ(copy->LoadStage(), kWorldLastStage + 1);
    const auto& log = test_support::BehaviourLog();
    EXPECT_NE(std::find_if(log.begin(), log.end(), [](const std::string& line) { return line.rfind("b:Activate", 0) == 0; }),
              log.end());
}

TEST_F(NodeCloneTest, AnAttachmentIsCopiedByNameAndRecordsOfCopiesMoveToTheParentsClone)
{
    world_.loadStage = 1;  // past stage 0: clones resolve their attachments at once
    CQWorldNode* q = Node("Q");
    CQWorldNode* rock = Node("Rock");
    auto* offset = new Transform(0);
    offset->SetPositionXYZ(0.0f, 2.0f, 0.0f);
    rock->LoadStage() = 1;
    rock->AttachToNode(q, 0, kAttachPosition, offset, 0);
    offset->Release(0);
    CQWorldNode* copy = rock->Clone(nullptr, sector_, 0, "%s_c", 0, 0, 0, nullptr);
    auto* record = static_cast<NodeAttachment*>(copy->Attachment());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->parentHash, HashName("Q"));
    EXPECT_EQ(record->parent, q) << "resolved by name at its stage 0";
    EXPECT_EQ(record->offset, &record->ownTransform);
    EXPECT_FLOAT_EQ(record->offset->position.y, 2.0f);

    // A child attached to its parent: the copy of the child follows the copy of the parent.
    CQWorldNode* p = Node("P");
    p->LoadStage() = 1;
    CQWorldNode* c = Node("C", p);
    c->LoadStage() = 1;
    c->AttachToNode(p, 0, kAttachPosition, nullptr, 0);
    CQWorldNode* pk = p->Clone(nullptr, sector_, 0, "%s_k", 1, 0, 0, nullptr);
    ASSERT_NE(pk, nullptr);
    CQWorldNode* ck = pk->FirstChild().Resolve();
    ASSERT_NE(ck, nullptr);
    auto* moved = static_cast<NodeAttachment*>(ck->Attachment());
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->parent, pk);
    EXPECT_EQ(moved->flags & kAttachCloned, 0u);
    EXPECT_EQ(moved->parentTransform, pk->TransformField());
    EXPECT_EQ(pk->Attachments(), moved);
    auto* original = static_cast<NodeAttachment*>(p->Attachments());
    ASSERT_NE(original, nullptr);
    EXPECT_EQ(original->node, c);
    EXPECT_EQ(original->next, original) << "only the source child's record stays with P";
}

} // namespace
