#pragma once
// A small mode that stays on the stack for the whole run: it switches the display between full
// screen and a window on its own input, and ends the game on a quit request.

#include "engine/core/mode.h"

struct InputChannel;
struct InputMap;

class CQMode_FullScreenToggle : public CQMode {
public:
    CQMode_FullScreenToggle();
    ~CQMode_FullScreenToggle() override;

    int OnPush(int argument) override;
    void OnPopped(int argument) override;
    void ResetInput() override;
    void Input(void* inputState) override;

    InputChannel* FullscreenChannel() const { return fullscreen_; }
    InputChannel* QuitChannel() const { return quit_; }

    static void RegisterClass();

private:
    void Toggle();
    void DestroyMap();

    InputMap* map_ = nullptr;
    InputChannel* fullscreen_ = nullptr;
    InputChannel* quit_ = nullptr;
};
