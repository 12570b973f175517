#include "display/display_startup.h"

int bdInitDisplayDefaults()
{
    return 1;
}

void bdShutdownDisplay() {}

void bdSetConsoleWindow(int) {}
