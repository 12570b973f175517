#include "game/world/game_helpers.h"

#include "engine/core/application.h"

#include <cmath>
#include <cstdio>

namespace {

// Keeps acos finite and away from its flat ends.
constexpr float kCosineLimit = 0.9999999f;
constexpr int32_t kGroupDigits = 3;

} // namespace

float SignedAngleBetween(float a, float b)
{
    const float ca = std::cos(a);
    const float sa = std::sin(a);
    const float cb = std::cos(b);
    const float sb = std::sin(b);
    float cosine = ca * cb + sa * sb;
    if (cosine > kCosineLimit)
        cosine = kCosineLimit;
    else if (cosine < -kCosineLimit)
        cosine = -kCosineLimit;
    const float angle = std::acos(cosine);
    const float side = ca * sb - sa * cb;
    return side >= 0.0f ? angle : -angle;
}

int32_t FormatScoreGrouped(char* buffer, size_t size, int32_t score)
{
    if (buffer == nullptr || size == 0)
        return 0;
    if (score < 0)
        score = 0;
    else if (score > kMaxShownScore)
        score = kMaxShownScore;
    char digits[16];
    const int count = std::snprintf(digits, sizeof digits, "%d", int(score));
    // Digits and one blank before each later group: at most 9 + 2.
    char grouped[16];
    int out = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % kGroupDigits == 0)
            grouped[out++] = ' ';
        grouped[out++] = digits[i];
    }
    grouped[out] = 0;
    const int32_t written = out < int(size) ? out : int32_t(size) - 1;
    for (int32_t i = 0; i < written; ++i)
        buffer[i] = grouped[i];
    buffer[written] = 0;
    return written;
}

void ScreenToViewportScale(float* xy)
{
    if (xy == nullptr || g_application == nullptr || g_application->width == 0 || g_application->height == 0)
        return;
    xy[0] = kOverlayReferenceWidth * (xy[0] / float(g_application->width));
    xy[1] = kOverlayReferenceHeight * (xy[1] / float(g_application->height));
}
