#pragma once
// Textures (resource type 0): one device texture per frame of an animated texture, or one
// cube or volume texture; made at run time or fixed up from a package record followed by its
// durations and pixel data. The engine's one-byte format codes, the 20 texture stages with
// their replaceable bind handler, the cache of per-stage sampler parameters with its push and
// pop stacks, the white texture that stands for "no texture", and the passes over a lost
// device.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct AllocParams;
struct IDirect3DBaseTexture9;
struct IDirect3DSurface9;

constexpr int kTextureNameSize = 32;
constexpr int kTextureStages = 20;
constexpr int kPixelTextureStages = 16;
constexpr int kCubeFaces = 6;

// Format codes this platform creates and loads.
constexpr uint8_t kTexFormatA8R8G8B8 = 1;
constexpr uint8_t kTexFormatA1R5G5B5 = 4;
constexpr uint8_t kTexFormat8Bit = 7;
constexpr uint8_t kTexFormat4Bit = 10;
constexpr uint8_t kTexFormatA4R4G4B4 = 14;
constexpr uint8_t kTexFormatDxt1 = 18;
constexpr uint8_t kTexFormatDxt2 = 19;
constexpr uint8_t kTexFormatDxt5 = 22;
constexpr uint8_t kTexFormatDepth = 77;
constexpr uint8_t kTexFormatL8 = 78;
constexpr uint8_t kTexFormatR16F = 79;
constexpr uint8_t kTexFormatR32F = 80;
constexpr uint8_t kTexFormatG16R16F = 81;
constexpr uint8_t kTexFormatG32R32F = 82;
constexpr uint8_t kTexFormatA16B16G16R16F = 83;
constexpr uint8_t kTexFormatA16B16G16R16FAlt = 84;
constexpr uint8_t kTexFormatA32B32G32R32F = 85;

// Creation flags and the texture flags they give.
constexpr uint32_t kTextureCreateClear = 0x1;
constexpr uint32_t kTextureCreatePoint = 0x10;
constexpr uint16_t kTextureFlagCube = 0x2;
constexpr uint16_t kTextureFlagVolume = 0x100;

// Sampler parameters and their results.
constexpr int kSamplerFilter = 0;
constexpr int kSamplerAddress = 1;
constexpr int kSamplerBias = 2;
constexpr int kSamplerParameters = 3;
constexpr int kSamplerSet = 0;
constexpr int kSamplerUnchanged = 1;
constexpr int kSamplerLocked = 2;
constexpr int kSamplerNotPopped = 3;
constexpr int kSamplerStackLevels = 7;

struct bdTexture;
// Bind and unbind callbacks: (texture, stage, user word); a zero bind result keeps the
// device binding as it was.
using bdTextureCallback = int (*)(bdTexture* texture, int stage, uintptr_t user);

struct bdTexture {
    bkResource header;
    uint8_t shareCount;  // a texture of several packages goes when this drops below 2
    bdTexture* alias;
    IDirect3DBaseTexture9* current;
    IDirect3DBaseTexture9** frames;
    uint8_t format;
    uint16_t width, height;
    uint16_t flags;
    void* attached;
    uint8_t currentFrame, levels, frameCount;
    uint32_t* durations;
    uint32_t totalDuration;
    uint8_t changed;
    uint16_t depth;
    bdTextureCallback bindCallback;
    uintptr_t bindUser;
    bdTextureCallback unbindCallback;
    uintptr_t unbindUser;
    uint8_t addressing, filter;
    // How what is drawn with it blends (engine render state 5); kTextureBlendNone leaves the
    // state alone. Set at run time only: the stored record has no such field.
    uint8_t blendMode;
    uint32_t border;
    float bias;
    char name[kTextureNameSize];
};

constexpr uint8_t kTextureBlendNone = 255;

// The stored record of type 0, by byte offset (the first 48 bytes are the kernel's header).
constexpr uint32_t kTextureRecordFormat = 60;
constexpr uint32_t kTextureRecordWidth = 62;
constexpr uint32_t kTextureRecordHeight = 64;
constexpr uint32_t kTextureRecordFlags = 66;
constexpr uint32_t kTextureRecordLevels = 77;
constexpr uint32_t kTextureRecordFrames = 78;
constexpr uint32_t kTextureRecordTotal = 84;
constexpr uint32_t kTextureRecordDepth = 90;
constexpr uint32_t kTextureRecordAddressing = 108;
constexpr uint32_t kTextureRecordFilter = 109;
constexpr uint32_t kTextureRecordBorder = 112;
constexpr uint32_t kTextureRecordBias = 116;
constexpr uint32_t kTextureRecordFrameTable = 124;
constexpr uint32_t kStoredFrameEntrySize = 4;

// A level as the package lays it out: size halved per level (at least 1), rows of
// width x bits / 8 bytes, and never less than a block.
struct bdTextureLevel {
    uint32_t width, height, depth;
    uint32_t rowBytes;
    uint32_t size;
};
int bdTextureLevelLayout(uint8_t format, uint32_t width, uint32_t height, uint32_t depth, int level,
                         bdTextureLevel* out);

int bdGetTextureFormatInfo(uint8_t code, int* bitsPerPixel, int* bytesPerBlock, int* flag, int* compressedKind);
uint32_t bdTextureFormatToD3D(uint8_t code);
uint8_t bdTextureFormatFromD3D(uint32_t format);

bdTexture* bdCreateTexture(const char* name, int width, int height, int levels, int frames, uint32_t flags,
                           uint8_t format, const AllocParams* params);
bdTexture* bdCreateTextureResource(const char* name, int width, int height, int levels, int frames, uint32_t flags,
                                   uint8_t format, const AllocParams* params);
int bdCreateTextureDevices(bdTexture* texture, int width, int height, int depth, uint8_t format, int levels,
                           int frames);
bkResource* bdFixupTextureResource(Package* package, const char* packageName, uint32_t nameHash, int* registerFlag,
                                   void* data, uint32_t dataSize);
bdTexture* bdFixupTexture(Package* package, uint32_t nameHash, const void* data, uint32_t dataSize);
int bdReleaseTextureResource(bkResource* resource);
// Releases the device textures of every frame (the record stays).
void bdReleaseTextureDevices(bdTexture* texture);

void* bdLockTextureLevel(bdTexture* texture, int frame, int* width, int* height, int* rowBytes, int* format,
                         int level);
void bdUnlockTextureLevel(bdTexture* texture, int frame, int changed, int level);
void* bdLockVolumeTextureLevel(bdTexture* texture, int frame, int* width, int* height, int* depth, int* rowBytes,
                               int* format, int level);
void bdUnlockVolumeTextureLevel(bdTexture* texture, int frame, int changed, int level);
IDirect3DSurface9* bdGetCubeTextureFace(bdTexture* texture, int level, int face);

void bdGetTextureInfo(const bdTexture* texture, int* width, int* height, int* format, int* frames,
                      int* currentFrame, int* levels);
bdTexture* bdSetTextureAlias(bdTexture* texture, bdTexture* other);
// The blend mode drawn with the texture: a mode of engine render state 5 or kTextureBlendNone.
// 0 (and the mode unchanged) for no texture or a value that is neither.
int bdSetTextureBlendMode(bdTexture* texture, int mode);
// kTextureBlendNone for no texture.
int bdGetTextureBlendMode(const bdTexture* texture);
int bdSetTextureFrame(bdTexture* texture, int frame, int force);
int bdSetTextureFrameByTime(bdTexture* texture, int time);
int bdGetTextureFrameAtTime(const bdTexture* texture, int time);

// The texture of a name hash in the current language, else its language variant.
bdTexture* bdFindTextureResource(uint32_t nameHash);

int bdSetTexture(int stage, bdTexture* texture);
void bdSetTextureList(bdTexture** list, int firstStage, int count, int bank);
int bdRebindTexture(int stage, bdTexture* texture);
void bdSelectStageBindHandler();
bdTexture* bdGetStageTexture(int stage);
// Records a texture as bound on a stage without the bind handler (render targets set their
// colour textures on the device themselves).
void bdRecordStageTexture(int stage, bdTexture* texture);
// Empties every stage that holds the texture, showing white there.
void bdUnbindTextureEverywhere(const bdTexture* texture);
// Forgets what every stage holds (the device that held it is gone).
void bdResetTextureStageBindings();

int bdSetTextureStageState(int stage, int parameter, int value, int extra);
int bdGetTextureStageState(int stage, int parameter, int* extra);
void bdInvalidateTextureStageState(int stage, int parameter);
void bdInvalidateAllTextureStageStates();
void bdResetTextureStageStates();
void bdApplyDefaultTextureStageStates();
int bdPushTextureStageState(int stage, int parameter, int value, int extra);
int bdPopTextureStageState(int stage, int parameter);
void bdLockTextureStageState(int stage, int parameter, int locked);
void bdSetDefaultAnisotropy(int anisotropy);
// The sampler settings a material last applied to a stage, as one key (0: none); any other
// change of the stage's sampler parameters clears it.
uint32_t bdGetTextureStageKey(int stage);
void bdSetTextureStageKey(int stage, uint32_t key);

int bdCreateWhiteTexture();
void bdReleaseWhiteTexture();
bdTexture* bdGetWhiteTexture();

void bdApplyDefaultDeviceStates();
// Unbinds every texture stage, the streams and the shaders on the device.
void bdUnbindAll();
void bdSuspendTextures();
void bdResumeTextures();
