// Item loops and default merging over lists drawn at random from fixed seeds: brackets out of
// order, unclosed, empty or nested, stray closing markers, no items, merge modes outside 0 to
// 2, empty own and default lists. Each result is checked against a model of the lists as
// token sequences, and every step made is deleted again.

#include "framework/actions/action_list_helpers.h"
#include "framework/actions/menu_default_actions.h"

#include "engine/designer/action_list.h"
#include "engine/world/world_node.h"
#include "support/case_random.h"
#include "support/logging_behaviour.h"
#include "support/memory_system.h"
#include "support/menu_test_features.h"
#include "support/test_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

namespace {

using namespace korvex::framework::actions;
using test_support::MenuTestStep;

// A list as the model sees it: steps with their target (0 none, -1 the template, k item k) and
// the two markers (a LoopForEachItem's target is its template).
struct FzToken {
    enum Kind { Step, Begin, End } kind;
    int32_t tag;
    int32_t target;
    bool reverse;
    bool operator==(const FzToken& o) const
    {
        return kind == o.kind && target == o.target && (kind != Step || tag == o.tag) &&
               (kind != Begin || reverse == o.reverse);
    }
};
using FzTokens = std::vector<FzToken>;

void PrintTo(const FzToken& t, std::ostream* os)
{
    if (t.kind == FzToken::Begin)
        *os << (t.reverse ? "B~" : "B") << t.target;
    else if (t.kind == FzToken::End)
        *os << "E";
    else
        *os << t.tag << "@" << t.target;
}

// The unrolling as its rules give it, on tokens.
FzTokens ModelUnroll(FzTokens list, int32_t items)
{
    for (;;) {
        auto first = [&](FzToken::Kind kind) {
            for (size_t i = 0; i < list.size(); ++i)
                if (list[i].kind == kind)
                    return int(i);
            return -1;
        };
        const int b = first(FzToken::Begin);
        const int e = first(FzToken::End);
        if (b < 0) {
            if (e >= 0)
                list.erase(list.begin() + e);
            return list;
        }
        int nb = -1;
        for (size_t i = size_t(b) + 1; i < list.size() && nb < 0; ++i)
            if (list[i].kind == FzToken::Begin)
                nb = int(i);
        int e2 = e;
        if (nb >= 0 && (e < 0 || e > nb))
            e2 = -1;  // the closing marker belongs to the next loop
        const FzToken begin = list[size_t(b)];
        const int bodyEnd = e2 > b ? e2 : nb >= 0 ? nb : int(list.size());
        const FzTokens body(list.begin() + b + 1, list.begin() + bodyEnd);
        FzTokens copies;
        for (int32_t n = 0; n < items; ++n) {
            const int32_t item = begin.reverse ? items - n : n + 1;
            for (FzToken token : body) {
                if (token.kind != FzToken::End && begin.target != 0 && token.target == begin.target)
                    token.target = item;
                copies.push_back(token);
            }
        }
        FzTokens next(list.begin(), list.begin() + b);
        next.insert(next.end(), copies.begin(), copies.end());
        for (int i = bodyEnd; i < int(list.size()); ++i)
            if (i != e2)
                next.push_back(list[size_t(i)]);
        if (e2 >= 0 && e2 < b)
            next.erase(next.begin() + e2);
        list = next;
    }
}

class MenuActionFuzz : public ::testing::Test {
protected:
    static constexpr uint32_t kTemplateHash = 0x7f000001;
    static constexpr uint32_t kItemHashes[] = {0x7f000011, 0x7f000012, 0x7f000013};

    MenuActionFuzz() : fixture_(64), sector_(world_.MakeSector("FuzzMenus", 5))
    {
        test_support::EnsureMemorySystem();
        template_ = Named(kTemplateHash);
        for (uint32_t hash : kItemHashes)
            items_.push_back(Named(hash));
    }
    ~MenuActionFuzz() override
    {
        for (CQWorldNode* node : nodes_)
            node->Release();
        EXPECT_EQ(test_support::TheMenuTestLog().live, live_);
    }
    CQWorldNode* Named(uint32_t hash)
    {
        CQWorldNode* node = test_support::AddTopLevelNode(sector_);
        world_.Name(node, hash);
        nodes_.push_back(node);
        return node;
    }
    CQWorldNode* NodeOf(int32_t target) const
    {
        return target == -1 ? template_ : target > 0 ? items_[size_t(target - 1)] : nullptr;
    }
    int32_t TargetOf(const NodeValue& value) const
    {
        if (value.nameHash == kTemplateHash)
            return -1;
        for (size_t i = 0; i < items_.size(); ++i)
            if (value.nameHash == kItemHashes[i])
                return int32_t(i) + 1;
        return 0;
    }
    CQActionListEntry* Build(const FzTokens& tokens)
    {
        std::vector<MenuTestStep> planned;
        for (const FzToken& t : tokens) {
            if (t.kind == FzToken::Begin)
                planned.push_back(test_support::LoopBegin(NodeOf(t.target), t.reverse));
            else if (t.kind == FzToken::End)
                planned.push_back(test_support::LoopEnd());
            else
                planned.push_back(test_support::TagAt(t.tag, NodeOf(t.target)));
        }
        return test_support::MakeMenuTestList(planned);
    }
    FzTokens Read(CQActionListEntry* head) const
    {
        FzTokens tokens;
        for (uint32_t i = 0; i < Count(head); ++i) {
            CQActionListEntry* entry = EntryAt(head, i);
            const uint32_t hash = EntryNameHash(entry);
            if (hash == kLoopForEachItemHash) {
                auto* begin = static_cast<test_support::faMenuTestLoopBegin*>(entry);
                tokens.push_back({FzToken::Begin, 0, TargetOf(begin->params.templateNode), begin->params.reverse != 0});
            } else if (hash == kLoopNextItemHash) {
                tokens.push_back({FzToken::End, 0, 0, false});
            } else {
                auto* step = static_cast<test_support::faMenuTestStep*>(entry);
                tokens.push_back({FzToken::Step, step->params.tag, TargetOf(step->params.target), false});
            }
        }
        return tokens;
    }
    FzTokens RandomTokens(std::mt19937& random, int maxLength)
    {
        FzTokens tokens;
        const int length = int(random() % uint32_t(maxLength + 1));
        for (int i = 0; i < length; ++i) {
            const uint32_t kind = random() % 6;
            if (kind == 0)
                tokens.push_back({FzToken::Begin, 0, random() % 4 != 0 ? -1 : 0, random() % 2 == 0});
            else if (kind == 1)
                tokens.push_back({FzToken::End, 0, 0, false});
            else
                tokens.push_back({FzToken::Step, int32_t(random() % 50), random() % 2 == 0 ? -1 : 0, false});
        }
        return tokens;
    }

    test_support::ScopedMenuTestFeatures features_;
    int live_ = test_support::TheMenuTestLog().live;
    test_support::BehaviourFixture fixture_;
    test_support::TestWorld world_;
    CQSector* sector_;
    CQWorldNode* template_ = nullptr;
    std::vector<CQWorldNode*> items_;
    std::vector<CQWorldNode*> nodes_;
};

class FzItems : public LoopItemSource {
public:
    FzItems(const std::vector<CQWorldNode*>& nodes, uint32_t count) : nodes_(nodes), count_(count) {}
    uint32_t GetItemCount() const override { return count_; }
    CQWorldNode* GetItemNode(uint32_t index) const override { return nodes_[index]; }

private:
    const std::vector<CQWorldNode*>& nodes_;
    uint32_t count_;
};

TEST_F(MenuActionFuzz, RandomLoopListsUnrollAsTheModelSays)
{
    constexpr uint32_t kSeed = 0x118;
    constexpr int kCases = 400;
    for (int c = 0; c < kCases; ++c) {
        std::mt19937 random = test_support::CaseRandom(kSeed, uint64_t(c));
        const FzTokens tokens = RandomTokens(random, c % 4 == 3 ? 9 : 6);
        const uint32_t items = random() % 4;
        CQActionListEntry* list = Build(tokens);
        const FzItems source(items_, items);
        ExpandActionListLoops(&list, template_, &source, nullptr);
        const FzTokens expected = ModelUnroll(tokens, int32_t(items));
        ASSERT_EQ(Read(list), expected) << "case " << c << " of seed " << kSeed;
        DestroyActionList(list);
    }
}

TEST_F(MenuActionFuzz, RandomMergesEndAsTheFlagAndModeSay)
{
    constexpr uint32_t kSeed = 0x119;
    constexpr int kCases = 300;
    for (int c = 0; c < kCases; ++c) {
        std::mt19937 random = test_support::CaseRandom(kSeed, uint64_t(c));
        FzTokens own;
        FzTokens defaults;
        for (uint32_t i = random() % 4; i > 0; --i)
            own.push_back({FzToken::Step, int32_t(random() % 50), 0, false});
        for (uint32_t i = random() % 3; i > 0; --i)
            defaults.push_back({FzToken::Step, int32_t(100 + random() % 50), 0, false});
        const int32_t useOwn = int32_t(random() % 3);  // 2: a flag byte other than 1 counts as set
        const int32_t mode = int32_t(random() % 7) - 1;
        CQActionListEntry* slot = Build(own);
        CQActionListEntry* def = Build(defaults);
        MergeDefaultActionList(useOwn, mode, &slot, def, items_[0], nullptr);
        FzTokens expected;
        if (useOwn == 0) {
            expected = defaults;
        } else if (own.empty()) {
            expected = mode == kMergeOwnOnly ? FzTokens{} : defaults;
        } else if (mode == kMergeDefaultsFirst) {
            expected = defaults;
            expected.insert(expected.end(), own.begin(), own.end());
        } else if (mode == kMergeOwnFirst) {
            expected = own;
            expected.insert(expected.end(), defaults.begin(), defaults.end());
        } else {
            expected = own;
        }
        ASSERT_EQ(Read(slot), expected) << "case " << c << " of seed " << kSeed;
        ASSERT_EQ(Read(def), defaults) << "case " << c;
        DestroyActionList(slot);
        DestroyActionList(def);
    }
}

} // namespace
