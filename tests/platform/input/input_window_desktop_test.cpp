#include "platform/app/message_box.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_devices.h"
#include "platform/input/input_hooks.h"
#include "platform/save/save_game.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_events;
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
    constexpr WORD kScanSpace = 0x39;
    constexpr InputCode kSpace = 130;
    SendKey(kScanSpace, true);
    g_heldValue = ReadAfterPolls(kSpace);
    SendKey(kScanSpace, false);
    g_releasedValue = ReadAfterPolls(kSpace);
    bStopInput();
}

TEST(InputWindow, RealKeyEventsReachTheKeyboardCodeAndEventsComeAndGo)
{
    bSetMessageBoxHook([](const char*, const char* text) { ADD_FAILURE() << text; });
    g_events.clear();
    biSetEventObserver([](const char* name, int registered) {
        g_events.push_back((registered ? "+" : "-") + std::string(name));
    });
    bRunApplication(Body, 0);
    biSetEventObserver(nullptr);
    ASSERT_TRUE(g_started);
    const std::vector<std::string> expected = {
        "+_Reset",  "+_PadChange",        "+_MemCardChange", "+_MicrophoneChange", "+_HeadphoneChange",
        "+_Shutdown", "+_HomeButton",     "+_MotionControl", "-_HeadphoneChange",  "-_MicrophoneChange",
        "-_MemCardChange", "-_PadChange", "-_Reset",         "-_Shutdown",         "-_HomeButton",
        "-_MotionControl"};
    EXPECT_EQ(g_events, expected);
    if (!g_focused)
        GTEST_SKIP() << "this display gives the window no keyboard focus";
    EXPECT_EQ(g_heldValue, 32760);
    EXPECT_EQ(g_releasedValue, 0);
}

} // namespace
