#include "engine/effects/particle_draw.h"

#include "display/text/font.h"
#include "engine/effects/effect_data.h"

#include <cmath>

namespace {

constexpr float kCornerReach = 1.4142135f;  // a corner lies at the half size from the centre
constexpr int kFadeSteps = 256;
constexpr int kFadeShift = 8;
constexpr int kChannelMax = 255;
constexpr int kMostFrameSteps = 1 << 30;
constexpr int32_t kSortByAge = 1;
constexpr int32_t kSortByX = 3;
constexpr int32_t kSortByY = 4;
constexpr int32_t kSortByZ = 5;
// Blend pairs whose result does not hang on the order.
constexpr int32_t kBlendAdditive = 1;
constexpr int32_t kBlendAdditiveAlpha = 2;

Vector3 Axis(float x, float y, float z)
{
    return Vector3{x, y, z, 0.0f};
}

} // namespace

void ParticleQuadAxes(int mode, const Vector3& cameraUp, const Vector3& cameraRight, Vector3* u, Vector3* w)
{
    switch (mode) {
    case 1:
        *u = Axis(0.0f, 1.0f, 0.0f);
        *w = Axis(0.0f, 0.0f, 1.0f);
        break;
    case 2:
        *u = Axis(1.0f, 0.0f, 0.0f);
        *w = Axis(0.0f, 0.0f, 1.0f);
        break;
    case 3:
        *u = Axis(0.0f, 1.0f, 0.0f);
        *w = Axis(1.0f, 0.0f, 0.0f);
        break;
    default:
        *u = cameraUp;
        *w = cameraRight;
        break;
    }
}

float ParticleFade(float life, float initialLife, float fadeIn, float fadeOut)
{
    if (life < fadeOut)
        return life / fadeOut;
    const float age = initialLife - life;
    if (age < fadeIn)
        return age / fadeIn;
    return 1.0f;
}

uint32_t ParticleColour(const ParticleSettings& s, const ParticleRecord& p, bool constantColour)
{
    const float fade = ParticleFade(p.life, p.initialLife, s.fadeIn, s.fadeOut);
    if (constantColour) {
        const int alpha = (int(s.startColour[3]) * ClampedWhole(fade * float(kFadeSteps), 0, kFadeSteps)) >> kFadeShift;
        return bdPackColour7(s.startColour[0], s.startColour[1], s.startColour[2], alpha);
    }
    const float f = p.initialLife > 0.0f ? p.life / p.initialLife : 0.0f;
    int c[4];
    for (int i = 0; i < 4; ++i) {
        const float blended = float(s.startColour[i]) * f + float(s.endColour[i]) * (1.0f - f);
        c[i] = ClampedWhole(i == 3 ? blended * fade : blended, 0, kChannelMax);
    }
    return bdPackColour7(c[0], c[1], c[2], c[3]);
}

ParticleCells ParticleCellGrid(int32_t animations)
{
    if (animations <= 1)
        return ParticleCells{0, 1.0f, 1.0f};
    int32_t columns = int32_t(std::floor(std::sqrt(float(animations))));
    float width = 1.0f / float(columns);
    const float height = width;
    // Two and eight sets do not make a square: their cells are half as wide.
    if (animations == 2 || animations == 8) {
        width *= 0.5f;
        columns *= 2;
    }
    return ParticleCells{columns, width, height};
}

uint8_t ParticleFrameByLife(const ParticleRecord& p, uint16_t frameCount, bool useRate, float rate)
{
    if (frameCount < 2)
        return p.frame;
    if (!useRate) {
        const float share = p.initialLife > 0.0f ? 1.0f - p.life / p.initialLife : 0.0f;
        const uint32_t steps = uint32_t(ClampedWhole(float(frameCount) * share, 0, kMostFrameSteps));
        return uint8_t((p.startFrame + steps) % frameCount);
    }
    if (rate > 0.0f) {
        const float frames = std::fmod(rate * (p.initialLife - p.life), float(frameCount));
        return uint8_t((p.startFrame + uint32_t(ClampedWhole(frames, 0, frameCount))) % frameCount);
    }
    return p.frame;
}

int32_t SortParticlePairs(const CQBehaviourParticleSystem& system, const Vector3* camera, SortPair* pairs)
{
    const ParticleSettings& s = system.Settings();
    const int32_t live = system.LiveCount;
    if (live < 2 || live > kParticleSortLimit || (system.ParticleFlags & kParticlesNoSort) ||
        s.alphaBlendMode == kParticleNoBlend || s.sortParticles == 0 || s.alphaBlendMode == kBlendAdditive ||
        s.alphaBlendMode == kBlendAdditiveAlpha || camera == nullptr)
        return 0;
    for (int32_t i = 0; i < live; ++i) {
        const ParticleRecord& p = system.Particles[i];
        float key;
        switch (s.sortParticles) {
        case kSortByAge: key = p.initialLife - p.life; break;
        case kSortByX: key = p.position.x; break;
        case kSortByY: key = p.position.y; break;
        case kSortByZ: key = p.position.z; break;
        default: {
            const float dx = p.position.x - camera->x;
            const float dy = p.position.y - camera->y;
            const float dz = p.position.z - camera->z;
            key = dx * dx + dy * dy + dz * dz;
            break;
        }
        }
        pairs[i] = bkMakePair(key, uint32_t(i));
    }
    bkSortPairs(pairs, pairs + live - 1, bkPairKey(pairs[0]));
    return live;
}

void WriteParticleCorners(ParticleVertex out[4], const ParticleRecord& p, const Vector3& u, const Vector3& w,
                          bool rotating, uint32_t colour, const FrameUvRect& rect)
{
    // Unturned quads skip the sine and cosine of nothing.
    const float sine = rotating ? std::sin(p.rotation) : 0.0f;
    const float cosine = rotating ? std::cos(p.rotation) : 1.0f;
    const float t[3] = {u.x * sine + w.x * cosine, u.y * sine + w.y * cosine, u.z * sine + w.z * cosine};
    const float v[3] = {u.x * cosine - w.x * sine, u.y * cosine - w.y * sine, u.z * cosine - w.z * sine};
    const float k = p.halfSize * kCornerReach;
    const float centre[3] = {p.position.x, p.position.y, p.position.z};
    const float half[3] = {p.velocity.x * 0.5f, p.velocity.y * 0.5f, p.velocity.z * 0.5f};
    // Corner signs of T and V, in strip order.
    static constexpr float kSigns[4][2] = {{1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, -1.0f}, {-1.0f, 1.0f}};
    const float us[4] = {rect.right, rect.right, rect.left, rect.left};
    const float vs[4] = {rect.bottom, rect.top, rect.bottom, rect.top};
    for (int c = 0; c < 4; ++c) {
        const float a = kSigns[c][0] * 0.5f;
        const float b = kSigns[c][1] * 0.5f;
        float* at = &out[c].x;
        float* second = &out[c].sx;
        for (int i = 0; i < 3; ++i) {
            at[i] = centre[i] + t[i] * k * a + v[i] * k * b;
            second[i] = half[i] + t[i] * a + v[i] * b;
        }
        out[c].colour = colour;
        out[c].u = us[c];
        out[c].v = vs[c];
    }
}

uint32_t WriteParticleQuads(CQBehaviourParticleSystem& system, const Vector3& cameraUp, const Vector3& cameraRight,
                            const SortPair* order, int32_t orderCount, ParticleVertex* out)
{
    const ParticleSettings& s = system.Settings();
    Vector3 u;
    Vector3 w;
    ParticleQuadAxes(s.orientation, cameraUp, cameraRight, &u, &w);
    const bool rotating = (system.ParticleFlags & kParticlesRotating) != 0;
    const bool constant = (system.ParticleFlags & kParticlesConstantColour) != 0;
    const ParticleCells cells = ParticleCellGrid(s.noofAnimations);
    const FrameAnimationState& frames = system.FrameAnimation;
    const uint16_t frameCount = frames.FrameCount;
    const int32_t count = order != nullptr ? orderCount : system.LiveCount;
    uint32_t written = 0;
    for (int32_t n = 0; n < count; ++n) {
        // A sorted order is walked from its end: the largest key first.
        const int32_t index = order != nullptr ? int32_t(order[count - 1 - n].value) : n;
        ParticleRecord& p = system.Particles[index];
        FrameUvRect rect{0.0f, 0.0f, 1.0f, 1.0f};
        if (frameCount >= 2) {
            p.frame = ParticleFrameByLife(p, frameCount, s.useTextureFps, s.textureFps);
            if (p.frame < frames.FrameRects.Count())
                rect = frames.FrameRects[p.frame];
            if (cells.columns > 0) {
                const float column = float(p.animation % uint32_t(cells.columns));
                const float row = float(p.animation / uint32_t(cells.columns));
                rect.left = rect.left * cells.width + column * cells.width;
                rect.right = rect.right * cells.width + column * cells.width;
                rect.top = rect.top * cells.height + row * cells.height;
                rect.bottom = rect.bottom * cells.height + row * cells.height;
            }
        }
        WriteParticleCorners(out + written, p, u, w, rotating, ParticleColour(s, p, constant), rect);
        written += 4;
    }
    return written;
}
