#include "platform/app/pointer.h"

#include "platform/app/window_shell.h"

#include <windows.h>

int bGetPointerInClientArea(int* inside)
{
    HWND window = bGetApplicationWindow();
    if (window == nullptr)
        return 0;
    POINT point{};
    RECT client{};
    GetCursorPos(&point);
    ScreenToClient(window, &point);
    GetClientRect(window, &client);
    *inside = point.x >= client.left && point.x < client.right && point.y >= client.top && point.y < client.bottom;
    return 1;
}

void bSetPointerPosition(int x, int y)
{
    SetCursorPos(x, y);
}

int bShowPointer(int show)
{
    return ShowCursor(show != 0 ? TRUE : FALSE);
}
