#pragma once
// Walls: nodes of the designer class `Wall` (or `WallWithFX`, which derives from it) whose
// record says how a player meets them. The values are read from the node's record field by
// field with their defaults; the game's wall features write them back.

#include "engine/core/node_reference.h"

#include <cstdint>

class CQWorldNode;

struct CWall {
    uint8_t m_Kill = 0;
    uint8_t spare = 0;
    uint8_t m_Bounces = 1;
    uint8_t m_CheckEnds = 1;
    float m_BounceCoef = 1.0f;
    float m_JumpSpeed = 500.0f;
    float m_SlideSpeed = 200.0f;
    // On disk and here 12 bytes; none by default.
    CQNodeReference m_Owner = {0, 0, kNoNodeHandle};
};

// The wall's values (the defaults for fields its record lacks); false, leaving `out` as it
// is, for a node that is not a wall. The record is outside input: a speed or coefficient that
// is not finite is refused with a message naming the node, and the default kept.
bool ReadWall(const CQWorldNode* node, CWall* out);
// The same fields read from any node's record that has them; false without a record.
bool ReadWallFields(const CQWorldNode* node, CWall* out);

// Writes the record's fields that are given (null skips one); false for a node that is not a
// wall. A field the record lacks is left out.
struct WallChanges {
    const uint8_t* kill = nullptr;
    const uint8_t* bounces = nullptr;
    const float* bounceCoef = nullptr;
    const float* jumpSpeed = nullptr;
    const float* slideSpeed = nullptr;
};
bool WriteWall(CQWorldNode* node, const WallChanges& changes);
