#pragma once
// A fixed-size text field of designer data copied out with a terminator, whatever the data
// held: a field that fills its whole size has no terminator of its own.

#include <cstring>

template <int N>
struct BoundedText {
    explicit BoundedText(const char (&field)[N])
    {
        std::memcpy(text, field, N);
        text[N] = '\0';
    }
    char text[N + 1];
};
