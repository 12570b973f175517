#pragma once
// Post-processing pipelines (resource type 19): chains of full-screen passes over render
// targets and textures, run once a frame while a pipeline is current. The stored block keeps
// its 32-bit layout untouched; the fix-up checks every record and reference against the block
// and builds a run-time record beside it that holds the resolved targets, materials, action
// lists and functions, so a block fixed up twice gives two independent pipelines.

#include "platform/kernel/files/resource_registry.h"

#include <cstdint>

struct bdMaterial;
struct bdRenderTarget;
struct bdTexture;
struct bdPostProcessNode;
struct bdPostProcPipe;

// The stored block, by byte offset.
constexpr uint32_t kPipeBlockFlagsByte = 7;        // flag 0x20: the block lies in package memory
constexpr uint32_t kPipeBlockTargetHead = 48;
constexpr uint32_t kPipeBlockFirstTarget = 72;
constexpr uint32_t kPipeBlockNodeHead = 144;
constexpr uint32_t kPipeBlockFirstNode = 384;
constexpr uint32_t kPipeBlockLoopHead = 424;
constexpr uint32_t kPipeBlockFirstLoop = 444;
constexpr uint32_t kPipeBlockTargetCount = 488;
constexpr uint32_t kPipeBlockNodeCount = 492;
constexpr uint32_t kPipeBlockLoopCount = 496;
constexpr uint32_t kPipeBlockHdrFirst = 500;
constexpr uint32_t kPipeBlockHdrSecond = 504;
constexpr uint32_t kPipeBlockFlags = 508;
constexpr uint32_t kPipeBlockSize = 524;

// Target record (96 bytes).
constexpr uint32_t kPipeTargetFlags = 0;
constexpr uint32_t kPipeTargetTexture = 4;
constexpr uint32_t kPipeTargetRenderTarget = 8;
constexpr uint32_t kPipeTargetRingLength = 16;
constexpr uint32_t kPipeTargetRingIndex = 20;
constexpr uint32_t kPipeTargetNext = 24;
constexpr uint32_t kPipeTargetRingHashes = 32;
constexpr uint32_t kPipeTargetSize = 96;

// Node record (280 bytes).
constexpr uint32_t kPipeNodeInputs = 0;
constexpr uint32_t kPipeNodeInputWords = 64;
constexpr uint32_t kPipeNodeSelectors = 128;
constexpr uint32_t kPipeNodeInputCount = 192;
constexpr uint32_t kPipeNodeOutput = 196;
constexpr uint32_t kPipeNodeMaterial = 200;
constexpr uint32_t kPipeNodeColour = 204;
constexpr uint32_t kPipeNodeFunction = 216;
constexpr uint32_t kPipeNodeFlags = 220;
constexpr uint32_t kPipeNodeNext = 240;
constexpr uint32_t kPipeNodeName = 248;
constexpr uint32_t kPipeNodeNameBytes = 32;
constexpr uint32_t kPipeNodeSize = 280;

// Loop record (64 bytes).
constexpr uint32_t kPipeLoopFirstNode = 4;
constexpr uint32_t kPipeLoopLastNode = 8;
constexpr uint32_t kPipeLoopRepeat = 12;
constexpr uint32_t kPipeLoopNext = 20;
constexpr uint32_t kPipeLoopSize = 64;

constexpr int kPipeMaxRing = 4;
constexpr int kPipeMaxInputs = 16;

// Pipeline flags.
constexpr uint32_t kPipeHdrFixed = 0x1;
constexpr uint32_t kPipeFunctionsOnly = 0x2;

// Target flags.
constexpr uint32_t kPipeTargetBoundToBackBuffer = 0x01;
constexpr uint32_t kPipeTargetBackBuffer = 0x08;
constexpr uint32_t kPipeTargetNamedRing = 0x10;
constexpr uint32_t kPipeTargetOwnsTexture = 0x20;
constexpr uint32_t kPipeTargetDynamic = 0x400;

// Input words.
constexpr uint32_t kPipeInputRingOffsetMask = 0xFF;
constexpr uint32_t kPipeInputDepth = 0x80000000u;

// Node flags.
constexpr uint32_t kPipeNodeNoInputs = 0x001;
constexpr uint32_t kPipeNodeKeepTarget = 0x002;
constexpr uint32_t kPipeNodeNoBeginMaterial = 0x004;
constexpr uint32_t kPipeNodeNoEndMaterial = 0x008;
constexpr uint32_t kPipeNodeNoPass = 0x010;
constexpr uint32_t kPipeNodeOwnsMaterial = 0x040;
constexpr uint32_t kPipeNodeActions = 0x080;
constexpr uint32_t kPipeNodeKeepZoom = 0x100;
constexpr uint32_t kPipeNodeKeepStates = 0x200;
constexpr uint32_t kPipeNodeTexelGenerator = 0x400;
constexpr uint32_t kPipeNodeFourVertices = 0x800;

struct bdPostProcessTarget {
    uint32_t flags;
    bdTexture* texture;
    bdRenderTarget* target;
    int32_t ringLength;
    int32_t ringIndex;
    uint32_t ringHashes[kPipeMaxRing];
    bdRenderTarget* ring[kPipeMaxRing];
};

struct bdPostProcessLoop {
    int32_t firstNode;  // node indices in list order
    int32_t lastNode;
    int32_t repeat;
    int32_t remaining;
};

// A node's function: 0 ends the run.
using bdPostProcessFunction = int (*)(bdPostProcessNode* node);

struct bdPostProcessNode {
    bdPostProcessTarget* inputs[kPipeMaxInputs];
    uint32_t inputWords[kPipeMaxInputs];
    uint32_t selectors[kPipeMaxInputs];
    int32_t inputCount;
    bdPostProcessTarget* output;
    bdMaterial* material;
    uint8_t colour[4];
    bdPostProcessLoop* beginsLoop;
    bdPostProcessLoop* endsLoop;
    uint32_t flags;
    bdPostProcessFunction function;  // code nodes only (pipelines built in memory, tests)
    // Action nodes: the stored action data (to the end of the block), the list built from it
    // by the resolve hook, its entry count and the list's name.
    const uint8_t* actionData;
    uint32_t actionDataSize;
    void* actions;
    uint32_t actionCount;
    char name[kPipeNodeNameBytes + 1];
    bdPostProcPipe* pipeline;
};

struct bdPostProcPipe {
    bkResource header;
    const uint8_t* block;
    uint32_t blockSize;
    uint32_t flags;
    float hdrParams[2];
    int32_t targetCount;
    int32_t nodeCount;
    int32_t loopCount;
    bdPostProcessTarget* targets;  // in list order
    bdPostProcessNode* nodes;
    bdPostProcessLoop* loops;
};

bkResource* bdFixupPostProcPipeResource(Package* package, const char* loadEvent, uint32_t nameHash,
                                        int* registerFlag, void* data, uint32_t dataSize);
int bdReleasePostProcPipeResource(bkResource* resource);

int bdSetPostProcessPipeline(bdPostProcPipe* pipeline, int enable, int release);
bdPostProcPipe* bdGetPostProcessPipeline();
void bdRunPostProcessPipeline(bdPostProcPipe* pipeline);
// The current pipeline takes the two tone values unless it fixes its own, then runs; 0
// without a current pipeline.
int bdProcessPostProcessHdr(float first, float second);
void bdRenderPostProcessPipeline(bdPostProcPipe* pipeline);
void bdReleaseCurrentPostProcessPipeline();

using bdPostProcessHook = int (*)(bdPostProcPipe* pipeline, bdPostProcessNode* node);
void bdSetPostProcessCallbacks(bdPostProcessHook resolve, bdPostProcessHook release, bdPostProcessHook run);
void bdGetPostProcessCallbacks(bdPostProcessHook* resolve, bdPostProcessHook* release, bdPostProcessHook* run);

// Width and height of a target: from its texture, else its first ring render target, else
// nothing is written.
void bdGetPostProcessTargetSize(const bdPostProcessTarget* target, int* width, int* height);
// The node whose function runs now (none outside a node's function).
bdPostProcessNode* bdGetPostProcessNodeBeingRun();
// The current ring slot of the current pipeline's first target while one is current (the
// back buffer for a back-buffer target), else none; making no render target current selects it.
bdRenderTarget* bdCurrentPostProcessMainTarget();
