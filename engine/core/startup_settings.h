#pragma once
// Start-up readings of boot settings that need checking before use: the display scale, the
// floating-point exception request, the search paths and the window title.

// "dispscale"; a value below 0.1 or above 10 gives 1.0.
float ReadDisplayScale();

// "floatexceptions" asks to unmask the floating-point exceptions. The display driver and its
// software renderer run in this process and rely on masked exceptions, so they stay masked;
// a set value is answered with a message. Answers 1 when the exceptions were unmasked (never).
int ApplyFloatExceptionSetting();

// Hands each "addsearchpath" value, at most kMaxSearchPaths (the file layer's limit), to the
// file layer; answers how many.
int AddSearchPaths();

// "windowtitle" when given and not empty, else the product name.
const char* ChooseWindowTitle(const char* productName);
// Sets the window title to ChooseWindowTitle (copied: the window keeps the pointer).
void SetEngineWindowTitle(const char* productName);
