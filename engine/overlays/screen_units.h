#pragma once
// Framework units against pixels: positions from -1 to 1 across a display context in x and y
// (y up) and pixels about its centre. A size of 0 stands for the default context, 1280 x 720.

constexpr int kDefaultContextWidth = 1280;
constexpr int kDefaultContextHeight = 720;

// v[0] x width/2, v[1] x height/2, in place.
void FrameworkToScreenUnits(float v[2], int width, int height);
// The inverse: v[0] / (width/2), v[1] / (height/2).
void ScreenToFrameworkUnits(float v[2], int width, int height);
