#include "platform/app/message_box.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_devices.h"
#include "platform/kernel/log/events.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/save/save_game.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

// The system events input registers at start-up for other layers and deletes at shutdown.
constexpr const char* kInputEvents[] = {"_Reset",          "_PadChange", "_MemCardChange", "_MicrophoneChange",
                                        "_HeadphoneChange", "_Shutdown",  "_HomeButton",    "_MotionControl"};
std::vector<std::string> g_registeredAfterStart;
std::vector<std::string> g_registeredAfterStop;

std::vector<std::string> RegisteredInputEvents()
{
    std::vector<std::string> names;
    for (const char* name : kInputEvents) {
        if (bkFindEvent(HashName(name)) != nullptr)
            names.push_back(name);
    }
    return names;
}
bool g_started = false;
int32_t g_heldValue = -1;
int32_t g_releasedValue = -1;
bool g_focused = false;

void SendKey(WORD scan, bool down)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wScan = scan;
    input.ki.dwFlags = KEYEVENTF_SCANCODE | (down ? 0 : KEYEVENTF_KEYUP);
    SendInput(1, &input, sizeof input);
}

// Pumps and polls for a while so the key event reaches the window and DirectInput.
int32_t ReadAfterPolls(InputCode code)
{
    int32_t value = 0;
    for (int i = 0; i < 20; ++i) {
        bPumpMessages();
        Sleep(10);
        biPollDevices();
        biReadInput(code, &value);
    }
    return value;
}

void Body(uintptr_t)
{
    HWND window = bGetApplicationWindow();
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    bPumpMessages();
    g_focused = bGetFocusFlag() != 0;
    g_started = bStartInput(0) == 1;
    if (!g_started)
        return;
    g_registeredAfterStart = RegisteredInputEvents();
    constexpr WORD kScanSpace = 0x39;
    constexpr InputCode kSpace = 130;
    SendKey(kScanSpace, true);
    g_heldValue = ReadAfterPolls(kSpace);
    SendKey(kScanSpace, false);
    g_releasedValue = ReadAfterPolls(kSpace);
    bStopInput();
    g_registeredAfterStop = RegisteredInputEvents();
}

TEST(InputWindow, RealKeyEventsReachTheKeyboardCodeAndEventsComeAndGo)
{
    bSetMessageBoxHook([](const char*, const char* text) { ADD_FAILURE() << text; });
    g_registeredAfterStart.clear();
    g_registeredAfterStop = {"not read"};
    bRunApplication(Body, 0);
    ASSERT_TRUE(g_started);
    const std::vector<std::string> all(std::begin(kInputEvents), std::end(kInputEvents));
    EXPECT_EQ(g_registeredAfterStart, all);
    EXPECT_TRUE(g_registeredAfterStop.empty());
    if (!g_focused)
        GTEST_SKIP() << "this display gives the window no keyboard focus";
    EXPECT_EQ(g_heldValue, 32760);
    EXPECT_EQ(g_releasedValue, 0);
}

} // namespace
