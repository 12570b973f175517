#include "engine/core/node_reference.h"

#include <gtest/gtest.h>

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

} // namespace
