#pragma once
// The application window as input sees it: the window the devices are bound to, whether it
// has the keyboard focus, and the display size that bounds the cursor. The window shell sits
// above input, so it registers these while it runs; without them input sees no window, no
// focus and a display of 0 x 0.

struct HWND__;

struct InputWindowSource {
    HWND__* (*window)();
    int (*focused)();
    // Either output may be null.
    void (*displaySize)(int* width, int* height);
};

// Keeps the pointer (null: none); returns the previous source.
const InputWindowSource* biSetWindowSource(const InputWindowSource* source);

HWND__* biGetWindow();
int biWindowFocused();
void biGetDisplaySize(int* width, int* height);
