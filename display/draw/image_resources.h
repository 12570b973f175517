#pragma once
// The small resource types whose blocks reference textures: splash screens (type 5), light
// matrices (type 13: a 3D grid of colours, dense or as an octree) and subtitle tracks (type
// 15). Their stored blocks are kept as they are; what the fix-ups resolve (textures, the
// grid data, text addresses) lives in a run-time record beside them.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct bdTexture;

// Splash block, by byte offset.
constexpr uint32_t kSplashBlockImageSize = 48;  // total width, total height, tile width, tile height
constexpr uint32_t kSplashBlockCount = 64;
constexpr uint32_t kSplashBlockHashes = 68;
constexpr uint32_t kSplashBlockSize = 196;
constexpr int kSplashMaxTextures = 16;

struct bdSplash {
    bkResource header;
    const uint8_t* block;
    uint32_t imageWidth, imageHeight, tileWidth, tileHeight;
    int32_t count;
    bdTexture* textures[kSplashMaxTextures];
};

// Light matrix block, by byte offset.
constexpr uint32_t kLightMatrixBlockKind = 48;
constexpr uint32_t kLightMatrixBlockSizeX = 52;
constexpr uint32_t kLightMatrixBlockSizeY = 56;
constexpr uint32_t kLightMatrixBlockSizeZ = 60;
constexpr uint32_t kLightMatrixBlockTexture = 144;
constexpr uint32_t kLightMatrixBlockTexture2 = 148;
constexpr uint32_t kLightMatrixBlockTexture3 = 152;
constexpr uint32_t kLightMatrixBlockData = 156;
constexpr uint32_t kLightMatrixOneTexture = 8;
constexpr uint32_t kLightMatrixThreeTextures = 16;
constexpr uint32_t kLightMatrixDense = 0x1;
constexpr uint32_t kLightMatrixOctree = 0x2;
constexpr uint32_t kLightMatrix565 = 0x4;

struct bdLightMatrix {
    bkResource header;
    const uint8_t* block;
    uint32_t blockSize;
    uint32_t kind;
    int32_t sizeX, sizeY, sizeZ;
    const uint8_t* data;  // the inline grid (null for the texture kinds)
    uint32_t dataSize;
    bdTexture* textures[3];
};

// Subtitle block, by byte offset, and its 28-byte entries.
constexpr uint32_t kSubtitleBlockCount = 48;
constexpr uint32_t kSubtitleBlockEntries = 52;
constexpr uint32_t kSubtitleEntrySize = 28;
constexpr uint32_t kSubtitleEntryStart = 0;
constexpr uint32_t kSubtitleEntryDuration = 4;
constexpr uint32_t kSubtitleEntryScaleX = 8;
constexpr uint32_t kSubtitleEntryScaleY = 12;
constexpr uint32_t kSubtitleEntryColour = 16;
constexpr uint32_t kSubtitleEntryFirstText = 20;
constexpr uint32_t kSubtitleEntrySecondText = 24;

struct bdSubtitleEntry {
    float start, duration;
    float scaleX, scaleY;
    uint8_t r, g, b, a;
    const void* firstText;   // null when the stored reference is 0
    const void* secondText;
};

struct bdSubtitles {
    bkResource header;
    const uint8_t* block;
    int32_t count;
    bdSubtitleEntry* entries;
};

bkResource* bdFixupSplashResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                  void* data, uint32_t dataSize);
int bdReleaseSplashResource(bkResource* resource);
bkResource* bdFixupLightMatrixResource(Package* package, const char* loadEvent, uint32_t nameHash,
                                       int* registerFlag, void* data, uint32_t dataSize);
int bdReleaseLightMatrixResource(bkResource* resource);
bkResource* bdFixupSubtitleResource(Package* package, const char* loadEvent, uint32_t nameHash, int* registerFlag,
                                    void* data, uint32_t dataSize);
int bdReleaseSubtitleResource(bkResource* resource);

// The colour of one cell: 1, or 0 when the matrix is neither dense nor an octree or the cell
// lies outside its grid (r, g and b are then untouched). An octree walk that runs out of
// levels without a leaf answers 1 and leaves them untouched too.
int bdGetLightMatrixColour(const bdLightMatrix* matrix, int x, int y, int z, int* r, int* g, int* b);
