#include "engine/core/fullscreen_toggle.h"

#include "engine/core/application.h"
#include "engine/core/display_seam.h"
#include "engine/registry/class_factories.h"
#include "platform/app/window_shell.h"
#include "platform/input/input_map.h"
#include "platform/kernel/log/messages.h"

#include <new>

namespace {

constexpr int kMapChannels = 2;
constexpr int kToggleChannelKind = kChannelAxis;
constexpr uint32_t kToggleChannelFlags = 16;
constexpr int kToggleMaxBindings = 8;
constexpr uint32_t kOpenFullScreen = kDisplayFlagPresentImmediately;
constexpr uint32_t kOpenWindowed = kDisplayFlagPresentImmediately | kDisplayFlagWindowed;

void RequestQuit()
{
    if (g_application != nullptr)
        g_application->quit = 1;
}

bool Down(const InputChannel* channel)
{
    return channel != nullptr && channel->value != 0;
}

void* CreateToggle(void*, void*, const AllocParams* params, const ClassFactoryEntry* record)
{
    void* block = ClassFactoryAlloc(record->instanceSize, record->alignment, params);
    if (block == nullptr)
        return nullptr;
    auto* mode = new (block) CQMode_FullScreenToggle();
    mode->SetClassRecord(record);
    return mode;
}

void* ConstructToggle(void* storage, void*, const ClassFactoryEntry* record)
{
    if (storage == nullptr)
        return nullptr;
    auto* mode = new (storage) CQMode_FullScreenToggle();
    mode->SetClassRecord(record);
    return mode;
}

} // namespace

CQMode_FullScreenToggle::CQMode_FullScreenToggle() : CQMode("CQMode_FullScreenToggle")
{
    modeFlags |= kModeFlagPersistent;
    callbackModes[kModeCallbackInput] = kCallbackBelowExclusive;
    callbackKinds = kModeKindBit(kModeCallbackInput);
    pauseGroups = 0;
}

CQMode_FullScreenToggle::~CQMode_FullScreenToggle()
{
    DestroyMap();
}

void CQMode_FullScreenToggle::DestroyMap()
{
    if (map_ != nullptr)
        biDestroyMap(map_);
    map_ = nullptr;
    fullscreen_ = quit_ = nullptr;
}

int CQMode_FullScreenToggle::OnPush(int)
{
    DestroyMap();
    map_ = biCreateMap(kMapChannels);
    if (map_ == nullptr) {
        bkMessage("CQMode_FullScreenToggle::OnPush: no input map\n");
        return 0;
    }
    fullscreen_ = biCreateChannel(map_, "Fullscreen", kToggleChannelKind, kToggleChannelFlags, 0, 0, 0,
                                  kToggleMaxBindings);
    if (fullscreen_ != nullptr) {
        biBindMultiInput(fullscreen_, 2, InputCode(kInputKeyRightAlt), InputCode(kInputKeyReturn));
        biBindMultiInput(fullscreen_, 2, InputCode(kInputKeyLeftAlt), InputCode(kInputKeyReturn));
    }
    quit_ = biCreateChannel(map_, "Quit", kToggleChannelKind, kToggleChannelFlags, 0, 0, 0, kToggleMaxBindings);
    if (quit_ != nullptr)
        biBindInput(quit_, kInputKeyEscape, 0);
    return 0;
}

void CQMode_FullScreenToggle::OnPopped(int argument)
{
    DestroyMap();
    CQMode::OnPopped(argument);
}

void CQMode_FullScreenToggle::ResetInput()
{
    biResetChannel(fullscreen_);
    biResetChannel(quit_);
}

void CQMode_FullScreenToggle::Input(void*)
{
    if (bGetQuitFlag() != 0) {
        RequestQuit();
        return;
    }
    if (Down(quit_) && g_application != nullptr && g_application->escapeToQuit != 0) {
        RequestQuit();
        return;
    }
    if (Down(fullscreen_))
        Toggle();
}

void CQMode_FullScreenToggle::Toggle()
{
    DisplayPort& display = GetDisplayPort();
    const bool toWindowed = (display.DisplayFlags() & kDisplayFlagWindowed) == 0;
    display.CloseDisplay();
    int width = 0, height = 0, bpp = 0, depth = 0;
    if (g_application != nullptr) {
        width = g_application->width;
        height = g_application->height;
        bpp = g_application->colourDepth;
        depth = g_application->depthBits;
    }
    display.GetDisplayMode(&width, &height, &bpp, &depth);
    if (display.OpenDisplay(width, height, bpp, depth, toWindowed ? kOpenWindowed : kOpenFullScreen) != 0)
        return;
    if (display.OpenDisplay(width, height, bpp, depth, toWindowed ? kOpenFullScreen : kOpenWindowed) != 0) {
        bkMessage("CQMode_FullScreenToggle::Input: switching to %s mode failed\n",
                  toWindowed ? "WINDOWED" : "FULLSCREEN");
        return;
    }
    bkMessage("CQMode_FullScreenToggle::Input() *** FATAL ERROR : Could not return to pre-toggle display mode ***\n");
    RequestQuit();
}

void CQMode_FullScreenToggle::RegisterClass()
{
    RegisterModeType("CQMode_FullScreenToggle",
                     alignof(CQMode_FullScreenToggle) > 4 ? alignof(CQMode_FullScreenToggle) : 4, 1, 0,
                     sizeof(CQMode_FullScreenToggle), CreateToggle, ConstructToggle);
}
