#include "display/postprocess/pipeline.h"

#include "display/device/target_record.h"
#include "display/draw/draw_2d.h"
#include "display/materials/material.h"
#include "display/resources/render_target.h"
#include "display/resources/texture.h"
#include "display/shaders/shader.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/language.h"
#include "platform/kernel/log/messages.h"

#include <cstring>
#include <new>

namespace {

bdPostProcPipe* g_current = nullptr;
bdPostProcessNode* g_running = nullptr;
bdPostProcessHook g_resolveHook = nullptr;
bdPostProcessHook g_releaseHook = nullptr;
bdPostProcessHook g_runHook = nullptr;

constexpr uint8_t kBlockInPackageMemory = 0x20;

// The engine render states a run sets, in the order they are pushed.
constexpr int kStateDepthWrite = 1;
constexpr int kStateDepthCompare = 2;
constexpr int kStateColourWrite = 3;
constexpr int kStateAlphaBlend = 4;
constexpr int kStateBlendMode = 5;
constexpr int kStateAlphaTest = 6;
constexpr int kStateCull = 7;
constexpr int kStateLighting = 26;
struct PipeState {
    int state;
    int value;
};
constexpr PipeState kPipeStates[] = {
    {kStateDepthWrite, 0}, {kStateColourWrite, 1}, {kStateLighting, 0}, {kStateAlphaBlend, 0},
    {kStateBlendMode, 4},  {kStateDepthCompare, 1}, {kStateCull, 0},
};
constexpr int kPopOrder[] = {kStateDepthWrite, kStateColourWrite, kStateLighting, kStateAlphaBlend,
                             kStateBlendMode,  kStateCull,        kStateDepthCompare};

constexpr int kAlphaTestNotEqualZero = 7;
constexpr int kSamplerParamAddress = 0;
constexpr int kSamplerParamFilter = 1;
constexpr int kSamplerAddressAfterRun = 2;

constexpr uint32_t kPassQuadFlags = kQuadKeepStates | kQuadNoOffset | kQuadScreenSpace;
constexpr float kPassDepth = 0.1f;

bool RecordFits(uint32_t offset, uint32_t size, uint32_t blockSize)
{
    return offset >= kPipeBlockSize && offset <= blockSize && blockSize - offset >= size;
}

// The offsets of a list's records in list order, or false when the list leaves the block,
// loops back early or holds fewer records than its count.
bool WalkList(const uint8_t* block, uint32_t blockSize, uint32_t firstLink, uint32_t nextField, uint32_t recordSize,
              int32_t count, uint32_t* out)
{
    uint32_t at = bkReadU32(block, firstLink);
    for (int32_t i = 0; i < count; ++i) {
        if (!RecordFits(at, recordSize, blockSize))
            return false;
        for (int32_t j = 0; j < i; ++j)
            if (out[j] == at)
                return false;
        out[i] = at;
        at = bkReadU32(block, at + nextField);
    }
    return true;
}

int IndexOf(const uint32_t* offsets, int32_t count, uint32_t offset)
{
    for (int32_t i = 0; i < count; ++i)
        if (offsets[i] == offset)
            return i;
    return -1;
}

bdRenderTarget* FindRenderTarget(uint32_t nameHash)
{
    return reinterpret_cast<bdRenderTarget*>(bkFindResource(nameHash, kResourceRNDT, bkGetLanguage()));
}

void FreePipe(bdPostProcPipe* pipe)
{
    if (bkRegistryFreesRecord(&pipe->header) == 0)
        bkFreeResource(&pipe->header);
}

void AdvanceRings(bdPostProcPipe* pipe)
{
    for (int32_t i = 0; i < pipe->targetCount; ++i) {
        bdPostProcessTarget& t = pipe->targets[i];
        if (t.ringLength > 1)
            t.ringIndex = (t.ringIndex + 1) % t.ringLength;
    }
}

void DropRingTargets(bdPostProcPipe* pipe)
{
    for (int32_t i = 0; i < pipe->targetCount; ++i) {
        bdPostProcessTarget& t = pipe->targets[i];
        if ((t.flags & kPipeTargetBoundToBackBuffer) != 0)
            continue;
        for (bdRenderTarget*& slot : t.ring) {
            if ((t.flags & (kPipeTargetBackBuffer | kPipeTargetNamedRing)) == 0 && slot != nullptr)
                bdDeleteRenderTarget(slot);
            slot = nullptr;
        }
    }
}

void TargetSize(const bdRenderTarget* target, float* width, float* height)
{
    if (target == nullptr)
        target = bdGetBackBufferTarget();
    *width = target != nullptr ? float(target->width) : 0.0f;
    *height = target != nullptr ? float(target->height) : 0.0f;
}

int CallNode(bdPostProcPipe* pipe, bdPostProcessNode* node)
{
    g_running = node;
    int result = 1;
    if ((node->flags & kPipeNodeActions) != 0)
        result = g_runHook != nullptr ? g_runHook(pipe, node) : 1;
    else if (node->function != nullptr)
        result = node->function(node);
    g_running = nullptr;
    return result;
}

bool BindInput(const bdPostProcessNode& node, int stage)
{
    const bdPostProcessTarget* t = node.inputs[stage];
    const uint32_t word = node.inputWords[stage];
    const bool depth = (word & kPipeInputDepth) != 0;
    if (t == nullptr)
        return false;
    const bool fixed = (t->flags & kPipeTargetDynamic) == 0;
    if (fixed && t->texture != nullptr) {
        bdSetTexture(stage, t->texture);
        return true;
    }
    if (fixed && t->target != nullptr) {
        bdSetRenderTargetTexture(t->target, stage, depth ? kTargetLockDepth : 0);
        return true;
    }
    if (t->ringLength <= 0)
        return false;
    const int slot = int((uint32_t(t->ringIndex) + (word & kPipeInputRingOffsetMask)) % uint32_t(t->ringLength));
    bdRenderTarget* target = t->ring[slot];
    if (target == nullptr)
        return false;
    bdSetRenderTargetTexture(target, stage, depth ? kTargetLockDepth : node.selectors[stage]);
    return true;
}

void RunFunctionsOnly(bdPostProcPipe* pipe)
{
    for (int32_t i = 0; i < pipe->nodeCount; ++i) {
        bdPostProcessNode* node = &pipe->nodes[i];
        // Texel generation needs CPU-lockable textures that no stored pipeline of ours makes:
        // such a node only runs its function.
        if (CallNode(pipe, node) == 0)
            break;
    }
    AdvanceRings(pipe);
}

} // namespace

bkResource* bdFixupPostProcPipeResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    const auto* block = static_cast<const uint8_t*>(data);
    if (block == nullptr || dataSize < kPipeBlockSize) {
        bkMessage("bdFixupPostProcPipeResource: %08x has %u bytes, fewer than a pipeline\n", nameHash, dataSize);
        return nullptr;
    }
    const int32_t targetCount = int32_t(bkReadU32(block, kPipeBlockTargetCount));
    const int32_t nodeCount = int32_t(bkReadU32(block, kPipeBlockNodeCount));
    const int32_t loopCount = int32_t(bkReadU32(block, kPipeBlockLoopCount));
    if (targetCount < 0 || nodeCount < 0 || loopCount < 0 ||
        uint64_t(targetCount) * kPipeTargetSize + uint64_t(nodeCount) * kPipeNodeSize +
                uint64_t(loopCount) * kPipeLoopSize > dataSize) {
        bkMessage("bdFixupPostProcPipeResource: %08x refused: %d targets, %d nodes, %d loops do not fit in %u bytes\n",
                  nameHash, targetCount, nodeCount, loopCount, dataSize);
        return nullptr;
    }
    const size_t offsetsSize = sizeof(uint32_t) * size_t(targetCount + nodeCount + loopCount + 1);
    auto* offsets = new (std::nothrow) uint32_t[offsetsSize / sizeof(uint32_t)];
    if (offsets == nullptr)
        return nullptr;
    uint32_t* targetAt = offsets;
    uint32_t* nodeAt = targetAt + targetCount;
    uint32_t* loopAt = nodeAt + nodeCount;
    const char* fault = nullptr;
    if (!WalkList(block, dataSize, kPipeBlockFirstTarget, kPipeTargetNext, kPipeTargetSize, targetCount, targetAt))
        fault = "a target record lies outside the block";
    else if (!WalkList(block, dataSize, kPipeBlockFirstNode, kPipeNodeNext, kPipeNodeSize, nodeCount, nodeAt))
        fault = "a node record lies outside the block";
    else if (!WalkList(block, dataSize, kPipeBlockFirstLoop, kPipeLoopNext, kPipeLoopSize, loopCount, loopAt))
        fault = "a loop record lies outside the block";
    for (int32_t i = 0; fault == nullptr && i < targetCount; ++i) {
        const int32_t ring = int32_t(bkReadU32(block, targetAt[i] + kPipeTargetRingLength));
        const int32_t index = int32_t(bkReadU32(block, targetAt[i] + kPipeTargetRingIndex));
        if (ring < 0 || ring > kPipeMaxRing || index < 0 || (ring > 0 && index >= ring) || (ring == 0 && index != 0))
            fault = "a target's ring length or index is out of range";
    }
    for (int32_t i = 0; fault == nullptr && i < nodeCount; ++i) {
        const uint32_t at = nodeAt[i];
        const int32_t inputs = int32_t(bkReadU32(block, at + kPipeNodeInputCount));
        if (inputs < 0 || inputs > kPipeMaxInputs)
            fault = "a node's input count is out of range";
        for (int32_t k = 0; fault == nullptr && k < kPipeMaxInputs; ++k) {
            const uint32_t ref = bkReadU32(block, at + kPipeNodeInputs + 4u * uint32_t(k));
            if (ref != 0 && IndexOf(targetAt, targetCount, ref) < 0)
                fault = "a node's input is not a target record";
            else if (ref == 0 && k < inputs)
                fault = "a node's input is missing";
        }
        const uint32_t output = bkReadU32(block, at + kPipeNodeOutput);
        if (fault == nullptr && output != 0 && IndexOf(targetAt, targetCount, output) < 0)
            fault = "a node's output is not a target record";
        const uint32_t function = bkReadU32(block, at + kPipeNodeFunction);
        if (fault == nullptr && function != 0 && function >= dataSize)
            fault = "a node's action data lies outside the block";
    }
    for (int32_t i = 0; fault == nullptr && i < loopCount; ++i) {
        const int first = IndexOf(nodeAt, nodeCount, bkReadU32(block, loopAt[i] + kPipeLoopFirstNode));
        const int last = IndexOf(nodeAt, nodeCount, bkReadU32(block, loopAt[i] + kPipeLoopLastNode));
        if (first < 0 || last < 0 || first > last)
            fault = "a loop does not span nodes of the list in order";
    }
    if (fault != nullptr) {
        bkMessage("bdFixupPostProcPipeResource: %08x refused: %s\n", nameHash, fault);
        delete[] offsets;
        return nullptr;
    }

    const size_t size = sizeof(bdPostProcPipe) + sizeof(bdPostProcessTarget) * size_t(targetCount) +
                        sizeof(bdPostProcessNode) * size_t(nodeCount) + sizeof(bdPostProcessLoop) * size_t(loopCount);
    auto* pipe = reinterpret_cast<bdPostProcPipe*>(bkAllocateResource(size));
    if (pipe == nullptr) {
        delete[] offsets;
        return nullptr;
    }
    pipe->header.typeIndex = kResourcePOST;
    pipe->header.nameHash = nameHash;
    pipe->block = block;
    pipe->blockSize = dataSize;
    pipe->flags = bkReadU32(block, kPipeBlockFlags);
    pipe->hdrParams[0] = bkReadF32(block, kPipeBlockHdrFirst);
    pipe->hdrParams[1] = bkReadF32(block, kPipeBlockHdrSecond);
    pipe->targetCount = targetCount;
    pipe->nodeCount = nodeCount;
    pipe->loopCount = loopCount;
    pipe->targets = reinterpret_cast<bdPostProcessTarget*>(pipe + 1);
    pipe->nodes = reinterpret_cast<bdPostProcessNode*>(pipe->targets + targetCount);
    pipe->loops = reinterpret_cast<bdPostProcessLoop*>(pipe->nodes + nodeCount);

    for (int32_t i = 0; i < targetCount; ++i) {
        const uint32_t at = targetAt[i];
        bdPostProcessTarget& t = pipe->targets[i];
        // Flags set at run time or by the fix-up start clear whatever the block says.
        t.flags = bkReadU32(block, at + kPipeTargetFlags) & ~(kPipeTargetBoundToBackBuffer | kPipeTargetNamedRing);
        t.ringLength = int32_t(bkReadU32(block, at + kPipeTargetRingLength));
        t.ringIndex = int32_t(bkReadU32(block, at + kPipeTargetRingIndex));
        for (int k = 0; k < kPipeMaxRing; ++k)
            t.ringHashes[k] = bkReadU32(block, at + kPipeTargetRingHashes + 4u * uint32_t(k));
        if ((t.flags & kPipeTargetDynamic) != 0)
            continue;
        for (int k = 0; k < t.ringLength; ++k) {
            if (t.ringHashes[k] == 0)
                continue;
            t.ring[k] = FindRenderTarget(t.ringHashes[k]);
            t.flags |= kPipeTargetNamedRing;
        }
        const uint32_t textureHash = bkReadU32(block, at + kPipeTargetTexture);
        if (textureHash != 0) {
            t.texture = bdFindTextureResource(textureHash);
            if (t.texture == nullptr)
                t.texture = bdGetWhiteTexture();
        }
        // Nothing here took a reference: a stored record never owns its texture.
        t.flags &= ~kPipeTargetOwnsTexture;
        const uint32_t targetHash = bkReadU32(block, at + kPipeTargetRenderTarget);
        if (targetHash != 0)
            t.target = FindRenderTarget(targetHash);
    }
    for (int32_t i = 0; i < nodeCount; ++i) {
        const uint32_t at = nodeAt[i];
        bdPostProcessNode& n = pipe->nodes[i];
        n.pipeline = pipe;
        n.inputCount = int32_t(bkReadU32(block, at + kPipeNodeInputCount));
        for (int k = 0; k < kPipeMaxInputs; ++k) {
            const uint32_t ref = bkReadU32(block, at + kPipeNodeInputs + 4u * uint32_t(k));
            n.inputs[k] = ref != 0 ? &pipe->targets[IndexOf(targetAt, targetCount, ref)] : nullptr;
            n.inputWords[k] = bkReadU32(block, at + kPipeNodeInputWords + 4u * uint32_t(k));
            n.selectors[k] = bkReadU32(block, at + kPipeNodeSelectors + 4u * uint32_t(k));
        }
        const uint32_t output = bkReadU32(block, at + kPipeNodeOutput);
        n.output = output != 0 ? &pipe->targets[IndexOf(targetAt, targetCount, output)] : nullptr;
        n.flags = bkReadU32(block, at + kPipeNodeFlags);
        const uint32_t materialHash = bkReadU32(block, at + kPipeNodeMaterial);
        if (materialHash != 0) {
            // A node that owns its material releases it: it holds a reference of its own.
            n.material = reinterpret_cast<bdMaterial*>((n.flags & kPipeNodeOwnsMaterial) != 0
                                                           ? bkFindResourceAddRef(materialHash, kResourceMTRL)
                                                           : bkFindResource(materialHash, kResourceMTRL, bkGetLanguage()));
        }
        if (n.material == nullptr)
            n.flags &= ~kPipeNodeOwnsMaterial;
        for (int k = 0; k < 4; ++k)
            n.colour[k] = block[at + kPipeNodeColour + uint32_t(k)];
        std::memcpy(n.name, block + at + kPipeNodeName, kPipeNodeNameBytes);
        n.name[kPipeNodeNameBytes] = '\0';
        // A stored function word is only ever action data: code never comes from a file.
        const uint32_t function = bkReadU32(block, at + kPipeNodeFunction);
        if ((n.flags & kPipeNodeActions) != 0 && function != 0) {
            n.actionData = block + function;
            n.actionDataSize = dataSize - function;
            if (g_resolveHook != nullptr)
                g_resolveHook(pipe, &n);
        }
    }
    for (int32_t i = 0; i < loopCount; ++i) {
        bdPostProcessLoop& l = pipe->loops[i];
        l.firstNode = IndexOf(nodeAt, nodeCount, bkReadU32(block, loopAt[i] + kPipeLoopFirstNode));
        l.lastNode = IndexOf(nodeAt, nodeCount, bkReadU32(block, loopAt[i] + kPipeLoopLastNode));
        l.repeat = int32_t(bkReadU32(block, loopAt[i] + kPipeLoopRepeat));
        pipe->nodes[l.firstNode].beginsLoop = &l;
        pipe->nodes[l.lastNode].endsLoop = &l;
    }
    delete[] offsets;
    return &pipe->header;
}

int bdReleasePostProcPipeResource(bkResource* resource)
{
    auto* pipe = reinterpret_cast<bdPostProcPipe*>(resource);
    if (pipe == nullptr)
        return 1;
    if (g_current == pipe)
        bdSetPostProcessPipeline(nullptr, 0, 0);
    for (int32_t i = 0; i < pipe->nodeCount; ++i) {
        bdPostProcessNode& n = pipe->nodes[i];
        if ((n.flags & kPipeNodeActions) != 0 && g_releaseHook != nullptr)
            g_releaseHook(pipe, &n);
        if ((n.flags & kPipeNodeOwnsMaterial) != 0 && n.material != nullptr)
            bkReleaseResource(reinterpret_cast<bkResource*>(n.material));
        n.material = nullptr;
    }
    DropRingTargets(pipe);
    for (int32_t i = 0; i < pipe->targetCount; ++i) {
        bdPostProcessTarget& t = pipe->targets[i];
        if ((t.flags & kPipeTargetOwnsTexture) != 0 && (t.flags & kPipeTargetBoundToBackBuffer) == 0 &&
            t.texture != nullptr)
            bkReleaseResource(reinterpret_cast<bkResource*>(t.texture));
    }
    pipe->targetCount = pipe->nodeCount = pipe->loopCount = 0;
    FreePipe(pipe);
    return 1;
}

int bdSetPostProcessPipeline(bdPostProcPipe* pipeline, int enable, int release)
{
    if (enable != 0 && pipeline != nullptr) {
        g_current = pipeline;
        for (int32_t i = 0; i < pipeline->targetCount; ++i) {
            bdPostProcessTarget& t = pipeline->targets[i];
            if ((t.flags & kPipeTargetBackBuffer) == 0)
                continue;
            t.ring[0] = bdGetBackBufferTarget();
            t.flags |= kPipeTargetBoundToBackBuffer;
        }
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
        return 1;
    }
    g_current = nullptr;
    if (release != 0 && pipeline != nullptr)
        DropRingTargets(pipeline);
    else
        bdSetRenderTarget(nullptr, 0, 0, 0, 0, 1.0f, 0, 0);
    return 1;
}

bdPostProcPipe* bdGetPostProcessPipeline()
{
    return g_current;
}

int bdProcessPostProcessHdr(float first, float second)
{
    bdPostProcPipe* pipeline = bdGetPostProcessPipeline();
    if (pipeline == nullptr)
        return 0;
    if ((pipeline->flags & kPipeHdrFixed) == 0) {
        pipeline->hdrParams[0] = first;
        pipeline->hdrParams[1] = second;
    }
    bdRunPostProcessPipeline(nullptr);
    return 1;
}

void bdRunPostProcessPipeline(bdPostProcPipe* pipeline)
{
    if (pipeline == nullptr)
        pipeline = g_current;
    if (pipeline != nullptr)
        bdRenderPostProcessPipeline(pipeline);
}

void bdRenderPostProcessPipeline(bdPostProcPipe* pipe)
{
    if (pipe == nullptr || pipe->nodeCount == 0)
        return;
    if ((pipe->flags & kPipeFunctionsOnly) != 0) {
        RunFunctionsOnly(pipe);
        return;
    }
    const bool colourLocked = bdIsRenderStateLocked(kStateColourWrite) != 0;
    int lockedExtra = 0;
    int lockedColour = 0;
    if (colourLocked) {
        bdUnlockRenderState(kStateColourWrite);
        lockedColour = bdGetRenderState(kStateColourWrite, &lockedExtra);
        bdSetRenderState(kStateColourWrite, int(kColourWriteAll), 0);
    }
    const Matrix44 savedRotation = bdGetViewRotation();
    float vx = 0, vy = 0, vw = 0, vh = 0, tw = 0, th = 0;
    bdGetViewport(&vx, &vy, &vw, &vh);
    TargetSize(bdGetCurrentRenderTarget(), &tw, &th);
    const float fx = tw > 0 ? vx / tw : 0.0f, fw = tw > 0 ? vw / tw : 1.0f;
    const float fy = th > 0 ? vy / th : 0.0f, fh = th > 0 ? vh / th : 1.0f;

    bdSetPixelShaderRef(nullptr, 0, 0);
    bdSetVertexShaderRef(nullptr, 0, 0);
    for (const PipeState& s : kPipeStates)
        bdPushRenderState(s.state, s.value, 0);

    int largestInputs = 0;
    int32_t index = 0;
    while (index < pipe->nodeCount) {
        bdPostProcessNode* node = &pipe->nodes[index];
        // Loops whose repeat count is 0 are stepped over, one after another.
        while (node->beginsLoop != nullptr && node->beginsLoop->repeat == 0) {
            index = node->beginsLoop->lastNode + 1;
            node = index < pipe->nodeCount ? &pipe->nodes[index] : nullptr;
            if (node == nullptr)
                break;
        }
        if (node == nullptr)
            break;
        if (node->beginsLoop != nullptr && node->beginsLoop->remaining <= 0)
            node->beginsLoop->remaining = node->beginsLoop->repeat;

        if ((node->flags & kPipeNodeKeepTarget) == 0 && node->output != nullptr) {
            bdPostProcessTarget* out = node->output;
            const int slot = out->ringLength > 0 ? out->ringIndex : 0;
            if ((out->flags & kPipeTargetBackBuffer) != 0)
                out->ring[slot] = bdGetBackBufferTarget();
            if (out->ring[slot] != nullptr)
                bdSetRenderTarget(out->ring[slot], 0, 0, 0, 0, 1.0f, 0, 0);
            else if (out->target != nullptr)
                bdSetRenderTarget(out->target, 0, 0, 0, 0, 1.0f, 0, 0);
        }
        if (node->inputCount > largestInputs)
            largestInputs = node->inputCount;
        bool inputsBound = true;
        if ((node->flags & kPipeNodeNoInputs) == 0)
            for (int i = 0; i < node->inputCount && inputsBound; ++i)
                inputsBound = BindInput(*node, i);
        if (!inputsBound)
            break;
        bdResetObjectMatrix();
        bdSetRenderMode(0, 0);
        bdSetViewRotation(kMatrixIdentity);
        if ((node->flags & kPipeNodeKeepStates) == 0)
            for (const PipeState& s : kPipeStates)
                bdSetRenderState(s.state, s.value, 0);
        if (CallNode(pipe, node) == 0)
            break;
        const bool material = node->material != nullptr;
        if (material && (node->flags & kPipeNodeNoBeginMaterial) == 0) {
            bdBeginMaterial(node->material, nullptr, 0);
            bdBeginMaterialPassDefault(node->material, 0, nullptr, 0);
        }
        if ((node->flags & kPipeNodeNoPass) == 0) {
            float cw = 0, ch = 0;
            TargetSize(bdGetCurrentRenderTarget(), &cw, &ch);
            const int w = int(fw * cw), h = int(fh * ch);
            bdSetViewport(int(fx * cw), int(fy * ch), w < 1 ? 1 : w, h < 1 ? 1 : h);
            uint32_t flags = kPassQuadFlags;
            if ((node->flags & kPipeNodeKeepZoom) == 0)
                flags |= kQuadZoomOne;
            if ((node->flags & kPipeNodeFourVertices) != 0)
                flags |= kQuadFourVertices;
            bdDrawQuad2D(bdKeepStageTexture(), 1.0f, 1.0f, kPassDepth, flags, node->colour[0], node->colour[1],
                         node->colour[2], node->colour[3], nullptr);
        }
        if (material && (node->flags & kPipeNodeNoEndMaterial) == 0) {
            bdEndMaterialPass(nullptr, node->material, 0);
            bdEndMaterial(node->material, nullptr, 1, kEndKeepTarget);
        }
        if (node->endsLoop != nullptr && --node->endsLoop->remaining > 0)
            index = node->endsLoop->firstNode;
        else
            ++index;
    }
    // A run that ended early leaves no loop half counted.
    for (int32_t i = 0; i < pipe->loopCount; ++i)
        pipe->loops[i].remaining = 0;

    for (int i = 0; i < largestInputs; ++i)
        bdSetTexture(i, nullptr);
    bdSetPixelShaderRef(nullptr, 0, 0);
    bdSetVertexShaderRef(nullptr, 0, 0);
    for (int state : kPopOrder)
        bdPopRenderState(state);
    bdSetRenderState(kStateAlphaTest, kAlphaTestNotEqualZero, 0);
    bdSetTextureStageState(0, kSamplerParamAddress, kSamplerAddressAfterRun, 0);
    bdSetTextureStageState(0, kSamplerParamFilter, 0, 0);
    AdvanceRings(pipe);
    bdSetViewRotation(savedRotation);
    TargetSize(bdGetCurrentRenderTarget(), &tw, &th);
    bdSetViewport(int(fx * tw), int(fy * th), int(fw * tw), int(fh * th));
    for (int i = 0; i < kTextureStages; ++i)
        bdSetTexture(i, nullptr);
    if (colourLocked) {
        bdSetRenderState(kStateColourWrite, lockedColour, lockedExtra);
        bdLockRenderState(kStateColourWrite);
    }
}

void bdReleaseCurrentPostProcessPipeline()
{
    if (g_current == nullptr)
        return;
    bdPostProcPipe* pipe = g_current;
    g_current = nullptr;
    // The registry frees a registered record itself; an unregistered one goes here.
    if (bkIsResourceRegistered(&pipe->header) == 0)
        bdReleasePostProcPipeResource(&pipe->header);
}

void bdSetPostProcessCallbacks(bdPostProcessHook resolve, bdPostProcessHook release, bdPostProcessHook run)
{
    g_resolveHook = resolve;
    g_releaseHook = release;
    g_runHook = run;
}

void bdGetPostProcessCallbacks(bdPostProcessHook* resolve, bdPostProcessHook* release, bdPostProcessHook* run)
{
    *resolve = g_resolveHook;
    *release = g_releaseHook;
    *run = g_runHook;
}

void bdGetPostProcessTargetSize(const bdPostProcessTarget* target, int* width, int* height)
{
    if (target == nullptr)
        return;
    if (target->texture != nullptr) {
        int w = 0, h = 0, format = 0, frames = 0, current = 0, levels = 0;
        bdGetTextureInfo(target->texture, &w, &h, &format, &frames, &current, &levels);
        *width = w;
        *height = h;
    } else if (target->ring[0] != nullptr) {
        *width = target->ring[0]->width;
        *height = target->ring[0]->height;
    } else if (target->target != nullptr) {
        *width = target->target->width;
        *height = target->target->height;
    }
}

bdPostProcessNode* bdGetPostProcessNodeBeingRun()
{
    return g_running;
}

bdRenderTarget* bdCurrentPostProcessMainTarget()
{
    if (g_current == nullptr || g_current->targetCount == 0)
        return nullptr;
    bdPostProcessTarget& t = g_current->targets[0];
    const int slot = t.ringLength > 0 ? t.ringIndex : 0;
    if ((t.flags & kPipeTargetBackBuffer) != 0)
        t.ring[slot] = bdGetBackBufferTarget();
    return t.ring[slot];
}

bdRenderTarget* bdGetPostProcessPipelineTarget(void* pipeline)
{
    // Passes that draw into the frame use the current pipeline's main target, else the back buffer.
    if (pipeline != nullptr && pipeline != g_current)
        return bdGetBackBufferTarget();
    bdRenderTarget* main = bdCurrentPostProcessMainTarget();
    return main != nullptr ? main : bdGetBackBufferTarget();
}
