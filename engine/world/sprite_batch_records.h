#pragma once
// What the world's loader fills of a sector's sprite batches (kind 40): the batch and sprite
// records, held in the world's sprite storage, and the behaviour's list of them. The drawing
// behaviour derives from the list.

#include "engine/world/behaviour.h"

#include <cstdint>

class CQResource;

constexpr uint8_t kBehaviourKindSpriteBatches = 40;

struct SpriteRecord {
    float position[4];  // x, y, z, 1
    float width;
    float height;
    // Passed on to the sprite's draw (its angle); 0 takes the draw's other path.
    float mode;
    uint8_t flipU;
    uint8_t flipV;
    uint8_t colour[4];  // 7-bit channels
    float depthOffset;
    uint32_t nameHash;
};
static_assert(sizeof(SpriteRecord) == 44, "the sprite record is pointer-free");

struct SpriteBatchRecord {
    SpriteRecord* sprites;
    int32_t spriteCount;
    CQResource* texture;   // held while the behaviour is active; null when none is named
    int32_t textureWord;   // passed on when the texture is registered
    uint32_t textureName;  // 0: no texture
    int32_t blendCode;     // 4: opaque
};

class CQSpriteBatchList : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourSpriteBatches";

    explicit CQSpriteBatchList(CQWorldNode* node) : CQBehaviour(node, kBehaviourKindSpriteBatches) {}

    // Set by the world's loader (or a caller): the arrays are the caller's.
    SpriteBatchRecord* batches = nullptr;
    int32_t batchCount = 0;
};
