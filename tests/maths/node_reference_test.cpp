#include "maths/node_reference.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct TestNode {
    uint8_t sectorSlot;
    uint8_t nodeIndex;
    uint16_t serial;
    uint32_t hash;
    uint32_t NameHash() const { return hash; }
};

// The world's answer for the test nodes: one node, found by its name hash.
TestNode* gWorldNode = nullptr;
const TestNode* gLastContext = nullptr;

TestNode* ResolveNodeReference(const CQNodeReference& reference, TestNode* context)
{
    gLastContext = context;
    if (gWorldNode && gWorldNode->hash == reference.nameHash)
        return gWorldNode;
    return nullptr;
}

void ExpectHandle(const CQCheckedNodeHandle& h, uint8_t slot, uint8_t index, uint16_t serial)
{
    EXPECT_EQ(h.sectorSlot, slot);
    EXPECT_EQ(h.nodeIndex, index);
    EXPECT_EQ(h.serial, serial);
}

TEST(NodeReference, SetFromNodeAndFromNull)
{
    TestNode node{3, 17, 0x1234, 0xCAFEF00Du};
    CQNodeReference ref{};
    ref.scope = 9;
    ref.Set(&node);
    EXPECT_EQ(ref.nameHash, 0xCAFEF00Du);
    EXPECT_EQ(ref.scope, 0u);
    ExpectHandle(ref.handle, 3, 17, 0x1234);

    ref.Set(static_cast<const TestNode*>(nullptr));
    EXPECT_EQ(ref.nameHash, 0u);
    EXPECT_EQ(ref.scope, 0u);
    ExpectHandle(ref.handle, 0xFF, 0xFF, 0);
}

TEST(NodeReference, RefreshCachesFoundHandleOrNone)
{
    TestNode moved{5, 2, 77, 0xAAu};
    TestNode context{0, 0, 0, 0};
    CQNodeReference ref{0xAAu, 4, {1, 1, 1}};
    gWorldNode = &moved;
    EXPECT_EQ(ref.Refresh(&context), &moved);
    EXPECT_EQ(gLastContext, &context);
    ExpectHandle(ref.handle, 5, 2, 77);

    gWorldNode = nullptr;
    EXPECT_EQ(ref.Refresh(&context), nullptr);
    ExpectHandle(ref.handle, 0xFF, 0xFF, 0);
    EXPECT_EQ(ref.nameHash, 0xAAu);
    EXPECT_EQ(ref.scope, 4u);
}

TEST(Countdown, SetPeriodEndlessAndFinite)
{
    CCountdown c;
    std::memset(&c, 0xAB, sizeof(c));
    c.SetPeriod(-1.0f);
    EXPECT_EQ(c.flags, CCountdown::kFlagEndless);
    EXPECT_EQ(c.remaining, -1.0f);
    EXPECT_EQ(c.period, -1.0f);

    std::memset(&c, 0xAB, sizeof(c));
    c.SetPeriod(2.5f);
    EXPECT_EQ(c.flags, 0);
    EXPECT_EQ(c.period, 2.5f);
    EXPECT_EQ(c.remaining, 2.5f);
    for (uint32_t a : c.accumulators)
        EXPECT_EQ(a, 0u);
}

TEST(Countdown, ResetAndSetEndlessTouchOnlyTheirBits)
{
    CCountdown c{};
    c.period = 4.0f;
    c.remaining = 1.0f;
    c.accumulators[2] = 99;
    c.flags = CCountdown::kFlagRunning | CCountdown::kFlagEndless | 0x80;
    c.Reset();
    EXPECT_EQ(c.remaining, 4.0f);
    EXPECT_EQ(c.accumulators[2], 0u);
    EXPECT_EQ(c.flags, CCountdown::kFlagEndless | 0x80);

    c.SetEndless(0);
    EXPECT_EQ(c.flags, 0x80);
    c.SetEndless(7);
    EXPECT_EQ(c.flags, CCountdown::kFlagEndless | 0x80);
}

TEST(ResourceFindFlags, SetsBothBitsOnTheSource)
{
    EXPECT_EQ(ResourceFindFlags::Make(0, 2, ResourceFindFlags{0}).bits, 0x05);
    EXPECT_EQ(ResourceFindFlags::Make(0, 1, ResourceFindFlags{0}).bits, 0x03);
    EXPECT_EQ(ResourceFindFlags::Make(0, 1, ResourceFindFlags{0x40}).bits, 0x43);
}


// --- Menu items -------------------------------------------------------------------------

constexpr int32_t kItemAllocId = 18;

class MenuItems : public ::testing::Test {
protected:
    void SetUp() override { SetCursorSystemActive(true); }
    void TearDown() override
    {
        SetCursorSystemActive(false);
    }
};

TEST_F(MenuItems, CreateStateMakesTheStateOnceAndKeepsAnExistingOne)
{
    MenuItem item;
    MenuItemState* state = item.CreateState<MenuItemFlagState>(kItemAllocId);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(item.state, state);
    EXPECT_EQ(state->flag, 0);
    EXPECT_EQ(state->word, 0u);
    EXPECT_EQ(static_cast<MenuItemFlagState*>(state)->extra & MenuItemFlagState::kExtraBit, 0);

    state->word = 5;
    EXPECT_EQ(item.CreateState<MenuItemState>(kItemAllocId), nullptr);
    EXPECT_EQ(item.state, state);
    EXPECT_EQ(item.state->word, 5u);
}

TEST_F(MenuItems, StateWithAnArrayGetsTheIdsAllocationAndCanGrow)
{
    MenuItem item;
    auto* state = static_cast<MenuItemListState*>(item.CreateState<MenuItemListState>(kItemAllocId));
    ASSERT_NE(state, nullptr);
    state->values.PushBack(7);
    EXPECT_EQ(state->values.Count(), 1u);
}

TEST_F(MenuItems, StateWithoutMemoryLeavesTheItemWithout)
{
    MenuItem item;
    test_support::FullHeap full;
    MenuItemState* state;
    {
        test_support::RedirectDefaultHeap redirect(full.get());
        state = item.CreateState<MenuItemState>(kItemAllocId);
    }
    EXPECT_EQ(state, nullptr);
    EXPECT_TRUE(item.HasNoState());
}

TEST_F(MenuItems, BindingIsMadeOnlyWhenTheItemMayHaveOne)
{
    struct Case {
        const char* what;
        bool cursor;
        int32_t mode;
        bool made;
        uint8_t stateFlags;
    };
    const Case cases[] = {
        {"plain item", true, 0, true, 0},
        {"finishing mode marks the state flag", true, MenuItem::kBindingModeFinish, true, MenuItem::kStateFlagBound},
        {"no-binding mode", true, MenuItem::kBindingModeNone, false, 0},
        {"cursor system not set up", false, 0, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCursorSystemActive(c.cursor);
        MenuItem item;
        item.bindingMode = c.mode;
        MenuItemBinding* binding = item.CreateBinding<MenuItemCopiedBinding>(kItemAllocId);
        EXPECT_EQ(binding != nullptr, c.made);
        EXPECT_EQ(item.binding, binding);
        EXPECT_EQ(item.stateFlags, c.stateFlags);
        if (binding != nullptr) {
            ASSERT_NE(item.bindingHolder, nullptr);
            EXPECT_EQ(binding->holder, item.bindingHolder);
            for (uint32_t word : static_cast<MenuItemCopiedBinding*>(binding)->words)
                EXPECT_EQ(word, 0u);
        } else {
            EXPECT_EQ(item.bindingHolder, nullptr);
        }
    }
}

TEST_F(MenuItems, SecondBindingIsRefusedAndTheFirstStays)
{
    MenuItem item;
    MenuItemBinding* first = item.CreateBinding<MenuItemBinding>(kItemAllocId);
    ASSERT_NE(first, nullptr);
    void* holder = item.bindingHolder;
    EXPECT_EQ(item.CreateBinding<MenuItemBinding>(kItemAllocId), nullptr);
    EXPECT_EQ(item.binding, first);
    EXPECT_EQ(item.bindingHolder, holder);
}

TEST_F(MenuItems, BindingWithoutMemoryDoesNotMarkTheState)
{
    MenuItem item;
    item.bindingMode = MenuItem::kBindingModeFinish;
    test_support::FullHeap full;
    MenuItemBinding* binding;
    {
        // Neither the holder nor the binding finds room.
        test_support::RedirectDefaultHeap redirect(full.get());
        binding = item.CreateBinding<MenuItemBinding>(kItemAllocId);
    }
    EXPECT_EQ(binding, nullptr);
    EXPECT_EQ(item.bindingHolder, nullptr);
    EXPECT_EQ(item.binding, nullptr);
    EXPECT_EQ(item.stateFlags, 0);
}

// --- Menu request queue -----------------------------------------------------------------

struct MenuNode {
    const MenuNode* parent;
};

int IsDescendantOf(const MenuNode* node, const MenuNode* ancestor)
{
    if (node == nullptr || ancestor == nullptr)
        return 0;
    for (const MenuNode* at = node->parent; at != nullptr; at = at->parent) {
        if (at == ancestor)
            return 1;
    }
    return 0;
}

struct MenuComponent {
    const MenuNode* node;
    const MenuNode* Node() const { return node; }
};

using Queue = MenuRequestQueue<MenuComponent>;

class MenuRequests : public ::testing::Test {
protected:
    MenuRequests() : queue(MemoryCategoryTable[kMemCategoryDefault]) {}

    void Request(MenuComponent* component, uint32_t word)
    {
        queue.requests.PushBack(MenuRequest<MenuComponent>{component, word, 0.5f, 0, 1});
    }
    void Texture(MenuComponent* component, uint32_t word)
    {
        queue.textureRequests.PushBack(MenuTextureRequest<MenuComponent>{component, {word, 0}});
    }
    std::vector<uint32_t> RequestWords() const
    {
        std::vector<uint32_t> words;
        for (const auto* r = queue.requests.Begin(); r != queue.requests.End(); ++r) {
            EXPECT_EQ(r->live, 1);
            words.push_back(r->word);
        }
        return words;
    }
    std::vector<uint32_t> TextureWords() const
    {
        std::vector<uint32_t> words;
        for (const auto* r = queue.textureRequests.Begin(); r != queue.textureRequests.End(); ++r)
            words.push_back(r->words[0]);
        return words;
    }

    MenuNode root{nullptr};
    MenuNode child{&root};
    MenuNode grandChild{&child};
    MenuNode other{nullptr};
    MenuComponent page{&root};
    MenuComponent button{&grandChild};
    MenuComponent stranger{&other};
    Queue queue;
};

TEST_F(MenuRequests, RemovesTheFirstMatchFromEachArrayFillingTheGapFromTheBack)
{
    Request(&page, 1);
    Request(&stranger, 2);
    Request(&page, 3);
    Request(&stranger, 4);
    Texture(&stranger, 10);
    Texture(&page, 11);
    Texture(&page, 12);

    queue.RemoveFirstFor(&page, 0, queue.textureRequests);
    EXPECT_EQ(TextureWords(), (std::vector<uint32_t>{10, 12}));
    EXPECT_EQ(RequestWords(), (std::vector<uint32_t>{4, 2, 3}));

    // The page's last requests were the last of their arrays: nothing moves.
    queue.RemoveFirstFor(&page, 0, queue.textureRequests);
    EXPECT_EQ(TextureWords(), (std::vector<uint32_t>{10}));
    EXPECT_EQ(RequestWords(), (std::vector<uint32_t>{4, 2}));

    // Nothing of the page is left.
    queue.RemoveFirstFor(&page, 0, queue.textureRequests);
    EXPECT_EQ(TextureWords(), (std::vector<uint32_t>{10}));
    EXPECT_EQ(RequestWords(), (std::vector<uint32_t>{4, 2}));
    queue.RemoveFirstFor(&stranger, 0, queue.textureRequests);
    EXPECT_TRUE(TextureWords().empty());
    EXPECT_EQ(RequestWords(), (std::vector<uint32_t>{2}));
}

TEST_F(MenuRequests, WideningAlsoMatchesComponentsBelowTheGivenOne)
{
    Request(&button, 1);
    Texture(&button, 10);

    queue.RemoveFirstFor(&page, 0, queue.textureRequests);
    EXPECT_EQ(RequestWords(), (std::vector<uint32_t>{1}));
    EXPECT_EQ(TextureWords(), (std::vector<uint32_t>{10}));
    queue.RemoveFirstFor(&stranger, 1, queue.textureRequests);
    EXPECT_EQ(RequestWords(), (std::vector<uint32_t>{1}));

    queue.RemoveFirstFor(&page, 1, queue.textureRequests);
    EXPECT_TRUE(RequestWords().empty());
    EXPECT_TRUE(TextureWords().empty());
}

TEST_F(MenuRequests, MovedRequestLeavesItsOldPlaceNotLive)
{
    Request(&page, 1);
    Request(&stranger, 2);
    MenuRequest<MenuComponent>* slots = queue.requests.Begin();
    queue.RemoveFirstFor(&page, 0, queue.textRequests);
    ASSERT_EQ(queue.requests.Count(), 1u);
    EXPECT_EQ(slots[0].word, 2u);
    EXPECT_EQ(slots[0].live, 1);
    EXPECT_EQ(slots[1].live, 0);  // storage stays: the array does not shrink its block
}

} // namespace
