// The fifteen trick definitions: made before the game starts, in table order, so that their
// names take bits 0 to 14 of the trick name table.

#include "game/player/trick_definition.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
    const TrickDefinition* trick;
    const char* name;
    int32_t id;
    uint8_t category;
    int32_t value;
    uint8_t flag;
    const TrickDefinition* parent;
};

TEST(TrickDefinitions, TakeTheirBitsInTableOrder)
{
    const Row rows[] = {
        {&TrickHit, "Hit", 24, 0, 2, 2, &TrickDefinitionRoot},
        {&TrickGetIt, "GetIt", 4, 1, 11, 0, &TrickDefinitionRoot},
        {&TrickCut, "Cut", 23, 0, 13, 2, &TrickDefinitionRoot},
        {&TrickRisky, "Risky", 7, 1, 30, 0, &TrickDefinitionRoot},
        {&TrickShowOff, "ShowOff", 9, 1, 50, 0, &TrickDefinitionRoot},
        {&TrickBounce, "Bounce", 2, 1, 60, 0, &TrickDefinitionRoot},
        {&TrickBig0, "Big0", 0, 2, 200, 0, &TrickDefinitionRoot},
        {&TrickWendral, "Wendral", 1, 2, 250, 0, &TrickDefinitionRoot},
        {&TrickRopeBridge, "RopeBridge", 8, 2, 300, 0, &TrickDefinitionRoot},
        {&TrickPancake, "Pancake", 6, 1, 375, 0, &TrickDefinitionRoot},
        {&TrickTriangle, "Triangle", 12, 1, 390, 0, &TrickBig0},
        {&TrickSquare, "Square", 11, 3, 400, 0, &TrickBig0},
        {&TrickSponge, "Sponge", 10, 3, 450, 0, &TrickBig0},
        {&TrickCentipede, "Centipede", 3, 3, 650, 0, &TrickRopeBridge},
        {&TrickMShape, "MShape", 5, 3, 700, 0, &TrickDefinitionRoot},
    };
    for (int bit = 0; bit < 15; ++bit) {
        const Row& row = rows[bit];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.trick->bitIndex, bit);
        EXPECT_EQ(row.trick->bitMask, 1u << bit);
        EXPECT_STREQ(TrickNameTable[bit], row.name);
        EXPECT_EQ(row.trick->id, row.id);
        EXPECT_EQ(row.trick->category, row.category);
        EXPECT_EQ(row.trick->value, row.value);
        EXPECT_EQ(row.trick->flag, row.flag);
        EXPECT_EQ(row.trick->parent, row.parent);
    }
    EXPECT_EQ(TrickNameTable[15], nullptr);
    EXPECT_EQ(TrickDefinitionRoot.id, kNoTrickId);
    EXPECT_EQ(TrickDefinitionRoot.bitMask, 0u);
}

TEST(TrickDefinitions, ANameAlreadyInTheTableKeepsItsBit)
{
    const TrickDefinition again(&TrickDefinitionRoot, std::string("Cut").c_str(), 23, 0, 13, 2);
    EXPECT_EQ(again.bitIndex, 2);
    EXPECT_EQ(again.bitMask, 0x4u);
    EXPECT_EQ(TrickNameTable[15], nullptr);
    // Without a parent no bit is given.
    const TrickDefinition loose(nullptr, "Loose", 99, 0, 0, 0);
    EXPECT_EQ(loose.bitMask, 0u);
    EXPECT_EQ(TrickNameTable[15], nullptr);
}

} // namespace
