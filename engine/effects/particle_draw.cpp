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

namespace {

// The half offsets of a quad's corners from its centre (T k / 2 and V k / 2) and of its second
// positions (T / 2 and V / 2), and its centre and half velocity: corner c lies at
// centre + sT(c) x T k / 2 + sV(c) x V k / 2. Halving is exact, so adding or taking away the
// halves gives the bits of scaling by +-1/2 corner by corner.
struct QuadHalves {
    float t[3];   // T / 2
    float tk[3];  // T k / 2
    float vk[3];  // V k / 2
    float v[3];   // V / 2
    float centre[3];
    float velocity[3];
};

// T and V of a particle turned by theta (unturned: theta 0 without its sine and cosine, the
// same for every particle of a system).
struct QuadAxes {
    float t[3];
    float v[3];
};

inline QuadAxes TurnedAxes(const Vector3& u, const Vector3& w, bool rotating, float rotation)
{
    const float sine = rotating ? std::sin(rotation) : 0.0f;
    const float cosine = rotating ? std::cos(rotation) : 1.0f;
    return QuadAxes{{u.x * sine + w.x * cosine, u.y * sine + w.y * cosine, u.z * sine + w.z * cosine},
                    {u.x * cosine - w.x * sine, u.y * cosine - w.y * sine, u.z * cosine - w.z * sine}};
}

inline void MakeQuadHalves(QuadHalves* q, const ParticleRecord& p, const QuadAxes& axes)
{
    const float k = p.halfSize * kCornerReach;
    for (int i = 0; i < 3; ++i) {
        q->t[i] = axes.t[i] * 0.5f;
        q->v[i] = axes.v[i] * 0.5f;
        q->tk[i] = axes.t[i] * k * 0.5f;
        q->vk[i] = axes.v[i] * k * 0.5f;
    }
    q->centre[0] = p.position.x;
    q->centre[1] = p.position.y;
    q->centre[2] = p.position.z;
    q->velocity[0] = p.velocity.x * 0.5f;
    q->velocity[1] = p.velocity.y * 0.5f;
    q->velocity[2] = p.velocity.z * 0.5f;
}

inline void MakeQuadHalves(QuadHalves* q, const ParticleRecord& p, const Vector3& u, const Vector3& w, bool rotating)
{
    MakeQuadHalves(q, p, TurnedAxes(u, w, rotating, p.rotation));
}

// Corners in strip order: (+T, -V), (+T, +V), (-T, -V), (-T, +V).
template <typename Vertex>
inline void WriteQuadPositions(Vertex* out, const QuadHalves& q)
{
    for (int i = 0; i < 3; ++i) {
        const float c = q.centre[i];
        const float h = q.velocity[i];
        (&out[0].x)[i] = c + q.tk[i] - q.vk[i];
        (&out[1].x)[i] = c + q.tk[i] + q.vk[i];
        (&out[2].x)[i] = c - q.tk[i] - q.vk[i];
        (&out[3].x)[i] = c - q.tk[i] + q.vk[i];
        (&out[0].sx)[i] = h + q.t[i] - q.v[i];
        (&out[1].sx)[i] = h + q.t[i] + q.v[i];
        (&out[2].sx)[i] = h - q.t[i] - q.v[i];
        (&out[3].sx)[i] = h - q.t[i] + q.v[i];
    }
}

// The immediate writer's colour and texture corners of a quad.
inline void WriteQuadColourAndTexture(ParticleVertex* out, uint32_t colour, const FrameUvRect& rect)
{
    for (int i = 0; i < 4; ++i)
        out[i].colour = colour;
    out[0].u = rect.right;
    out[0].v = rect.bottom;
    out[1].u = rect.right;
    out[1].v = rect.top;
    out[2].u = rect.left;
    out[2].v = rect.bottom;
    out[3].u = rect.left;
    out[3].v = rect.top;
}

} // namespace

void WriteParticleCorners(ParticleVertex out[4], const ParticleRecord& p, const Vector3& u, const Vector3& w,
                          bool rotating, uint32_t colour, const FrameUvRect& rect)
{
    QuadHalves q;
    MakeQuadHalves(&q, p, u, w, rotating);
    WriteQuadPositions(out, q);
    WriteQuadColourAndTexture(out, colour, rect);
}

void WriteParticleBufferCorners(ParticleBufferVertex out[4], const ParticleRecord& p, const Vector3& u,
                                const Vector3& w, bool rotating, uint32_t colour, const FrameUvRect& rect,
                                bool framed)
{
    QuadHalves q;
    MakeQuadHalves(&q, p, u, w, rotating);
    WriteQuadPositions(out, q);
    const FrameUvRect r = framed ? rect : FrameUvRect{0.0f, 0.0f, 1.0f, 1.0f};
    // A texture without frames is laid across the quad the other way round.
    const float us[4] = {framed ? r.right : 0.0f, framed ? r.right : 0.0f, framed ? r.left : 1.0f,
                         framed ? r.left : 1.0f};
    const float vs[4] = {r.top, r.bottom, r.top, r.bottom};
    for (int c = 0; c < 4; ++c) {
        out[c].colour = colour;
        out[c].u = us[c];
        out[c].v = vs[c];
        out[c].tx = -q.t[0];
        out[c].ty = -q.t[1];
        out[c].tz = -q.t[2];
    }
}

uint8_t ParticleBufferFrame(const ParticleRecord& p, uint16_t frameCount, bool randomFirstFrame)
{
    if (frameCount < 2 || randomFirstFrame)
        return p.startFrame;
    const float share = p.initialLife > 0.0f ? 1.0f - p.life / p.initialLife : 0.0f;
    // At death the share is 1: the last frame, not one past it.
    return uint8_t(ClampedWhole(float(frameCount) * share, 0, frameCount - 1));
}

namespace {

// A particle's colour with the work common to a system's particles done once: a constant colour
// at full fade is the same for all of them.
class ColourOfParticles {
public:
    ColourOfParticles(const ParticleSettings& s, bool constant)
        : settings_(s), constant_(constant),
          full_(bdPackColour7(s.startColour[0], s.startColour[1], s.startColour[2], s.startColour[3]))
    {
    }
    uint32_t operator()(const ParticleRecord& p) const
    {
        // ParticleFade is exactly 1 unless one of its tests holds.
        if (constant_ && !(p.life < settings_.fadeOut) && !(p.initialLife - p.life < settings_.fadeIn))
            return full_;
        return ParticleColour(settings_, p, constant_);
    }

private:
    const ParticleSettings& settings_;
    bool constant_;
    uint32_t full_;
};

// The frame rectangle of a particle mapped into its animation's cell.
inline FrameUvRect CellRect(FrameUvRect rect, const ParticleCells& cells, uint8_t animation)
{
    if (cells.columns > 0) {
        const float column = float(animation % uint32_t(cells.columns));
        const float row = float(animation / uint32_t(cells.columns));
        rect.left = rect.left * cells.width + column * cells.width;
        rect.right = rect.right * cells.width + column * cells.width;
        rect.top = rect.top * cells.height + row * cells.height;
        rect.bottom = rect.bottom * cells.height + row * cells.height;
    }
    return rect;
}

} // namespace

uint32_t WriteParticleQuads(CQBehaviourParticleSystem& system, const Vector3& cameraUp, const Vector3& cameraRight,
                            const SortPair* order, int32_t orderCount, ParticleVertex* out)
{
    const ParticleSettings& s = system.Settings();
    Vector3 u;
    Vector3 w;
    ParticleQuadAxes(s.orientation, cameraUp, cameraRight, &u, &w);
    const bool rotating = (system.ParticleFlags & kParticlesRotating) != 0;
    const ColourOfParticles colourOf(s, (system.ParticleFlags & kParticlesConstantColour) != 0);
    const ParticleCells cells = ParticleCellGrid(s.noofAnimations);
    const FrameAnimationState& frames = system.FrameAnimation;
    const uint16_t frameCount = frames.FrameCount;
    const QuadAxes unturned = TurnedAxes(u, w, false, 0.0f);
    const FrameUvRect whole{0.0f, 0.0f, 1.0f, 1.0f};
    const int32_t count = order != nullptr ? orderCount : system.LiveCount;
    ParticleVertex* at = out;
    for (int32_t n = 0; n < count; ++n, at += 4) {
        // A sorted order is walked from its end: the largest key first.
        const int32_t index = order != nullptr ? int32_t(order[count - 1 - n].value) : n;
        ParticleRecord& p = system.Particles[index];
        FrameUvRect rect = whole;
        if (frameCount >= 2) {
            p.frame = ParticleFrameByLife(p, frameCount, s.useTextureFps, s.textureFps);
            rect = CellRect(p.frame < frames.FrameRects.Count() ? frames.FrameRects[p.frame] : whole, cells,
                            p.animation);
        }
        QuadHalves q;
        MakeQuadHalves(&q, p, rotating ? TurnedAxes(u, w, true, p.rotation) : unturned);
        WriteQuadPositions(at, q);
        const uint32_t colour = colourOf(p);
        WriteQuadColourAndTexture(at, colour, rect);
    }
    return uint32_t(at - out);
}

uint32_t WriteParticleBufferQuads(CQBehaviourParticleSystem& system, const Vector3& cameraUp,
                                  const Vector3& cameraRight, const SortPair* order, int32_t orderCount,
                                  ParticleBufferVertex* out)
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
    const bool framed = frameCount >= 2;
    const int32_t count = order != nullptr ? orderCount : system.LiveCount;
    uint32_t written = 0;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t index = order != nullptr ? int32_t(order[count - 1 - n].value) : n;
        ParticleRecord& p = system.Particles[index];
        FrameUvRect rect{0.0f, 0.0f, 1.0f, 1.0f};
        if (framed) {
            p.frame = ParticleBufferFrame(p, frameCount, s.randomFirstFrame);
            rect = CellRect(p.frame < frames.FrameRects.Count() ? frames.FrameRects[p.frame] : rect, cells,
                            p.animation);
        }
        WriteParticleBufferCorners(out + written, p, u, w, rotating, ParticleColour(s, p, constant), rect, framed);
        written += 4;
    }
    return written;
}
