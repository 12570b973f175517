#pragma once
// The display layer's start and stop as the platform layer calls them. Until the device
// exists these report success without doing anything.

int bdInitDisplayDefaults();
void bdShutdownDisplay();
// 0 destroys the on-screen console.
void bdSetConsoleWindow(int open);
