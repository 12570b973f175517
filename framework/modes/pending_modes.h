#pragma once
// The steps of a change of the framework's modes, shared by the boot's stack build and the
// later mode changes, and the wait of both for the modes a step pushed.

#include "framework/base/framework_messages.h"

#include <cstdint>

// No change in progress.
constexpr int32_t kNoChangeTarget = 0;

// A change runs its steps up to 7, where it is done: the boot from 1, a change from 0 (its
// removal phases), with its incoming modes pushed at 3.
constexpr int32_t kChangeStepRemove = 0;
constexpr int32_t kChangeStepPush = 3;
constexpr int32_t kChangeStepDone = 7;

// Drops every listed mode whose world stopped loading, naming it in one message that starts
// with `caller`, so that a broken world cannot hold the boot or a change for ever; then true
// when every mode left answers IsActivated (an empty list counts as all).
bool PendingModesActivated(FrameworkModeList& modes, const char* caller);

// Takes every entry of the mode out of the list: a mode that has left the stack is never
// asked anything again.
void DropModeFromList(FrameworkModeList& modes, const FrameworkMode* mode);

// The framework's modes on the stack from bottom to top ("FrontEnd, BootLoad, Transition,
// Menu, Global") in one message that starts with `caller`: what the boot and a change leave.
void LogModeStack(const char* caller);
