#pragma once
// The shader constant registry: every shader's constants are found once by name hash or by
// semantic kind and then written through register records that only mark registers dirty;
// a commit uploads a shader's dirty registers in at most two contiguous ranges (the implicit
// block shared by all vertex shaders, then the shader's own). The implicit block holds the
// world-view-projection (c0-c3), object (c4-c7) and bone matrices (c8-c187).

#include "display/shaders/shader.h"
#include "maths/maths_types.h"

#include <cstdint>

// Semantic kinds (stored in descriptors, so part of the package format).
constexpr uint16_t kConstFloat = 0;
constexpr uint16_t kConstFloat2 = 1;
constexpr uint16_t kConstFloat3 = 2;
constexpr uint16_t kConstFloat4 = 3;
constexpr uint16_t kConstPlain4 = 4;
constexpr uint16_t kConstColour = 5;
constexpr uint16_t kConstPlain6 = 6;
constexpr uint16_t kConstWorldViewProjection = 7;
constexpr uint16_t kConstObjectMatrix = 8;
constexpr uint16_t kConstViewMatrix = 9;
constexpr uint16_t kConstPassIndex = 10;
constexpr uint16_t kConstCameraInObject = 11;
constexpr uint16_t kConstCameraPosition = 12;
constexpr uint16_t kConstLightCounts = 13;
constexpr uint16_t kConstAmbient = 17;
constexpr uint16_t kConstOpacity = 18;
constexpr uint16_t kConstNearFar = 19;
constexpr uint16_t kConstFog = 20;
constexpr uint16_t kConstFogColour = 21;
constexpr uint16_t kConstProjection = 22;
constexpr uint16_t kConstViewInverse = 23;
constexpr uint16_t kConstProjectionInverse = 24;
constexpr uint16_t kConstProjector = 25;
constexpr uint16_t kConstMatrix = 26;
constexpr uint16_t kConstVectors = 27;
constexpr uint16_t kConstTime = 28;
constexpr uint16_t kConstObjectUserMatrix0 = 29;
constexpr uint16_t kConstUserMatrix0 = 37;
constexpr uint16_t kConstUserVector0 = 41;
constexpr uint16_t kConstInstancing = 45;
constexpr uint16_t kConstShadowReceiver = 46;
constexpr uint16_t kConstPlain47 = 47;
constexpr uint16_t kConstDirLightDirections = 48;
constexpr uint16_t kConstDirLightColours = 49;
constexpr uint16_t kConstPointLightPositions = 50;
constexpr uint16_t kConstPointLightColours = 51;
constexpr uint16_t kConstSpotLightPositions = 52;
constexpr uint16_t kConstSpotLightDirections = 53;
constexpr uint16_t kConstSpotLightColours = 54;
constexpr uint16_t kConstSpotLightShadows = 55;
constexpr uint16_t kConstBoneMatrices = 56;
constexpr uint16_t kConstKindCount = 60;

// The implicit block.
constexpr int kImplicitRegisters = 188;
constexpr int kImplicitWvpRegister = 0;
constexpr int kImplicitObjectRegister = 4;
constexpr int kImplicitBoneRegister = 8;
constexpr int kMaxBones = 60;
constexpr int kBoneRegisters = 3;
constexpr uint16_t kVertexRegisterBase = 8;
constexpr uint16_t kSkinnedRegisterBase = 188;

// Where a register record points.
constexpr uint32_t kStorageNone = 0;
constexpr uint32_t kStorageOwn = 1;
constexpr uint32_t kStorageImplicit = 2;

struct bdFrameViewRecord;

struct bdShaderConstantHandle {
    uint32_t storage;
    const bdConstantDescriptor* descriptor;
    uint16_t index;
    uint16_t reg;    // relative to the register base for own storage, absolute in the implicit block
    uint16_t count;  // elements x registers per element
};

// The render back end's header in front of a block of registers.
struct bdConstantBlockHeader {
    float (*data)[4];
    uint16_t startRegister;
    uint16_t registerCount;
    const bdConstantDescriptor* descriptors;
    uint32_t packed;  // bits 0-9 count, 10-19 first automatic, 20-28 automatic span, 29 automatic, 30 other kinds
    uint32_t frameStamp;

    static void Init(bdConstantBlockHeader* header, const bdConstantDescriptor* descriptors, int count,
                     int startRegister, int registerCount);
    // Writes the block's automatic registers from the back end's per-frame view record.
    static void Refresh(bdConstantBlockHeader* header, const bdFrameViewRecord* view);
};
constexpr uint32_t kBlockHasAutomatic = 1u << 29;
constexpr uint32_t kBlockHasOtherKinds = 1u << 30;

void bdAddConstantDescriptor(bdConstantDescriptor* descriptor, const char* name, uint16_t kind, int* nextRegister,
                             int elementCount, int registersPerElement);
// The pixel-stage form: one element of one register.
void bdAddPixelConstantDescriptor(bdConstantDescriptor* descriptor, const char* name, uint16_t kind,
                                  int* nextRegister);
bdShader* bdGetShaderConstantList(bdShader* shader, int list, int* first, int* count);
int bdGetShaderConstantRange(bdShader* shader, int list, int* firstRegister, int* registerCount);
uint32_t bdConstantListSize(int registerCount, int offset);

// 0 when a handle array cannot be made.
int bdAnalyseShaderConstants(bdShader* shader);
int bdCreateShaderRegisterBlock(bdShader* shader);
void bdBindLightingConstants(bdShader* shader);
// Whether every descriptor's registers lie inside the implicit block or the own storage.
int bdShaderDescriptorsFit(const bdShader* shader);

bdShaderConstantHandle* bdFindShaderConstant(bdShaderConstantHandle* out, const bdShader* shader, const char* name,
                                             uint32_t nameHash);
bdShaderConstantHandle* bdFindShaderConstantByKind(bdShaderConstantHandle* out, const bdShader* shader, int kind);
// The constant of that kind when the shader's flags say it uses constants of that usage (a
// flag test is cheaper than the descriptor walk); none otherwise.
bdShaderConstantHandle bdFindUsedShaderConstant(const bdShader* shader, uint16_t usage, int kind);
bdShaderConstantHandle* bdGetShaderConstantRecord(bdShaderConstantHandle* out, const bdShader* shader, int index);
float* bdGetShaderConstantData(const bdShader* shader, const bdShaderConstantHandle* record);

void bdSetShaderConstantFloat(bdShader* shader, const bdShaderConstantHandle* record, float value);
void bdSetShaderConstantVector(bdShader* shader, const bdShaderConstantHandle* record, const float* vector);
// Four values into a constant found above; nothing without a shader or a constant.
void bdSetShaderConstantValues(bdShader* shader, const bdShaderConstantHandle& record, float x, float y, float z,
                               float w);
void bdSetShaderConstantMatrix(bdShader* shader, const bdShaderConstantHandle* record, const Matrix44& matrix);
void bdSetShaderConstantMatrixRaw(bdShader* shader, const bdShaderConstantHandle* record, const float* matrix);
void bdSetShaderConstantVectors(bdShader* shader, const bdShaderConstantHandle* record, const float* vectors,
                                int count);

void bdMarkShaderConstantDirty(bdShader* shader, const bdShaderConstantHandle* record);
void bdMarkAllShaderConstantsDirty(bdShader* shader);
void bdClearShaderConstantsDirty(bdShader* shader);
void bdCommitShaderConstants(bdShader* shader);
void bdUploadShaderRegisters(bdShader* shader);
uint32_t bdGetShaderDirtySummary(const bdShader* shader);

void bdFillShaderConstants(bdShader* shader, int passIndex, const Matrix44& objectMatrix);
void bdSetTimeScale(float seconds, float scale);
// The time vector of kind 28: milliseconds, seconds, milliseconds over the scale, 1 / scale.
void bdGetTimeVector(float out[4]);
// The opacity a model is drawn with: global (a) and object (b).
void bdSetModelOpacity(float global, float object);
void bdGetModelOpacity(float* global, float* object);
void bdSetShadowReceiverValue(float value);
// The instancing buffer behind kind 45 (seven registers) and its switch.
float* bdGetInstancingBuffer();
void bdSetInstancingFlag(int on);

void bdInitImplicitRegisterBlock();
void bdFreeImplicitRegisterBlock();
bdShaderRegisterBlock* bdGetImplicitRegisterBlock();
void bdFreeShaderStorage(bdShader* shader);
// The list-1 block of the render back end, when list 1 spans registers.
void bdCreateShaderViewBlock(bdShader* shader);
void bdFreeShaderViewBlock(bdShader* shader);
