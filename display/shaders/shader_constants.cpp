// Constant descriptors and register records, the own register storage of each shader and the
// implicit block all vertex shaders share, the setters and the dirty tracking that uploads
// only what changed, and the automatic values by semantic kind.

#include "display/shaders/shader_constants.h"

#include "display/device/device_seam.h"
#include "display/device/display_memory.h"
#include "display/device/display_record.h"
#include "display/shaders/lighting.h"
#include "display/shaders/shader_internal.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/kernel/base/frame_state.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/base/string_lib.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kHandlesCategory[] = "Shader Constant Handles";
constexpr char kRegisterCategory[] = "Shader Register Block";
constexpr char kImplicitCategory[] = "Implicit Register Block";
constexpr char kViewBlockCategory[] = "Shader";

constexpr int kObjectUserMatrices = 20;
constexpr int kUserMatrices = 4;
constexpr int kUserVectors = 4;
constexpr int kInstancingRegisters = 7;
constexpr int kMatrixRegisters = 4;
constexpr int kRegisterFloats = 4;
constexpr float kMsPerSecond = 1000.0f;
constexpr float kFogChannel = 255.0f;

// Descriptor counts fill ten bits of a block header, the automatic span nine.
constexpr uint32_t kBlockCountMask = 0x3FF;
constexpr int kBlockFirstAutomaticShift = 10;
constexpr int kBlockAutomaticSpanShift = 20;
constexpr uint32_t kBlockAutomaticSpanMask = 0x1FF;

struct ConstantState {
    Matrix44 objectUserMatrices[kObjectUserMatrices];
    Matrix44 userMatrices[kUserMatrices];
    Vector4 userVectors[kUserVectors];
    float timeMs;
    float timeScale;
    float inverseTimeScale;
    float globalOpacity;
    float objectOpacity;
    float shadowReceiver;
    float instancing[kInstancingRegisters][kRegisterFloats];
    int instancingOn;
};

ConstantState g_state = {{}, {}, {}, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, {}, 0};
bdShaderRegisterBlock g_implicit = {nullptr, 0, 0, 0};

// A then B for row vectors.
void Then(Matrix44* out, const Matrix44& first, const Matrix44& second)
{
    bMatrixMultiply(out, second, first);
}

bool IsPlainKind(uint16_t kind)
{
    return kind <= kConstPlain6 || kind == kConstMatrix || kind == kConstVectors || kind == kConstPlain47;
}

bool IsBlockAutomatic(uint16_t kind)
{
    switch (kind) {
    case kConstViewMatrix:
    case kConstCameraPosition:
    case kConstProjection:
    case kConstViewInverse:
    case kConstProjectionInverse:
    case kConstTime:
    case 57:
    case 58:
        return true;
    default:
        return false;
    }
}

constexpr uint16_t kConstBlockPlain = 59;

bool IsLightingKind(uint16_t kind)
{
    return kind == kConstLightCounts || (kind >= kConstDirLightDirections && kind <= kConstSpotLightShadows);
}

bdShaderRegisterBlock& BlockOf(bdShader* shader, const bdShaderConstantHandle* record)
{
    return record->storage == kStorageOwn ? shader->own : g_implicit;
}

uint16_t DescriptorRegisters(const bdConstantDescriptor& d)
{
    return uint16_t(d.elementCount * d.registersPerElement);
}

// The registers a record may write: never beyond its own registers or its block.
int WritableRegisters(const bdShader* shader, const bdShaderConstantHandle* record, int wanted)
{
    const bdShaderRegisterBlock& block = record->storage == kStorageOwn ? shader->own : g_implicit;
    if (block.storage == nullptr || record->reg >= block.count)
        return 0;
    const int room = std::min<int>(record->count, block.count - record->reg);
    return std::min(room, wanted);
}

// Marks the first `registers` registers of a record dirty: a write of part of a constant (a
// palette of a few bones in room for sixty) sends only what it wrote.
void MarkRegistersDirty(bdShader* shader, const bdShaderConstantHandle* record, int registers)
{
    shader->device->dirtySummary |= 1u << (record->index % 32);
    bdShaderRegisterBlock& block = BlockOf(shader, record);
    if (record->reg < block.dirtyFirst)
        block.dirtyFirst = record->reg;
    const uint16_t end = uint16_t(record->reg + registers);
    if (end > block.dirtyEnd)
        block.dirtyEnd = end;
}

void WriteRegisters(bdShader* shader, const bdShaderConstantHandle* record, const float* values, int registers)
{
    if (record == nullptr || record->storage == kStorageNone)
        return;
    const int n = WritableRegisters(shader, record, registers);
    if (n <= 0)
        return;
    std::memcpy(bdGetShaderConstantData(shader, record), values, sizeof(float) * kRegisterFloats * size_t(n));
    MarkRegistersDirty(shader, record, n);
}

void WriteTransposed(bdShader* shader, const bdShaderConstantHandle* record, const Matrix44& m)
{
    Matrix44 transposed;
    bMatrixTranspose(&transposed, m);
    WriteRegisters(shader, record, &transposed.m[0][0], kMatrixRegisters);
}

// Automatic values are written into the storage only; the caller marks what it fills.
void Fill(bdShader* shader, const bdShaderConstantHandle* record, const float* values, int registers)
{
    const int n = WritableRegisters(shader, record, registers);
    if (n > 0)
        std::memcpy(bdGetShaderConstantData(shader, record), values, sizeof(float) * kRegisterFloats * size_t(n));
}

void FillTransposed(bdShader* shader, const bdShaderConstantHandle* record, const Matrix44& m)
{
    Matrix44 transposed;
    bMatrixTranspose(&transposed, m);
    Fill(shader, record, &transposed.m[0][0], kMatrixRegisters);
}

void FillVector(bdShader* shader, const bdShaderConstantHandle* record, float x, float y, float z, float w)
{
    const float v[kRegisterFloats] = {x, y, z, w};
    Fill(shader, record, v, 1);
}

void* AllocateShaderBlock(size_t size, const char* category)
{
    const AllocParams params = bdShaderAllocParams(category);
    void* block = bkAlloc(size, &params, kAllocKindRaw, 0, __FILE__, __LINE__);
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void ResetUserTables()
{
    for (Matrix44& m : g_state.objectUserMatrices)
        m = kMatrixIdentity;
    for (Matrix44& m : g_state.userMatrices)
        m = kMatrixIdentity;
    for (Vector4& v : g_state.userVectors)
        v = {0.0f, 0.0f, 0.0f, 1.0f};
}

} // namespace

void bdCreateShaderViewBlock(bdShader* shader)
{
    bdShaderDeviceData* device = shader->device;
    int first = 0;
    int count = 0;
    bdGetShaderConstantRange(shader, 1, &first, &count);
    if (count <= 0)
        return;
    auto* header = static_cast<bdConstantBlockHeader*>(AllocateShaderBlock(bdConstantListSize(count, 0),
                                                                           kViewBlockCategory));
    if (header == nullptr)
        return;
    bdConstantBlockHeader::Init(header, shader->descriptors + shader->listFirst[1], shader->listCount[1], first,
                                count);
    device->viewBlock = header;
}

void bdConstantBlockHeader::Init(bdConstantBlockHeader* header, const bdConstantDescriptor* descriptors, int count,
                                 int startRegister, int registerCount)
{
    header->data = reinterpret_cast<float(*)[4]>(header + 1);
    header->startRegister = uint16_t(startRegister);
    header->registerCount = uint16_t(registerCount);
    header->descriptors = descriptors;
    header->frameStamp = bkGetFrameCounter() - 1;
    uint32_t packed = uint32_t(count) & kBlockCountMask;
    if (descriptors != nullptr && count > 0) {
        int firstAutomatic = -1;
        int lastAutomatic = -1;
        for (int i = 0; i < count; ++i) {
            const uint16_t kind = descriptors[i].kind;
            if (IsBlockAutomatic(kind)) {
                if (firstAutomatic < 0)
                    firstAutomatic = i;
                lastAutomatic = i;
                packed |= kBlockHasAutomatic;
            } else if (!IsPlainKind(kind) && kind != kConstBlockPlain) {
                packed |= kBlockHasOtherKinds;
            }
        }
        if (firstAutomatic >= 0) {
            packed |= (uint32_t(firstAutomatic) & kBlockCountMask) << kBlockFirstAutomaticShift;
            packed |= (uint32_t(lastAutomatic - firstAutomatic + 1) & kBlockAutomaticSpanMask)
                      << kBlockAutomaticSpanShift;
        }
    }
    header->packed = packed;
}

void bdAddConstantDescriptor(bdConstantDescriptor* descriptor, const char* name, uint16_t kind, int* nextRegister,
                             int elementCount, int registersPerElement)
{
    std::memset(descriptor, 0, sizeof *descriptor);
    bkStrCopyN(descriptor->name, name, kConstantNameSize);
    descriptor->nameHash = HashName(name);
    const bool implicit = kind == kConstWorldViewProjection || kind == kConstObjectMatrix || kind == kConstBoneMatrices;
    descriptor->flags = implicit ? uint16_t(kConstantVertexStage | kConstantImplicit) : kConstantVertexStage;
    descriptor->kind = kind;
    descriptor->firstRegister = uint16_t(*nextRegister);
    descriptor->elementCount = uint16_t(elementCount);
    descriptor->registersPerElement = uint16_t(registersPerElement);
    *nextRegister += elementCount * registersPerElement;
}

void bdAddPixelConstantDescriptor(bdConstantDescriptor* descriptor, const char* name, uint16_t kind,
                                  int* nextRegister)
{
    bdAddConstantDescriptor(descriptor, name, kind, nextRegister, 1, 1);
    descriptor->flags = kConstantPixelStage;
}

bdShader* bdGetShaderConstantList(bdShader* shader, int list, int* first, int* count)
{
    if (shader == nullptr || list < 0 || list >= kShaderConstantLists || shader->listCount[list] == 0) {
        *first = 0;
        *count = 0;
        return nullptr;
    }
    *first = shader->listFirst[list];
    *count = shader->listCount[list];
    return shader;
}

int bdGetShaderConstantRange(bdShader* shader, int list, int* firstRegister, int* registerCount)
{
    int first = 0;
    int count = 0;
    if (bdGetShaderConstantList(shader, list, &first, &count) == nullptr) {
        *firstRegister = 0;
        *registerCount = 0;
        return 0;
    }
    const bdConstantDescriptor& head = shader->descriptors[first];
    const bdConstantDescriptor& tail = shader->descriptors[first + count - 1];
    *firstRegister = head.firstRegister;
    *registerCount = tail.firstRegister + DescriptorRegisters(tail) - head.firstRegister;
    return head.firstRegister;
}

uint32_t bdConstantListSize(int registerCount, int offset)
{
    if (registerCount <= 0)
        return 0;
    const uint32_t headerEnd = (uint32_t(offset) + uint32_t(sizeof(bdConstantBlockHeader)) + 3u) & ~3u;
    return headerEnd + uint32_t(registerCount) * kStoredRegisterSize - uint32_t(offset);
}

int bdShaderDescriptorsFit(const bdShader* shader)
{
    for (int i = 0; i < shader->descriptorCount; ++i) {
        const bdConstantDescriptor& d = shader->descriptors[i];
        const int first = d.firstRegister;
        const int end = first + DescriptorRegisters(d);
        if ((d.flags & kConstantImplicit) != 0) {
            if (end > kImplicitRegisters)
                return 0;
        } else if (first < shader->registerBase) {
            return 0;
        } else if ((shader->flags & kShaderStoragePrepared) == 0 && end > shader->registerBase + shader->own.count) {
            // Storage the record brings with it must hold every register its descriptors name.
            return 0;
        }
    }
    return 1;
}

int bdAnalyseShaderConstants(bdShader* shader)
{
    bdShaderDeviceData* device = shader->device;
    device->boneCount = 0;
    bdCreateShaderViewBlock(shader);
    shader->flags &= uint16_t(~(kShaderUsesProjector | kShaderUsesOpacity | kShaderUsesPassIndex |
                                kShaderUsesAutomatic | kShaderUsesLighting | kShaderUsesBones));
    for (int i = 0; i < shader->descriptorCount; ++i) {
        const bdConstantDescriptor& d = shader->descriptors[i];
        switch (d.kind) {
        case kConstPassIndex:
            shader->flags |= kShaderUsesPassIndex;
            break;
        case kConstOpacity:
            shader->flags |= kShaderUsesOpacity;
            break;
        case kConstProjector:
            shader->flags |= kShaderUsesProjector;
            break;
        case kConstBoneMatrices:
            shader->flags |= kShaderUsesBones;
            device->boneCount = d.elementCount;
            break;
        default:
            if (IsLightingKind(d.kind))
                shader->flags |= kShaderUsesLighting;
            break;
        }
        if (!IsPlainKind(d.kind))
            shader->flags |= kShaderUsesAutomatic;
    }
    device->directionalCapacity = device->pointCapacity = device->spotCapacity = 0;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        const bdConstantDescriptor& d = shader->descriptors[i];
        if (d.kind == kConstDirLightDirections)
            device->directionalCapacity = d.elementCount;
        else if (d.kind == kConstPointLightPositions)
            device->pointCapacity = d.elementCount;
        else if (d.kind == kConstSpotLightPositions)
            device->spotCapacity = d.elementCount;
    }
    if (bdIsVertexShader(shader))
        shader->registerBase = (shader->flags & kShaderUsesBones) != 0 ? kSkinnedRegisterBase : kVertexRegisterBase;
    else
        shader->registerBase = 0;
    if (shader->descriptorCount == 0)
        return 1;
    device->handles = static_cast<bdShaderConstantHandle*>(
        AllocateShaderBlock(sizeof(bdShaderConstantHandle) * shader->descriptorCount, kHandlesCategory));
    if (device->handles == nullptr)
        return 0;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        const bdConstantDescriptor& d = shader->descriptors[i];
        bdShaderConstantHandle& h = device->handles[i];
        if ((d.flags & kConstantImplicit) != 0) {
            h.storage = kStorageImplicit;
            h.reg = d.firstRegister;
        } else {
            h.storage = kStorageOwn;
            h.reg = uint16_t(d.firstRegister - shader->registerBase);
        }
        h.descriptor = &d;
        h.index = uint16_t(i);
        h.count = DescriptorRegisters(d);
    }
    return 1;
}

int bdCreateShaderRegisterBlock(bdShader* shader)
{
    if (shader->own.storage != nullptr)
        return 1;
    shader->own = bdShaderRegisterBlock{nullptr, 0, 0, 0};
    int count = 0;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        const bdConstantDescriptor& d = shader->descriptors[i];
        if ((d.flags & kConstantImplicit) == 0)
            count = std::max(count, d.firstRegister + DescriptorRegisters(d) - shader->registerBase);
    }
    float(*storage)[4] = nullptr;
    // Zeroed: a shader made current uploads all its registers before anything was written.
    if (count > 0)
        storage = static_cast<float(*)[4]>(AllocateShaderBlock(size_t(count) * kStoredRegisterSize, kRegisterCategory));
    shader->flags |= kShaderStoragePrepared;
    if (storage != nullptr) {
        shader->own.storage = storage;
        shader->own.count = uint16_t(count);
    }
    bdClearShaderConstantsDirty(shader);
    return count <= 0 || storage != nullptr ? 1 : 0;
}

void bdBindLightingConstants(bdShader* shader)
{
    struct LightingName {
        const char* match;
        uint16_t kind;
    };
    static constexpr LightingName kNames[] = {
        {"bAmbientLight", kConstAmbient},
        {"bLightCounts", kConstLightCounts},
        {"DirectionalLightDirections", kConstDirLightDirections},
        {"DirectionalLightColours", kConstDirLightColours},
        {"PointLightPositions", kConstPointLightPositions},
        {"PointLightColours", kConstPointLightColours},
        {"SpotLightPositions", kConstSpotLightPositions},
        {"SpotLightDirections", kConstSpotLightDirections},
        {"SpotLightColours", kConstSpotLightColours},
        {"SpotLightShadowFactors", kConstSpotLightShadows},
        {"cBoneMatrix", kConstBoneMatrices},
    };
    static const struct Hashes {
        uint32_t values[sizeof kNames / sizeof kNames[0]];
        Hashes()
        {
            for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
                values[i] = HashName(kNames[i].match);
        }
    } kHashes;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        bdConstantDescriptor& d = shader->descriptors[i];
        for (size_t row = 0; row < sizeof kNames / sizeof kNames[0]; ++row) {
            if (d.nameHash == kHashes.values[row])
                d.kind = kNames[row].kind;
        }
    }
}

bdShaderConstantHandle* bdFindShaderConstant(bdShaderConstantHandle* out, const bdShader* shader, const char*,
                                             uint32_t nameHash)
{
    *out = bdShaderConstantHandle{};
    if (shader == nullptr || shader->device == nullptr || shader->device->handles == nullptr)
        return out;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        if (shader->descriptors[i].nameHash == nameHash) {
            *out = shader->device->handles[i];
            break;
        }
    }
    return out;
}

bdShaderConstantHandle* bdFindShaderConstantByKind(bdShaderConstantHandle* out, const bdShader* shader, int kind)
{
    *out = bdShaderConstantHandle{};
    if (shader == nullptr || shader->device == nullptr || shader->device->handles == nullptr)
        return out;
    for (int i = 0; i < shader->descriptorCount; ++i) {
        if (shader->descriptors[i].kind == kind) {
            *out = shader->device->handles[i];
            break;
        }
    }
    return out;
}

bdShaderConstantHandle bdFindUsedShaderConstant(const bdShader* shader, uint16_t usage, int kind)
{
    bdShaderConstantHandle h{};
    if (shader != nullptr && (shader->flags & usage) != 0)
        bdFindShaderConstantByKind(&h, shader, kind);
    return h;
}

bdShaderConstantHandle* bdGetShaderConstantRecord(bdShaderConstantHandle* out, const bdShader* shader, int index)
{
    *out = bdShaderConstantHandle{};
    if (shader != nullptr && shader->device != nullptr && shader->device->handles != nullptr && index >= 0 &&
        index < shader->descriptorCount)
        *out = shader->device->handles[index];
    return out;
}

float* bdGetShaderConstantData(const bdShader* shader, const bdShaderConstantHandle* record)
{
    const bdShaderRegisterBlock& block = record->storage == kStorageOwn ? shader->own : g_implicit;
    if (block.storage == nullptr)
        return nullptr;
    return block.storage[record->reg];
}

void bdSetShaderConstantFloat(bdShader* shader, const bdShaderConstantHandle* record, float value)
{
    if (record->storage == kStorageNone || WritableRegisters(shader, record, 1) <= 0)
        return;
    bdGetShaderConstantData(shader, record)[0] = value;
    MarkRegistersDirty(shader, record, 1);
}

void bdSetShaderConstantVector(bdShader* shader, const bdShaderConstantHandle* record, const float* vector)
{
    WriteRegisters(shader, record, vector, 1);
}

void bdSetShaderConstantValues(bdShader* shader, const bdShaderConstantHandle& record, float x, float y, float z,
                               float w)
{
    if (shader == nullptr || record.storage == kStorageNone)
        return;
    const float v[4] = {x, y, z, w};
    bdSetShaderConstantVector(shader, &record, v);
}

void bdSetShaderConstantMatrix(bdShader* shader, const bdShaderConstantHandle* record, const Matrix44& matrix)
{
    WriteTransposed(shader, record, matrix);
}

void bdSetShaderConstantMatrixRaw(bdShader* shader, const bdShaderConstantHandle* record, const float* matrix)
{
    WriteRegisters(shader, record, matrix, kMatrixRegisters);
}

void bdSetShaderConstantVectors(bdShader* shader, const bdShaderConstantHandle* record, const float* vectors,
                                int count)
{
    WriteRegisters(shader, record, vectors, count);
}

void bdMarkShaderConstantDirty(bdShader* shader, const bdShaderConstantHandle* record)
{
    if (record->storage == kStorageNone)
        return;
    MarkRegistersDirty(shader, record, record->count);
}

void bdMarkAllShaderConstantsDirty(bdShader* shader)
{
    if (shader->descriptorCount == 0 || shader->device == nullptr)
        return;
    shader->device->dirtySummary = shader->descriptorCount >= 32 ? ~0u : (1u << shader->descriptorCount) - 1u;
    shader->own.dirtyFirst = 0;
    shader->own.dirtyEnd = shader->own.count;
    if (bdIsVertexShader(shader)) {
        // Widened, not replaced: implicit registers above this shader's base stay dirty for the
        // next shader that reads them.
        g_implicit.dirtyFirst = 0;
        g_implicit.dirtyEnd = std::max(g_implicit.dirtyEnd, shader->registerBase);
    }
}

void bdClearShaderConstantsDirty(bdShader* shader)
{
    if (shader->device != nullptr)
        shader->device->dirtySummary = 0;
    shader->own.dirtyFirst = shader->own.count;
    shader->own.dirtyEnd = 0;
    if (bdIsVertexShader(shader)) {
        if (g_implicit.dirtyEnd > shader->registerBase) {
            g_implicit.dirtyFirst = std::max(g_implicit.dirtyFirst, shader->registerBase);
        } else {
            g_implicit.dirtyFirst = shader->registerBase;
            g_implicit.dirtyEnd = 0;
        }
    }
}

void bdUploadShaderRegisters(bdShader* shader)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return;
    const bdDeviceSeam& seam = bdGetDeviceSeam();
    const bdShaderRegisterBlock& own = shader->own;
    if (bdIsVertexShader(shader)) {
        // The implicit registers stop at this shader's base: above it lie its own registers,
        // which implicit values it does not read must not overwrite.
        const uint16_t end = std::min(g_implicit.dirtyEnd, shader->registerBase);
        if (g_implicit.storage != nullptr && g_implicit.dirtyFirst < end)
            seam.setVertexShaderConstantF(device, g_implicit.dirtyFirst, g_implicit.storage[g_implicit.dirtyFirst],
                                          UINT(end - g_implicit.dirtyFirst));
        if (own.storage != nullptr && own.dirtyFirst < own.dirtyEnd)
            seam.setVertexShaderConstantF(device, UINT(shader->registerBase + own.dirtyFirst), own.storage[own.dirtyFirst],
                                          UINT(own.dirtyEnd - own.dirtyFirst));
    } else if (own.storage != nullptr && own.dirtyFirst < own.dirtyEnd) {
        seam.setPixelShaderConstantF(device, own.dirtyFirst, own.storage[own.dirtyFirst],
                                     UINT(own.dirtyEnd - own.dirtyFirst));
    }
}

void bdCommitShaderConstants(bdShader* shader)
{
    if (shader->descriptorCount == 0 || shader->device == nullptr || shader->device->dirtySummary == 0)
        return;
    bdUploadShaderRegisters(shader);
    bdClearShaderConstantsDirty(shader);
}

uint32_t bdGetShaderDirtySummary(const bdShader* shader)
{
    return shader->device != nullptr ? shader->device->dirtySummary : 0;
}

void bdFillShaderConstants(bdShader* shader, int passIndex, const Matrix44& objectMatrix)
{
    if (shader == nullptr || shader->device == nullptr || shader->device->handles == nullptr)
        return;
    const bdDisplayRecord& display = bdDisplay();
    for (int i = 0; i < shader->descriptorCount; ++i) {
        const bdShaderConstantHandle* h = &shader->device->handles[i];
        const uint16_t kind = shader->descriptors[i].kind;
        switch (kind) {
        case kConstViewMatrix:
            FillTransposed(shader, h, bdGetViewMatrix());
            break;
        case kConstPassIndex:
            FillVector(shader, h, float(passIndex), 0.0f, 1.0f, 1.0f);
            break;
        case kConstCameraInObject: {
            Vector4 camera;
            bdGetCameraPosition(&camera);
            if (bdObjectMatrixIsIdentity() == 0) {
                Matrix44 inverse;
                bMatrixInverseAffineUnchecked(&inverse, bdGetObjectMatrix());
                Vector4 local;
                bMatrixTransformVector4(&local, inverse, camera);
                camera = {local.x, local.y, local.z, camera.w};
            }
            FillVector(shader, h, camera.x, camera.y, camera.z, camera.w);
            break;
        }
        case kConstCameraPosition: {
            Vector4 camera;
            bdGetCameraPosition(&camera);
            FillVector(shader, h, camera.x, camera.y, camera.z, camera.w);
            break;
        }
        case kConstAmbient: {
            int r = 0, g = 0, b = 0;
            bdReadAmbientLight(&r, &g, &b);
            FillVector(shader, h, float(r) / kLightChannelFull, float(g) / kLightChannelFull,
                       float(b) / kLightChannelFull, 0.0f);
            break;
        }
        case kConstOpacity: {
            const float a = g_state.globalOpacity;
            const float b = g_state.objectOpacity;
            FillVector(shader, h, a, b, 1.0f - a * b, a * b);
            break;
        }
        case kConstNearFar: {
            float nearPlane = 0.0f, farPlane = 0.0f;
            bdGetNearFarPlanes(&nearPlane, &farPlane);
            FillVector(shader, h, nearPlane, farPlane, 0.0f, 0.0f);
            break;
        }
        case kConstFog: {
            float start = 0.0f, end = 0.0f;
            bdGetFogRange(&start, &end, nullptr);
            FillVector(shader, h, start, end, 1.0f / (end - start), bdGetRenderState(kRsFog) != 0 ? 1.0f : 0.0f);
            break;
        }
        case kConstFogColour: {
            int r = 0, g = 0, b = 0;
            bdGetFogColour(&r, &g, &b);
            FillVector(shader, h, float(r) / kFogChannel, float(g) / kFogChannel, float(b) / kFogChannel, 1.0f);
            break;
        }
        case kConstProjection:
            FillTransposed(shader, h, bdGetCurrentProjection());
            break;
        case kConstViewInverse: {
            Matrix44 inverse;
            bMatrixInverseAffineUnchecked(&inverse, bdGetViewMatrix());
            FillTransposed(shader, h, inverse);
            break;
        }
        case kConstProjectionInverse: {
            Matrix44 inverse;
            bMatrixInverse(&inverse, bdGetCurrentProjection());
            FillTransposed(shader, h, inverse);
            break;
        }
        case kConstProjector: {
            Matrix44 projector;
            std::memcpy(&projector, display.projector, sizeof projector);
            Matrix44 product;
            Then(&product, objectMatrix, projector);
            FillTransposed(shader, h, product);
            break;
        }
        case kConstTime:
            FillVector(shader, h, g_state.timeMs, g_state.timeMs / kMsPerSecond, g_state.timeMs / g_state.timeScale,
                       g_state.inverseTimeScale);
            break;
        case kConstInstancing:
            Fill(shader, h, &g_state.instancing[0][0], kInstancingRegisters);
            break;
        case kConstShadowReceiver:
            FillVector(shader, h, g_state.shadowReceiver, 0.0f, 0.0f, 0.0f);
            break;
        default:
            if (kind >= kConstObjectUserMatrix0 && kind < kConstUserMatrix0) {
                Matrix44 product;
                Then(&product, objectMatrix, g_state.objectUserMatrices[kind - kConstObjectUserMatrix0]);
                FillTransposed(shader, h, product);
            } else if (kind >= kConstUserMatrix0 && kind < kConstUserVector0) {
                FillTransposed(shader, h, g_state.userMatrices[kind - kConstUserMatrix0]);
            } else if (kind >= kConstUserVector0 && kind < kConstInstancing) {
                const Vector4& v = g_state.userVectors[kind - kConstUserVector0];
                FillVector(shader, h, v.x, v.y, v.z, v.w);
            }
            break;
        }
    }
    if ((shader->flags & kShaderUsesLighting) != 0)
        bdSetLightingConstants(shader);
}

void bdSetTimeScale(float seconds, float scale)
{
    g_state.timeMs = seconds * kMsPerSecond;
    g_state.timeScale = scale != 0.0f ? scale : 1.0f;
    g_state.inverseTimeScale = 1.0f / g_state.timeScale;
}

void bdGetTimeVector(float out[4])
{
    out[0] = g_state.timeMs;
    out[1] = g_state.timeMs / kMsPerSecond;
    out[2] = g_state.timeMs / g_state.timeScale;
    out[3] = g_state.inverseTimeScale;
}

void bdSetModelOpacity(float global, float object)
{
    g_state.globalOpacity = global;
    g_state.objectOpacity = object;
}

void bdGetModelOpacity(float* global, float* object)
{
    if (global != nullptr)
        *global = g_state.globalOpacity;
    if (object != nullptr)
        *object = g_state.objectOpacity;
}

void bdSetShadowReceiverValue(float value)
{
    g_state.shadowReceiver = value;
}

float* bdGetInstancingBuffer()
{
    return &g_state.instancing[0][0];
}

void bdSetInstancingFlag(int on)
{
    g_state.instancingOn = on != 0 ? 1 : 0;
    if (g_state.instancingOn == 0)
        g_state.instancing[0][0] = 0.0f;
}

void bdInitImplicitRegisterBlock()
{
    ResetUserTables();
    bdSetShadowingLight(nullptr);
    bdFreeImplicitRegisterBlock();
    g_implicit.storage = static_cast<float(*)[4]>(
        AllocateShaderBlock(size_t(kImplicitRegisters) * kStoredRegisterSize, kImplicitCategory));
    g_implicit.count = g_implicit.storage != nullptr ? uint16_t(kImplicitRegisters) : 0;
    g_implicit.dirtyFirst = g_implicit.count;
    g_implicit.dirtyEnd = 0;
}

void bdFreeImplicitRegisterBlock()
{
    bkFree(g_implicit.storage, 1);
    g_implicit = bdShaderRegisterBlock{nullptr, 0, 0, 0};
}

bdShaderRegisterBlock* bdGetImplicitRegisterBlock()
{
    return &g_implicit;
}

void bdFreeShaderStorage(bdShader* shader)
{
    if (shader->device != nullptr) {
        bkFree(shader->device->handles, 1);
        shader->device->handles = nullptr;
    }
    // Storage that came with a package record lives in the record's own block.
    if ((shader->flags & kShaderRunTime) != 0 && shader->own.storage != nullptr) {
        bkFree(shader->own.storage, 1);
        shader->own = bdShaderRegisterBlock{nullptr, 0, 0, 0};
    }
}

void bdFreeShaderViewBlock(bdShader* shader)
{
    if (shader->device == nullptr || shader->device->viewBlock == nullptr)
        return;
    shader->device->viewBlock->data = nullptr;
    bkFree(shader->device->viewBlock, 1);
    shader->device->viewBlock = nullptr;
}
