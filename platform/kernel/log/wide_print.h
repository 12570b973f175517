#pragma once
// Formatted print of 16-bit screen text, from an 8-bit or a 16-bit format. Floating-point
// values are printed from a 32-bit float and truncated, not rounded. The result is the
// number of characters written when the text and its terminator fit with a character to
// spare; otherwise the buffer's last character becomes the terminator and the result is -1.

#include <cstdarg>

int bkWideSprintf(wchar_t* dest, const char* format, ...);
int bkWideSnprintf(wchar_t* dest, int size, const char* format, ...);
int bkWideSprintfW(wchar_t* dest, const wchar_t* format, ...);
int bkWideSnprintfW(wchar_t* dest, int size, const wchar_t* format, ...);

int bkWideVsnprintf(wchar_t* dest, int size, const char* format, va_list args);
int bkWideVsnprintfW(wchar_t* dest, int size, const wchar_t* format, va_list args);
