#pragma once
// The current world: the world mode whose callbacks run now, null outside any. The mode stack
// sets it before each callback; code that works on another world for a while brackets that
// work with PushCurrentWorld and PopCurrentWorld.

class CQMode;

constexpr int kCurrentWorldDepth = 16;

// The mode whose callbacks run when it is a world mode (mode flag 8), else null.
extern CQMode* g_currentWorld;

// Saves the current world and makes the mode current when it is a world, else null; answers
// the saved value. Beyond 16 saved values the push is refused with a message and the current
// world stays; its pop is then refused too, so pairs stay balanced.
CQMode* PushCurrentWorld(CQMode* mode);
// Restores the last saved value and answers it; with nothing saved the current world stays.
CQMode* PopCurrentWorld();
// The number of values saved now (refused pushes not counted).
int CurrentWorldDepth();
// Forgets every saved value; the mode stack calls it at the end of each of its updates.
void ResetCurrentWorldStack();
