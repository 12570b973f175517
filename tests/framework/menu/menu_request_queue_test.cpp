#include "framework/menu/menu_request_queue.h"

#include "support/memory_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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

struct QueueRequester {
    const MenuNode* node;
    const MenuNode* Node() const { return node; }
};

using Queue = MenuRequestQueue<QueueRequester>;

class MenuRequests : public ::testing::Test {
protected:
    MenuRequests() : queue(MemoryCategoryTable[kMemCategoryDefault]) {}

    void Request(QueueRequester* component, uint32_t word)
    {
        queue.requests.PushBack(MenuRequest<QueueRequester>{component, word, 0.5f, 0, 1});
    }
    void Texture(QueueRequester* component, uint32_t word)
    {
        queue.textureRequests.PushBack(MenuTextureRequest<QueueRequester>{component, {word, 0}});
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
    QueueRequester page{&root};
    QueueRequester button{&grandChild};
    QueueRequester stranger{&other};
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
    MenuRequest<QueueRequester>* slots = queue.requests.Begin();
    queue.RemoveFirstFor(&page, 0, queue.textRequests);
    ASSERT_EQ(queue.requests.Count(), 1u);
    EXPECT_EQ(slots[0].word, 2u);
    EXPECT_EQ(slots[0].live, 1);
    EXPECT_EQ(slots[1].live, 0);  // storage stays: the array does not shrink its block
}

} // namespace
