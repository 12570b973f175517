#pragma once
// Turning a particle system's live particles into quads: the quad axes by orientation mode, the
// corners with their second positions, colours by life with their fades, the cells of several
// animations in one texture, the frame by life or by rate, and the drawing order.

#include "engine/effects/frame_animation.h"
#include "engine/effects/particle_system.h"
#include "maths/maths_types.h"
#include "platform/kernel/base/sort.h"

#include <cstddef>
#include <cstdint>

// The world's dynamic vertex: the device reads it as it is.
struct ParticleVertex {
    float x, y, z;
    float sx, sy, sz;  // second position: half the velocity plus the corner's unit offset
    uint32_t colour;   // ARGB
    float u, v;
};
static_assert(sizeof(ParticleVertex) == 36 && offsetof(ParticleVertex, colour) == 24 &&
              offsetof(ParticleVertex, u) == 28);

// The vertex of a system's own buffer (vertex format 51): the same, then -T/2.
struct ParticleBufferVertex {
    float x, y, z;
    float sx, sy, sz;
    uint32_t colour;
    float u, v;
    float tx, ty, tz, tw;  // tw is not written
};
static_assert(sizeof(ParticleBufferVertex) == 52 && offsetof(ParticleBufferVertex, tx) == 36);

// Sorting stops above this many particles.
constexpr int32_t kParticleSortLimit = 2048;
// The blend mode that means no blending.
constexpr int32_t kParticleNoBlend = 4;

// The two unit axes of a quad: fixed for modes 1 to 3, else the camera's up and right rows.
void ParticleQuadAxes(int mode, const Vector3& cameraUp, const Vector3& cameraRight, Vector3* u, Vector3* w);

// The share of its alpha a particle shows: fading out first, then fading in; 1 otherwise.
float ParticleFade(float life, float initialLife, float fadeIn, float fadeOut);

// The particle's ARGB colour through the display's channel conversion.
uint32_t ParticleColour(const ParticleSettings& settings, const ParticleRecord& particle, bool constantColour);

// Cells of the animations in one texture; columns 0 when there is one animation.
struct ParticleCells {
    int32_t columns;
    float width;
    float height;
};
ParticleCells ParticleCellGrid(int32_t animations);

// The frame the immediate writer shows (stored in the particle), by life or by the rate.
uint8_t ParticleFrameByLife(const ParticleRecord& particle, uint16_t frameCount, bool useRate, float rate);

// Fills `pairs` (room for LiveCount) with the drawing order, ascending by key; 0 when the system
// is drawn in array order.
int32_t SortParticlePairs(const CQBehaviourParticleSystem& system, const Vector3* camera, SortPair* pairs);

// The corners of one quad: centre p, axes u and w, rotation theta, half size; texture rect given
// in the immediate writer's corner order.
void WriteParticleCorners(ParticleVertex out[4], const ParticleRecord& particle, const Vector3& u, const Vector3& w,
                          bool rotating, uint32_t colour, const FrameUvRect& rect);

// The buffer writer's corners: as the immediate writer's, with the buffer's texture corners and
// -T/2 at offset 36 (its fourth float untouched); `framed` is false for a texture of fewer than
// two frames.
void WriteParticleBufferCorners(ParticleBufferVertex out[4], const ParticleRecord& particle, const Vector3& u,
                                const Vector3& w, bool rotating, uint32_t colour, const FrameUvRect& rect,
                                bool framed);

// The frame the buffer writer shows: by life without the start frame, or the start frame when
// the first frame is random.
uint8_t ParticleBufferFrame(const ParticleRecord& particle, uint16_t frameCount, bool randomFirstFrame);

// The buffer writer: every live particle (in `order` from its end when given) into `out`, which
// has room for 4 x LiveCount vertices; returns the vertices written.
uint32_t WriteParticleBufferQuads(CQBehaviourParticleSystem& system, const Vector3& cameraUp,
                                  const Vector3& cameraRight, const SortPair* order, int32_t orderCount,
                                  ParticleBufferVertex* out);

// The immediate writer: every live particle (in `order` from its end when given) into `out`,
// which has room for 4 x LiveCount vertices; returns the vertices written.
uint32_t WriteParticleQuads(CQBehaviourParticleSystem& system, const Vector3& cameraUp, const Vector3& cameraRight,
                            const SortPair* order, int32_t orderCount, ParticleVertex* out);
