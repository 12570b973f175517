#include "engine/overlays/screen_units.h"

namespace {

void HalfSize(int width, int height, float* halfWidth, float* halfHeight)
{
    const int w = width != 0 ? width : kDefaultContextWidth;
    const int h = height != 0 ? height : kDefaultContextHeight;
    *halfWidth = float(w) * 0.5f;
    *halfHeight = float(h) * 0.5f;
}

} // namespace

void FrameworkToScreenUnits(float v[2], int width, int height)
{
    float halfWidth, halfHeight;
    HalfSize(width, height, &halfWidth, &halfHeight);
    v[0] *= halfWidth;
    v[1] *= halfHeight;
}

void ScreenToFrameworkUnits(float v[2], int width, int height)
{
    float halfWidth, halfHeight;
    HalfSize(width, height, &halfWidth, &halfHeight);
    v[0] /= halfWidth;
    v[1] /= halfHeight;
}
