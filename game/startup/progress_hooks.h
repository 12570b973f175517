#pragma once
// The game's answers to the save system's two messages: the buffer of a save slot's progress
// block, and the new-game reset when a load found no save. The game mode registers both on
// its message dispatcher.

#include <cstdint>

class CMessageDispatcher;
class Delegate;

// The context of the handlers: the save slot whose block is saved and loaded.
struct ProgressHookState {
    int32_t slot = 0;
    // When set, asked for the slot at each message instead of `slot` (the user playing may
    // change between two operations).
    int32_t (*slotOf)() = nullptr;
    // Set once the save-state handler has run.
    bool ranOnce = false;
};

// GetSaveBuffer: answers the address of the slot's block (nothing outside 0-3).
void OnGetSaveBuffer(const Delegate* message, void* context);
// SaveOperationDone: resets the slot's block to its new-game values when a load ended
// because no save exists; a damaged or failed read, a rejected load and every save keep the
// block as it is (with one message for a failure). The first run also applies the saved
// screen size through the screen-size page when it exists.
void OnSaveOperationDone(const Delegate* message, void* context);

// The slot the state answers for now.
int32_t ProgressHookSlot(const ProgressHookState* state);

// Registers both handlers with the state as their context.
void RegisterProgressHooks(CMessageDispatcher* dispatcher, ProgressHookState* state);

// The screen-size page's apply: none until the game's menu pages install it (it is called
// only while one is installed). Answers the previous one.
using ScreenSizeApplyFn = void (*)();
ScreenSizeApplyFn SetScreenSizeApply(ScreenSizeApplyFn apply);
