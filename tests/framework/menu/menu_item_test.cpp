#include "framework/menu/menu_item.h"

#include "framework/input/cursor_regions.h"
#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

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

} // namespace
