#pragma once
// Particle sets that live on the graphics card: each particle is one texel in four state
// surfaces of four 16-bit floats (A16B16G16R16F), held twice in two four-surface render
// targets. A simulation pass reads the current target and writes the other, then the two swap.
// Drawing copies the current state into instance vertex buffers (a pair per stream, alternating
// by frame) and draws one shared quad per particle with stream-frequency instancing.

#include <cstdint>

struct bdRenderTarget;
struct bdVertexBuffer;
struct bdIndexBuffer;
struct bdMaterial;

constexpr int kGpuParticleSurfaces = 4;
constexpr int kGpuParticleTexelBytes = 8;
// LockMask bits: surfaces 0-3 of the current target, then of the other target.
constexpr uint32_t kGpuLockCurrent0 = 0x01;
constexpr uint32_t kGpuLockOther0 = 0x10;
constexpr uint32_t kGpuLockAll = 0xFF;
// The shared quad's names and the instance buffers' names.
constexpr char kGpuParticleQuadName[] = "_GPUParticle";
constexpr char kGpuParticleStreamName0[] = "_GPUParticlePos0";
constexpr char kGpuParticleStreamName1[] = "_GPUParticlePos1";
// The vertex kind of the instanced draw and of the instance buffers.
constexpr int kGpuParticleVertexKind = 14;

struct bdGpuParticles {
    uint16_t Width;
    uint16_t Height;
    uint32_t Capacity;
    bdRenderTarget* StateTargets[2];
    bdMaterial* Material;
    uint32_t LockMask;
    uint8_t Current;
    float StartColour[4];
    float EndColour[4];
    float FadeIn;
    float FadeOut;
    float SizeDelta;
    float RenderScale;
    float MaxSizeOnScreen;
    float GroundFadeTop;
    float GroundFadeBottom;
    uint32_t Count;
    float MinCameraDistance;
    uint32_t FramesX;
    uint32_t FramesY;
    float LodDistances[4];
    bdVertexBuffer* StreamBuffers[kGpuParticleSurfaces][2];
    float FadeVelocity;
};

// The shared quad, made once per device (guarded by its ready flag) and released at close.
void bdInitGpuParticles();
void bdShutdownGpuParticles();
int bdGpuParticlesReady();
bdVertexBuffer* bdGetGpuParticleQuad();
bdIndexBuffer* bdGetGpuParticleQuadIndices();

// Smallest power of two at least n; 0 for 0.
uint32_t bdNextPowerOfTwo(uint32_t n);
// The state textures' size for a particle count: the row length a and the rows b (both at
// least 8 and powers of two); the wide flag makes a the width.
void bdGpuParticleSize(int count, int wide, uint16_t* width, uint16_t* height);

// Null when the device cannot render into four-channel 16-bit float textures, or when the
// state targets cannot be made (everything made so far is freed).
bdGpuParticles* bdCreateGpuParticles(int count, int wide);
void bdDestroyGpuParticles(bdGpuParticles* set);

// Surface locks: out[0..3] surfaces 0-3 of the current target, out[4..7] those of the other;
// a null pointer leaves its surface alone. Each locked surface's row pitch goes to pitches
// (when given) at the same index.
void bdLockGpuParticleSurfaces(bdGpuParticles* set, void** out[8], int pitches[8]);
void bdUnlockGpuParticleSurfaces(bdGpuParticles* set, int final);

// One simulation pass with the pixel shader the caller bound (by reference) and its constants.
void bdRunGpuParticlePass(bdGpuParticles* set, int restore, int releasePixelShader);
void bdEndGpuParticlePasses(bdGpuParticles* set);
// Passes keep writing the same target while frozen (a debug switch).
void bdSetGpuParticlePassFreeze(int frozen);
int bdGetGpuParticlePassFreeze();
// Which of the four sort passes run (bit j for sort shader j); all four by default.
void bdSetGpuParticleSortMask(uint32_t mask);
uint32_t bdGetGpuParticleSortMask();

int bdSelectGpuParticleStreams(bdGpuParticles* set, bdVertexBuffer* out[4], int setIndex);
// Copies `rows` rows of `rowBytes` each from a surface of `pitch` bytes a row into packed
// memory (the pitch of a locked surface may exceed its row).
void bdCopyPitchedRows(void* packed, const void* surface, int rowBytes, int rows, int pitch);
// The reverse: packed rows into a surface of `pitch` bytes a row.
void bdCopyRowsToPitched(void* surface, const void* packed, int rowBytes, int rows, int pitch);
int bdUploadGpuParticleStreams(bdGpuParticles* set, bdVertexBuffer* out[4], int setIndex);
void bdSetGpuParticleConstants(bdGpuParticles* set);
void bdBindGpuParticleStreams(bdGpuParticles* set, bdVertexBuffer* buffers[4]);
void bdDrawGpuParticleQuads(bdGpuParticles* set, bdVertexBuffer* buffers[4]);
void bdUnbindGpuParticleStreams(bdGpuParticles* set, bdVertexBuffer* buffers[4]);
void bdEndGpuParticleMaterial(bdGpuParticles* set, bdVertexBuffer* buffers[4]);
void bdRenderGpuParticles(bdGpuParticles* set);
