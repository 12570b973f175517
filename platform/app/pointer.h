#pragma once
// The Win32 pointer over the application window: where it is against the client area, moving
// it, and the system's show count.

// 1 when the application window exists; *inside := whether the pointer lies inside its
// client rectangle (the right and bottom edges are outside).
int bGetPointerInClientArea(int* inside);
// Moves the pointer to the screen position.
void bSetPointerPosition(int x, int y);
// One ShowCursor call: show 1 raises the system's show count, 0 lowers it; answers the new
// count.
int bShowPointer(int show);
