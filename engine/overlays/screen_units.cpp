#include "engine/overlays/screen_units.h"

#include "engine/overlays/behaviour_overlay.h"

namespace {

float OrReference(float size, int reference)
{
    return size != 0.0f ? size : float(reference);
}

void HalfSize(float width, float height, float* halfWidth, float* halfHeight)
{
    *halfWidth = OrReference(width, kDefaultContextWidth) * 0.5f;
    *halfHeight = OrReference(height, kDefaultContextHeight) * 0.5f;
}

} // namespace

void FrameworkToScreenUnits(float v[2], float width, float height)
{
    float halfWidth, halfHeight;
    HalfSize(width, height, &halfWidth, &halfHeight);
    v[0] *= halfWidth;
    v[1] *= halfHeight;
}

void ScreenToFrameworkUnits(float v[2], float width, float height)
{
    ScreenToFrameworkUnits(v, v, width, height);
}

void ScreenToFrameworkUnits(float out[2], const float in[2], float width, float height)
{
    float halfWidth, halfHeight;
    HalfSize(width, height, &halfWidth, &halfHeight);
    const float x = in[0];
    const float y = in[1];
    out[0] = x / halfWidth;
    out[1] = y / halfHeight;
}

void DisplayPixelsToReference(float v[2], float width, float height)
{
    float xres = 0.0f, yres = 0.0f;
    korvex::overlay::OverlayRenderResolution(&xres, &yres);
    if (!(xres > 0.0f) || !(yres > 0.0f))
        return;
    v[0] = OrReference(width, kDefaultContextWidth) * (v[0] / xres);
    v[1] = OrReference(height, kDefaultContextHeight) * (v[1] / yres);
}
