#include "game/player/trick_definition.h"

#include <cstring>

const char* TrickNameTable[kTrickNameBits] = {};

TrickDefinition::TrickDefinition(const TrickDefinition* parentDefinition, const char* name, int32_t trickId,
                                 uint8_t trickCategory, int32_t trickValue, uint8_t trickFlag)
    : parent(parentDefinition), category(trickCategory), value(trickValue), flag(trickFlag), id(trickId)
{
    if (parent == nullptr)
        return;
    for (int slot = 0; slot < kTrickNameBits; ++slot) {
        if (TrickNameTable[slot] == nullptr)
            TrickNameTable[slot] = name;
        else if (std::strcmp(TrickNameTable[slot], name) != 0)
            continue;
        bitIndex = slot;
        bitMask = 1u << slot;
        return;
    }
}

constinit const TrickDefinition TrickDefinitionRoot(kNoTrickId);

// Built in this order, before the game starts, so that the names take bits 0 to 14 in it.
const TrickDefinition TrickHit(&TrickDefinitionRoot, "Hit", 24, 0, 2, 2);
const TrickDefinition TrickGetIt(&TrickDefinitionRoot, "GetIt", 4, 1, 11, 0);
const TrickDefinition TrickCut(&TrickDefinitionRoot, "Cut", 23, 0, 13, 2);
const TrickDefinition TrickRisky(&TrickDefinitionRoot, "Risky", 7, 1, 30, 0);
const TrickDefinition TrickShowOff(&TrickDefinitionRoot, "ShowOff", 9, 1, 50, 0);
const TrickDefinition TrickBounce(&TrickDefinitionRoot, "Bounce", 2, 1, 60, 0);
const TrickDefinition TrickBig0(&TrickDefinitionRoot, "Big0", 0, 2, 200, 0);
const TrickDefinition TrickWendral(&TrickDefinitionRoot, "Wendral", 1, 2, 250, 0);
const TrickDefinition TrickRopeBridge(&TrickDefinitionRoot, "RopeBridge", 8, 2, 300, 0);
const TrickDefinition TrickPancake(&TrickDefinitionRoot, "Pancake", 6, 1, 375, 0);
const TrickDefinition TrickTriangle(&TrickBig0, "Triangle", 12, 1, 390, 0);
const TrickDefinition TrickSquare(&TrickBig0, "Square", 11, 3, 400, 0);
const TrickDefinition TrickSponge(&TrickBig0, "Sponge", 10, 3, 450, 0);
const TrickDefinition TrickCentipede(&TrickRopeBridge, "Centipede", 3, 3, 650, 0);
const TrickDefinition TrickMShape(&TrickDefinitionRoot, "MShape", 5, 3, 700, 0);
