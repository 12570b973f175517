// The game block's field order at the program's pointer width, and its initial state.

#include "game/world/custom_user_data.h"

#include "platform/kernel/base/name_hash.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

constexpr size_t P = sizeof(void*);

size_t RoundUp(size_t value, size_t to)
{
    return (value + to - 1) / to * to;
}

TEST(WendralCustomUserDataLayout, MovementBlockFieldsFollowTheNodePointerInOrder)
{
    EXPECT_EQ(offsetof(WendralMovementBlock, node), 0u);
    EXPECT_EQ(offsetof(WendralMovementBlock, elapsed), P);
    EXPECT_EQ(offsetof(WendralMovementBlock, intervalTimer), P + 4);
    EXPECT_EQ(offsetof(WendralMovementBlock, duration), P + 8);
    EXPECT_EQ(offsetof(WendralMovementBlock, paused), P + 12);
    EXPECT_EQ(offsetof(WendralMovementBlock, endMode), P + 16);
    EXPECT_EQ(offsetof(WendralMovementBlock, easing), P + 20);
    EXPECT_EQ(offsetof(WendralMovementBlock, start), P + 24);
    EXPECT_EQ(offsetof(WendralMovementBlock, end), P + 40);
    EXPECT_EQ(offsetof(WendralMovementBlock, interpolation), P + 56);
    EXPECT_EQ(offsetof(WendralMovementBlock, randomRange), P + 56) << "rotate and shake share field 10";
    EXPECT_EQ(offsetof(WendralMovementBlock, interval), P + 60);
    EXPECT_EQ(offsetof(WendralMovementBlock, rotateWithNode), P + 64);
    EXPECT_EQ(sizeof(WendralMovementBlock), RoundUp(P + 68, P));
    EXPECT_EQ(offsetof(WendralMovementSlots, blocks), P) << "the 32-bit mask, padded to the pointer";
}

TEST(WendralCustomUserDataLayout, MaterialSlotHoldsItsNodeAfterTheIndexByte)
{
    EXPECT_EQ(offsetof(WendralMaterialSlot, index), 0u);
    EXPECT_EQ(offsetof(WendralMaterialSlot, node), P);
    EXPECT_EQ(offsetof(WendralMaterialSlot, duration), 2 * P);
    EXPECT_EQ(offsetof(WendralMaterialSlot, elapsed), 2 * P + 4);
    EXPECT_EQ(offsetof(WendralMaterialSlot, paused), 2 * P + 8);
    EXPECT_EQ(offsetof(WendralMaterialSlot, pass), 2 * P + 12);
    EXPECT_EQ(offsetof(WendralMaterialSlot, constantHash), 2 * P + 16);
    EXPECT_EQ(offsetof(WendralMaterialSlot, endMode), 2 * P + 20);
    EXPECT_EQ(offsetof(WendralMaterialSlot, easing), 2 * P + 24);
    EXPECT_EQ(offsetof(WendralMaterialSlot, values), 2 * P + 28);
}

TEST(WendralCustomUserDataInit, ClearsEverythingButTheSlotIndicesAndConstantNames)
{
    WendralCustomUserData data;
    std::memset(&data, 0xa5, sizeof data);
    data.Init();
    EXPECT_EQ(data.movements.activeMask, 0u);
    for (const WendralMovementBlock& block : data.movements.blocks) {
        EXPECT_EQ(block.node, nullptr);
        EXPECT_EQ(block.elapsed, 0.0f);
        EXPECT_EQ(block.duration, 0.0f);
        EXPECT_EQ(block.endMode, 0);
        EXPECT_EQ(block.rotateWithNode, 0);
    }
    EXPECT_EQ(data.materials.activeMask, 0u);
    const uint32_t names[kMaterialSlots] = {HashName("TintColor"), HashName("UVMulXYAddZW")};
    for (int slot = 0; slot < kMaterialSlots; ++slot) {
        const WendralMaterialSlot& s = data.materials.slots[slot];
        EXPECT_EQ(s.index, slot);
        EXPECT_EQ(s.constantHash, names[slot]);
        EXPECT_EQ(s.node, nullptr);
        EXPECT_EQ(s.duration, 0.0f);
        EXPECT_EQ(s.pass, 0);
        EXPECT_EQ(s.values[3], 0.0f);
    }
}

} // namespace
