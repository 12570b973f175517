#pragma once
// The device side of input: the keyboard, the mouse and up to four pads found through
// DirectInput 8, XInput pads read through XInput, polled once per frame and read by code.

#include "platform/input/input_code.h"

#include <cstdint>

constexpr int kInputPadSlots = 4;
constexpr int kInputKeyboardSlot = 256;
constexpr int kInputMouseSlot = 257;

// Pad types answered by biGetPadType.
constexpr int kPadTypeNone = 0;
constexpr int kPadTypeGeneric = 1;
constexpr int kPadTypeProduct45160738 = 6;
constexpr int kPadTypeKeyboard = 7;
constexpr int kPadTypeMouse = 8;
constexpr int kPadTypeXbox360 = 18;
constexpr int kPadTypeProduct262A05FD = 26;

constexpr int kVibrationQueueSize = 8;

// Input start-up and shutdown: devices, the save-game context and the system events.
int bStartInput(uint32_t flags);
void bStopInput();

int bInitInput(uint32_t flags);
void biInstallXInput();
void biPollDevices();
// 1 when the code can be read (value set, possibly 0); 0 when it cannot (value 0).
int biReadInput(InputCode code, int32_t* value);
// 1 while the key of this DirectInput scan code (0-255) is down in this frame's keyboard state.
int biKeyboardScanDown(int scanCode);
int biGetPadType(int slot);
void biReleaseDevices();

struct VibrationRequest {
    int32_t selector;
    uint32_t strength;
    uint32_t firstTimeMs;
    int32_t firstShare;
    int32_t secondShare;
    uint32_t secondTimeMs;
    uint32_t userValue;
};

// slot -1 queues the request on every pad.
int biAddVibration(int slot, int selector, uint32_t strength, uint32_t firstTimeMs, int firstShare,
                   int secondShare, uint32_t secondTimeMs, uint32_t userValue);
int biAddVibrations(int slot, int count, const VibrationRequest* requests);
int biPauseVibration();
int biResumeVibration();
void biResetPad(int slot);
// Requests queued on a pad slot (0 for a slot outside 0-3).
int biGetVibrationCount(int slot);
