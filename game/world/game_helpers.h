#pragma once
// Small shared helpers of the game: the signed angle between two directions, scores written
// with their thousands apart, and screen pixels turned into the overlays' reference units.

#include <cstddef>
#include <cstdint>

// The angle from direction a to direction b (both angles in radians), in (-pi, pi): positive
// when b lies counter-clockwise of a. The cosine is held inside +-0.9999999 so that equal and
// opposite directions give a finite angle.
float SignedAngleBetween(float a, float b);

// The highest score the game shows; scores are written clamped into 0 to this.
constexpr int32_t kMaxShownScore = 999999999;
// Writes the score with a blank between groups of three digits ("1 234 567"). A buffer too
// small for the text takes as much of it as fits, terminated. The characters written.
int32_t FormatScoreGrouped(char* buffer, size_t size, int32_t score);

// The overlays' reference screen.
constexpr float kOverlayReferenceWidth = 1280.0f;
constexpr float kOverlayReferenceHeight = 720.0f;
// Turns a point in pixels of the current render resolution into units of the reference
// screen, in place. Without a resolution the point is left as it is.
void ScreenToViewportScale(float* xy);
