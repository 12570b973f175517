// The built-in shader pairs: which programs and vertex format each kind uses, the constant
// descriptors of each kind, the assembly of the programs, and the creation and release of
// all pairs with the device. The defaults are the kind-0 pair, with kind 23's vertex shader
// while lighting is on.

#include "display/shaders/builtin_shaders.h"

#include "display/shaders/builtin_programs.h"
#include "display/shaders/shader_constants.h"
#include "display/vertex/vertex_format.h"
#include "platform/kernel/log/messages.h"

#include <d3dx9shader.h>

#include <cstring>

namespace {

constexpr int kOwnLayout = kVertexKindCurrent;
constexpr int kTextLayout = 26;
constexpr char kNoName[] = "";

constexpr bdBuiltInShaderDesc Pair(int vertexProgram, int vertexFormat, int pixelProgram)
{
    return {kNoName, vertexProgram, vertexFormat, kNoName, pixelProgram, kNoName};
}

constexpr bdBuiltInShaderDesc kBuiltIn[kBuiltInShaderKinds] = {
    Pair(kVsTextured, 0, kPsTextured),                        // 0
    Pair(kVsColourTextured, 1, kPsTextured),                  // 1
    Pair(kVsTwoLayers, 3, kPsTwoLayers),                      // 2
    Pair(kVsThreeLayers, 5, kPsThreeLayers),                  // 3
    Pair(kVsFourLayers, 7, kPsFourLayers),                    // 4
    Pair(kVsTexturedModel3, 0, kPsTextured),                  // 5
    Pair(kVsTransformedTextured, 2, kPsTextureOnly),          // 6
    Pair(kVsTransformedColour, 40, kPsColour),                // 7
    Pair(kVsTransformedColour, 40, kPsColourSquared),         // 8
    Pair(kVsText, kTextLayout, kPsGlyph),                     // 9
    Pair(kVsTextured, 0, kPsFlatColour),                      // 10
    Pair(kVsSkinned1, 9, kPsTextured),                        // 11
    Pair(kVsSkinned2, 10, kPsTwoLayers),                      // 12
    Pair(kVsSkinned3, 11, kPsThreeLayers),                    // 13
    Pair(kVsSkinned4, 12, kPsFourLayers),                     // 14
    Pair(kVsPointSprite, 13, kPsPointSprite),                 // 15
    Pair(kVsGpuParticle, kOwnLayout, kPsGpuParticle),         // 16
    Pair(kVsShadowVolumeRigid0, kOwnLayout, kPsShadowVolume),    // 17
    Pair(kVsShadowVolumeSkinned0, kOwnLayout, kPsShadowVolume),  // 18
    Pair(kVsShadowVolumeRigid1, kOwnLayout, kPsShadowVolume),    // 19
    Pair(kVsShadowVolumeSkinned1, kOwnLayout, kPsShadowVolume),  // 20
    Pair(kVsShadowVolumeRigid2, kOwnLayout, kPsShadowVolume),    // 21
    Pair(kVsShadowVolumeSkinned2, kOwnLayout, kPsShadowVolume),  // 22
    Pair(kVsLit, 0, kPsTextured),                             // 23
    Pair(kVsLitTwoLayers, 3, kPsTwoLayers),                   // 24
    Pair(kVsLitSkinned, 9, kPsTextured),                      // 25
    Pair(kVsLitInstanced, kOwnLayout, kPsTextured),           // 26
    Pair(kVsTextured, 0, kPsLinearDepth),                     // 27
    Pair(kVsTextured, 0, kPsDepthStencil),                    // 28
    Pair(kVsTextured, 0, kPsTextureOpaque),                   // 29
    Pair(kVsFacingQuad, kOwnLayout, kPsTextured),             // 30
    Pair(kVsColouredPointSprite, kOwnLayout, kPsPointSprite), // 31
    Pair(kVsShadowCaster, kOwnLayout, kPsDepth),              // 32
    Pair(kVsShadowCasterSkinned, kOwnLayout, kPsDepth),       // 33
    Pair(kVsCubeMap, kOwnLayout, kPsCubeMap),                 // 34
    Pair(kVsTextured, 0, kPsVideo),                           // 35
    Pair(kVsTwoLayers, 3, kPsTwoLayersAverage),               // 36
    Pair(kVsLitTwoLayers, 3, kPsTwoLayersAverage),            // 37
    Pair(kVsRemappedColours, 0, kPsTextured),                 // 38
    Pair(kVsUntextured, 0, kPsOpaqueColour),                  // 39
    Pair(kVsTextured, 0, kPsVolumeSlice),                     // 40
    Pair(kVsUntexturedOwnLayout, kOwnLayout, kPsPremultiplied),  // 41
};

bdShader* g_vertexShaders[kBuiltInShaderKinds];
bdShader* g_pixelShaders[kBuiltInShaderKinds];
ID3DXBuffer* g_programs[kBuiltInProgramCount];

constexpr int kMatrixRegisters = 4;
constexpr int kUvRects = 16;
constexpr int kInstancingRegisters = 7;

bool IsSkinned(int kind)
{
    switch (kind) {
    case 11: case 12: case 13: case 14: case 18: case 20: case 22: case 25: case 33:
        return true;
    default:
        return false;
    }
}

bool IsLit(int kind)
{
    return kind == 23 || kind == 24 || kind == 25 || kind == 26 || kind == 37;
}

// Kinds whose vertex program takes the colour's alpha down to the object opacity: the rigid
// meshes' kinds and the others that run the same programs.
bool TakesOpacity(int kind)
{
    if (kind < 0 || kind >= kBuiltInShaderKinds)
        return false;
    switch (kBuiltIn[kind].vertexProgram) {
    case kVsTextured: case kVsTwoLayers: case kVsThreeLayers: case kVsFourLayers: case kVsLit: case kVsLitTwoLayers:
        return true;
    default:
        return false;
    }
}

// Adds descriptors to one stage's array and counts them into the current list.
struct Writer {
    bdConstantDescriptor* out;
    int* count;
    int capacity;
    int* lists;
    int list;
    int next;
    bool pixel;

    void Add(const char* name, uint16_t kind, int elements = 1, int registers = 1)
    {
        if (*count >= capacity)
            return;
        if (pixel)
            bdAddPixelConstantDescriptor(&out[*count], name, kind, &next);
        else
            bdAddConstantDescriptor(&out[*count], name, kind, &next, elements, registers);
        ++*count;
        ++lists[list];
    }
    void Matrix(const char* name, uint16_t kind = kConstMatrix) { Add(name, kind, 1, kMatrixRegisters); }
};

void SetLists(bdShader* shader, const int* counts)
{
    int first = 0;
    for (int i = 0; i < kShaderConstantLists; ++i) {
        shader->listFirst[i] = uint16_t(first);
        shader->listCount[i] = uint16_t(counts[i]);
        first += counts[i];
    }
    // The back end's block of list 1 follows the lists as they now stand.
    bdFreeShaderViewBlock(shader);
    bdCreateShaderViewBlock(shader);
}

} // namespace

const bdBuiltInShaderDesc* bdGetBuiltInShaderDesc(int kind)
{
    return kind >= 0 && kind < kBuiltInShaderKinds ? &kBuiltIn[kind] : nullptr;
}

const uint8_t* bdBuiltInProgramCode(int program, uint32_t* size)
{
    *size = 0;
    if (program < 0 || program >= kBuiltInProgramCount)
        return nullptr;
    if (g_programs[program] == nullptr) {
        const char* text = bdBuiltInProgramText(program);
        ID3DXBuffer* errors = nullptr;
        if (D3DXAssembleShader(text, UINT(std::strlen(text)), nullptr, nullptr, 0, &g_programs[program], &errors) !=
            D3D_OK) {
            bkMessage("bdBuiltInProgramCode: %s does not assemble: %s\n", bdBuiltInProgramName(program),
                      errors != nullptr ? static_cast<const char*>(errors->GetBufferPointer()) : "no reason given");
            g_programs[program] = nullptr;
        }
        if (errors != nullptr)
            errors->Release();
        if (g_programs[program] == nullptr)
            return nullptr;
    }
    *size = uint32_t(g_programs[program]->GetBufferSize());
    return static_cast<const uint8_t*>(g_programs[program]->GetBufferPointer());
}

void bdFreeBuiltInPrograms()
{
    for (ID3DXBuffer*& program : g_programs) {
        if (program != nullptr) {
            program->Release();
            program = nullptr;
        }
    }
}

void bdDescribeBuiltInShaderConstants(int kind, bdConstantDescriptor* vertexDescriptors, int* vertexCount,
                                      bdConstantDescriptor* pixelDescriptors, int* pixelCount, int capacity,
                                      int* vertexLists, int* pixelLists)
{
    *vertexCount = 0;
    *pixelCount = 0;
    for (int i = 0; i < kShaderConstantLists; ++i)
        vertexLists[i] = pixelLists[i] = 0;
    Writer v{vertexDescriptors, vertexCount, capacity, vertexLists, 0, 0, false};
    Writer p{pixelDescriptors, pixelCount, capacity, pixelLists, 1, 0, true};

    v.Matrix("cWVP", kConstWorldViewProjection);
    v.Matrix("cObjectMatrix", kConstObjectMatrix);
    if (IsSkinned(kind))
        v.Add("cBoneMatrix", kConstBoneMatrices, kMaxBones, kBoneRegisters);

    v.list = 1;
    if (kind == 15 || kind == 16 || kind == 31)
        v.Matrix("cProject");
    else if (kind >= 17 && kind <= 22)
        v.Matrix("cProj");
    else if (kind == 30)
        v.Matrix("cObjectViewProject");
    else if (kind == 38) {
        v.Add("cBlackColour", kConstColour);
        v.Add("cWhiteColour", kConstColour);
    }

    if (kind == 10) {
        p.Add("col", kConstColour);
    } else if (kind == 16) {
        p.Add("cGroundFadeParams", kConstFloat4);
    } else if (kind == 27) {
        p.Add("cNear", kConstFloat);
        p.Add("cFar", kConstFloat);
        p.Add("cZNumerator", kConstFloat);
        p.Add("cZDenominator", kConstFloat);
    } else if (kind == 40) {
        p.Add("cSlice", kConstFloat);
    }

    v.list = 4;
    if (IsLit(kind)) {
        v.Add("cAmbientLight", kConstAmbient);
        v.Add("cLightCounts", kConstLightCounts);
        v.Add("cDirLightDirs", kConstDirLightDirections);
        v.Add("cDirLightColsAndShadows", kConstDirLightColours);
        v.Add("cPointLightPosAndAttens", kConstPointLightPositions);
        v.Add("cPointLightColsAndShadows", kConstPointLightColours);
        v.Add("cSpotLightPosAndAttens", kConstSpotLightPositions);
        v.Add("cSpotLightDirsAndAngles", kConstSpotLightDirections);
        v.Add("cSpotLightColsAndFalloffs", kConstSpotLightColours);
        v.Add("cSpotLightShadows", kConstSpotLightShadows);
    }
    switch (kind) {
    case 15:
        v.Matrix("cObjectToView");
        v.Add("cPointSize", kConstFloat);
        break;
    case 16:
        v.Matrix("cObjectToView");
        v.Add("cStartColour", kConstColour);
        v.Add("cEndColour", kConstColour);
        v.Add("cTextureFramesParams", kConstFloat4);
        v.Add("cHalfScreenWidth", kConstFloat);
        v.Add("cParticleFadeOut", kConstFloat);
        v.Add("cParticleFadeIn", kConstFloat);
        v.Add("cSizeDelta", kConstFloat);
        v.Add("cRenderScale", kConstFloat);
        v.Add("cMinCameraDistance", kConstFloat);
        v.Add("cMaxSizeOnScreen", kConstFloat);
        v.Add("cLODDistances", kConstFloat4);
        v.Add("cFadeVelocity", kConstFloat);
        break;
    case 17: case 18: case 19: case 20: case 21: case 22:
        v.Add("cLightData", kConstFloat3);
        v.Add("cExtrude", kConstFloat2);
        break;
    case 26:
        v.Add("cInstancingInfo", kConstInstancing, 1, kInstancingRegisters);
        break;
    case 30:
        v.Add("cStartColour", kConstColour);
        v.Add("cEndColour", kConstColour);
        v.Add("cRight", kConstFloat3);
        v.Add("cUp", kConstFloat3);
        v.Add("cForward", kConstFloat3);
        v.Add("cPointSize", kConstFloat);
        v.Add("cParticleFadeOut", kConstFloat);
        v.Add("cParticleFadeIn", kConstFloat);
        v.Add("cTextureFrames", kConstFloat);
        v.Add("cTextureFPS", kConstFloat);
        v.Add("cFixedFrameRate", kConstFloat4);
        v.Add("cUVs", kConstVectors, kUvRects, 1);
        break;
    case 31:
        v.Matrix("cObjectToView");
        v.Add("cPointSize", kConstFloat);
        v.Add("cParticleFadeOut", kConstFloat);
        v.Add("cParticleFadeIn", kConstFloat);
        v.Add("cStartColour", kConstColour);
        v.Add("cEndColour", kConstColour);
        break;
    case 32: case 33:
        v.Add("cBias", kConstFloat);
        break;
    case 34:
        v.Matrix("transformMatrix");
        break;
    default:
        break;
    }
    // Last of the list: c8 unlit, c18 after the lights.
    if (TakesOpacity(kind))
        v.Add("cObjectOpacity", kConstOpacity);
}

int bdCreateBuiltInShader(int kind)
{
    if (kind < 0 || kind >= kBuiltInShaderKinds)
        return 0;
    const bdBuiltInShaderDesc& desc = kBuiltIn[kind];
    bdConstantDescriptor vertexDescriptors[kBuiltInDescriptorCapacity];
    bdConstantDescriptor pixelDescriptors[kBuiltInDescriptorCapacity];
    int vertexCount = 0, pixelCount = 0;
    int vertexLists[kShaderConstantLists], pixelLists[kShaderConstantLists];
    bdDescribeBuiltInShaderConstants(kind, vertexDescriptors, &vertexCount, pixelDescriptors, &pixelCount,
                                     kBuiltInDescriptorCapacity, vertexLists, pixelLists);

    uint32_t size = 0;
    const uint8_t* code = bdBuiltInProgramCode(desc.vertexProgram, &size);
    g_vertexShaders[kind] = code != nullptr ? bdCreateVertexShader(code, size, desc.name, vertexDescriptors, vertexCount)
                                            : nullptr;
    if (g_vertexShaders[kind] == nullptr)
        return 0;
    SetLists(g_vertexShaders[kind], vertexLists);

    code = bdBuiltInProgramCode(desc.pixelProgram, &size);
    g_pixelShaders[kind] = code != nullptr ? bdCreatePixelShader(code, size, desc.name, pixelDescriptors, pixelCount)
                                           : nullptr;
    if (g_pixelShaders[kind] != nullptr)
        SetLists(g_pixelShaders[kind], pixelLists);
    return 1;
}

int bdCreateBuiltInShaders()
{
    bdCreateBuiltInVertexFormats();
    int made = 0;
    for (int kind = 0; kind < kBuiltInShaderKinds; ++kind)
        made += bdCreateBuiltInShader(kind);
    bdSetDefaultShaders(g_vertexShaders[kShaderKindDefault], g_pixelShaders[kShaderKindDefault]);
    bdSetVertexShaderRef(nullptr, 0, 0);
    bdSetPixelShaderRef(nullptr, 0, 0);
    bdSetVertexShader(g_vertexShaders[kShaderKindDefault], 0);
    bdSetPixelShader(g_pixelShaders[kShaderKindDefault], 0);
    return made;
}

void bdReleaseBuiltInShaders()
{
    for (int kind = 0; kind < kBuiltInShaderKinds; ++kind) {
        bdReleasePixelShaderResource(reinterpret_cast<bkResource*>(g_pixelShaders[kind]));
        bdReleaseVertexShaderResource(reinterpret_cast<bkResource*>(g_vertexShaders[kind]));
        g_pixelShaders[kind] = nullptr;
        g_vertexShaders[kind] = nullptr;
    }
    bdReleaseBuiltInVertexFormats();
}

bdShader* bdGetBuiltInVertexShader(int kind)
{
    return kind >= 0 && kind < kBuiltInShaderKinds ? g_vertexShaders[kind] : nullptr;
}

bdShader* bdGetBuiltInPixelShader(int kind)
{
    return kind >= 0 && kind < kBuiltInShaderKinds ? g_pixelShaders[kind] : nullptr;
}

void bdSetDrawShadersForKind(int kind, int renew)
{
    const bool none = kind == kShaderKindNone || kind < 0 || kind >= kBuiltInShaderKinds;
    bdShader* vertex = none ? nullptr : g_vertexShaders[kind];
    bdShader* pixel = none ? nullptr : g_pixelShaders[kind];
    if (bdGetVertexShaderLockCount() == 0)
        bdSetVertexShader(vertex, renew);
    if (bdGetPixelShaderLockCount() == 0)
        bdSetPixelShader(pixel, renew);
}
