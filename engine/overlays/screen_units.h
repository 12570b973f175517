#pragma once
// Framework units against pixels: positions from -1 to 1 across a display context in x and y
// (y up) and pixels about its centre. A size of 0 stands for the reference screen, 1280 x 720.

constexpr int kDefaultContextWidth = 1280;
constexpr int kDefaultContextHeight = 720;

// v[0] x width/2, v[1] x height/2, in place.
void FrameworkToScreenUnits(float v[2], float width, float height);
// The inverse: v[0] / (width/2), v[1] / (height/2).
void ScreenToFrameworkUnits(float v[2], float width, float height);
// The same into another pair (out may be in).
void ScreenToFrameworkUnits(float out[2], const float in[2], float width, float height);
// Display pixels into pixels of a width x height screen: v[0] = width * (v[0] / xres), v[1] =
// height * (v[1] / yres) with the render resolution. Without a resolution the pair is left as
// it is (there is no display to convert from).
void DisplayPixelsToReference(float v[2], float width, float height);
