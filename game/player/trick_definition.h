#pragma once
// The fifteen tricks a player can perform, each described once for the whole program by a
// static definition; a trick's name takes a bit of the trick name table, and its bit is the
// trick's place in the trick list's mask.

#include <cstdint>

constexpr int kTrickNameBits = 32;
// The id of no trick: the root's, and the default of a designer parameter.
constexpr int32_t kNoTrickId = 25;

struct TrickDefinition {
    // The root every top-level trick hangs from: all zero but its id.
    constexpr explicit TrickDefinition(int32_t rootId) : id(rootId) {}
    // Stores the fields and, under a parent, gives the name its bit: a name already in the
    // table keeps its slot, a new one takes the first free slot; with all slots taken the
    // bit stays 0 and the mask empty.
    TrickDefinition(const TrickDefinition* parentDefinition, const char* name, int32_t trickId, uint8_t trickCategory,
                    int32_t trickValue, uint8_t trickFlag);

    const TrickDefinition* parent = nullptr;
    uint8_t category = 0;  // 0-3: not 0 adds the detector's gauge value to the player's gauge
    int32_t value = 0;     // the trick's worth
    uint8_t flag = 0;      // not 0: the player's other detectors are not reset
    int32_t bitIndex = 0;
    uint32_t bitMask = 0;
    int32_t id = 0;
};

// The names behind the bits, by exact comparison; empty slots are null.
extern const char* TrickNameTable[kTrickNameBits];

extern const TrickDefinition TrickDefinitionRoot;
extern const TrickDefinition TrickHit;
extern const TrickDefinition TrickGetIt;
extern const TrickDefinition TrickCut;
extern const TrickDefinition TrickRisky;
extern const TrickDefinition TrickShowOff;
extern const TrickDefinition TrickBounce;
extern const TrickDefinition TrickBig0;
extern const TrickDefinition TrickWendral;
extern const TrickDefinition TrickRopeBridge;
extern const TrickDefinition TrickPancake;
extern const TrickDefinition TrickTriangle;
extern const TrickDefinition TrickSquare;
extern const TrickDefinition TrickSponge;
extern const TrickDefinition TrickCentipede;
extern const TrickDefinition TrickMShape;
