#pragma once
// Filling a screen dialog's 16-bit text template. The template comes from a string table and
// the names from the online service, so neither is trusted: the result is cut to the buffer
// and always terminated, and only the conversions below are expanded.

#include <cstdint>

// Copies the format into out (capacity characters, terminator included), replacing %d and %i
// with the number, %s, %S and %ls with the 8-bit text (nothing for null) and %% with one %;
// any other % sequence is copied as it stands. Answers the characters written before the
// terminator (0 and nothing written for a null or empty buffer).
int32_t FormatDialogText(char16_t* out, int32_t capacity, const char16_t* format, int32_t number, const char* text);
