// Shader objects: made from bytecode at run time or fixed up from package records, released,
// made current per stage and locked, bound on the device, and applied right before each draw
// with their implicit matrices, lighting and dirty constants.

#include "display/shaders/shader.h"

#include "display/device/device_seam.h"
#include "display/device/display.h"
#include "display/device/display_memory.h"
#include "display/device/display_record.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/lighting.h"
#include "display/shaders/shader_internal.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/views/views.h"
#include "maths/matrix.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/base/name_hash.h"
#include "platform/kernel/log/messages.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr char kVertexCategory[] = "Vertex Shader";
constexpr char kPixelCategory[] = "Pixel Shader";
constexpr char kUnknownName[] = "<unknown>";

// The version token's upper half names the stage.
constexpr uint32_t kVertexToken = 0xFFFE;
constexpr uint32_t kPixelToken = 0xFFFF;
constexpr uint32_t kTokenBytes = 4;
constexpr int kMaxEyes = 2;

struct Stage {
    bdShader* current;
    bdShader* lastApplied;
    bdShader* bound;
    int renew;
    int locks;
    bdShader* fallback;
};

Stage g_vertex = {};
Stage g_pixel = {};
int g_eye = 0;

Stage& StageOf(const bdShader* shader)
{
    return bdIsVertexShader(shader) ? g_vertex : g_pixel;
}

size_t AlignUp(size_t value, size_t alignment)
{
    return (value + alignment - 1) / alignment * alignment;
}

bool Inside(uint64_t offset, uint64_t size, uint32_t dataSize)
{
    return offset <= dataSize && size <= dataSize - offset;
}

// 0 when the device takes the version of this stage, else a reason.
const char* VersionRefused(const uint8_t* bytecode, uint32_t size, bool vertex)
{
    if (bytecode == nullptr || size < kTokenBytes || size % kTokenBytes != 0)
        return "no version token";
    const uint32_t token = bkReadU32(bytecode, 0);
    if ((token >> 16) != (vertex ? kVertexToken : kPixelToken))
        return "bytecode of the other stage";
    const bdDisplayRecord& d = bdDisplay();
    const uint32_t supported = vertex ? d.vertexShaderVersion : d.pixelShaderVersion;
    if ((token & 0xFFFF) > (supported & 0xFFFF))
        return "a newer shader model than the device takes";
    return nullptr;
}

bool CreateDeviceShader(bdShader* shader)
{
    IDirect3DDevice9* device = bdDevice();
    if (device == nullptr)
        return false;
    const auto* code = reinterpret_cast<const DWORD*>(shader->bytecode);
    bdShaderDeviceData* data = shader->device;
    if (bdIsVertexShader(shader))
        return device->CreateVertexShader(code, &data->vertexShader) == D3D_OK;
    return device->CreatePixelShader(code, &data->pixelShader) == D3D_OK;
}

void ReleaseDeviceObjects(bdShader* shader)
{
    bdShaderDeviceData* data = shader->device;
    if (data == nullptr)
        return;
    if (data->vertexShader != nullptr) {
        data->vertexShader->Release();
        data->vertexShader = nullptr;
    }
    if (data->pixelShader != nullptr) {
        data->pixelShader->Release();
        data->pixelShader = nullptr;
    }
    if (data->constantTable != nullptr) {
        data->constantTable->Release();
        data->constantTable = nullptr;
    }
}

void ObtainConstantTable(bdShader* shader)
{
    ID3DXConstantTable* table = nullptr;
    if (D3DXGetShaderConstantTable(reinterpret_cast<const DWORD*>(shader->bytecode), &table) == D3D_OK)
        shader->device->constantTable = table;
}

// Lets go of a shader the binding state still names.
void Forget(bdShader* shader)
{
    Stage& stage = StageOf(shader);
    if (stage.current == shader) {
        if (bdIsVertexShader(shader)) {
            bdSetVertexShader(nullptr, 1);
            bdBindDeviceVertexShader(nullptr, 1);
        } else {
            stage.current = nullptr;
            stage.renew = 1;
            bdBindDevicePixelShader(nullptr, 1);
        }
    }
    if (stage.bound == shader) {
        if (bdIsVertexShader(shader))
            bdBindDeviceVertexShader(nullptr, 1);
        else
            bdBindDevicePixelShader(nullptr, 1);
    }
    if (stage.lastApplied == shader)
        stage.lastApplied = nullptr;
    if (stage.fallback == shader)
        stage.fallback = nullptr;
}

int Release(bkResource* resource)
{
    auto* shader = reinterpret_cast<bdShader*>(resource);
    if (shader == nullptr)
        return 1;
    Forget(shader);
    ReleaseDeviceObjects(shader);
    bdFreeShaderViewBlock(shader);
    bdFreeShaderStorage(shader);
    if ((shader->flags & kShaderRunTime) != 0) {
        if (bkRegistryFreesRecord(&shader->header) == 0)
            bkFree(shader, 1);
    } else {
        // The record's own block belongs to the resource registry; only its companion goes.
        bkFree(shader->device, 1);
        shader->device = nullptr;
    }
    return 1;
}

bdShader* CreateFromMemory(const void* bytecode, uint32_t size, const char* name,
                           const bdConstantDescriptor* descriptors, int count, bool vertex)
{
    const char* function = vertex ? "bdCreateVertexShader" : "bdCreatePixelShader";
    const auto* code = static_cast<const uint8_t*>(bytecode);
    if (const char* refused = VersionRefused(code, size, vertex)) {
        bkMessage("%s: %s refused: %s\n", function, name != nullptr ? name : kUnknownName, refused);
        return nullptr;
    }
    if (count < 0 || (count > 0 && descriptors == nullptr))
        return nullptr;
    const size_t deviceAt = AlignUp(sizeof(bdShader), alignof(bdShaderDeviceData));
    const size_t descriptorsAt = AlignUp(deviceAt + sizeof(bdShaderDeviceData), alignof(bdConstantDescriptor));
    const size_t bytecodeAt = AlignUp(descriptorsAt + sizeof(bdConstantDescriptor) * size_t(count), kTokenBytes);
    const size_t total = bytecodeAt + size + 1;
    const AllocParams params = bdShaderAllocParams(vertex ? kVertexCategory : kPixelCategory);
    auto* block = static_cast<uint8_t*>(bkAlloc(total, &params, kAllocKindRaw, 0, __FILE__, __LINE__));
    if (block == nullptr)
        return nullptr;
    std::memset(block, 0, total);
    auto* shader = reinterpret_cast<bdShader*>(block);
    shader->header.typeIndex = vertex ? kResourceVSHR : kResourcePSHR;
    shader->device = reinterpret_cast<bdShaderDeviceData*>(block + deviceAt);
    shader->versionMajor = code[1];
    shader->versionMinor = code[0];
    shader->flags = uint16_t(kShaderRunTime | (vertex ? kShaderVertex : kShaderPixel));
    shader->descriptors = count > 0 ? reinterpret_cast<bdConstantDescriptor*>(block + descriptorsAt) : nullptr;
    if (count > 0)
        std::memcpy(shader->descriptors, descriptors, sizeof(bdConstantDescriptor) * size_t(count));
    shader->descriptorCount = uint16_t(count);
    shader->bytecode = block + bytecodeAt;
    std::memcpy(block + bytecodeAt, code, size);
    shader->bytecodeSize = size;
    shader->device->name = name != nullptr ? name : kUnknownName;
    shader->device->kind = vertex ? kShaderKindVertex : kShaderKindPixel;

    if (!CreateDeviceShader(shader)) {
        // A pixel shader may stay without its device shader where low-end hardware is allowed.
        if (vertex || bdGetAllowLowSpec() == 0) {
            bkMessage("%s: %s: the device did not take the shader\n", function, shader->device->name);
            Release(&shader->header);
            return nullptr;
        }
    }
    ObtainConstantTable(shader);
    if (bdAnalyseShaderConstants(shader) == 0 || bdCreateShaderRegisterBlock(shader) == 0 ||
        bdShaderDescriptorsFit(shader) == 0) {
        bkMessage("%s: %s: its constants do not fit\n", function, shader->device->name);
        Release(&shader->header);
        return nullptr;
    }
    return shader;
}

// The package record, checked field by field against its size before anything is made.
struct StoredShader {
    uint32_t nameAt;
    uint32_t descriptorsAt;
    uint16_t descriptorCount;
    uint32_t storageAt;
    uint16_t registerCount;
    uint16_t samplerCount;
    uint16_t flags;
    uint32_t bytecodeAt;
    uint32_t bytecodeSize;
    uint32_t samplersAt;
    uint16_t listFirst[kShaderConstantLists];
    uint16_t listCount[kShaderConstantLists];
};

const char* ReadStored(const uint8_t* bytes, uint32_t dataSize, StoredShader* s)
{
    if (dataSize < kShaderRecordSize)
        return "shorter than its fixed fields";
    s->nameAt = bkReadU32(bytes, kShaderRecordName);
    s->descriptorsAt = bkReadU32(bytes, kShaderRecordDescriptors);
    s->descriptorCount = bkReadU16(bytes, kShaderRecordDescriptorCount);
    s->storageAt = bkReadU32(bytes, kShaderRecordStorage);
    s->registerCount = bkReadU16(bytes, kShaderRecordRegisterCount);
    s->samplerCount = bkReadU16(bytes, kShaderRecordSamplerCount);
    s->flags = bkReadU16(bytes, kShaderRecordFlags);
    s->bytecodeAt = bkReadU32(bytes, kShaderRecordBytecode);
    s->bytecodeSize = bkReadU32(bytes, kShaderRecordBytecodeSize);
    s->samplersAt = bkReadU32(bytes, kShaderRecordSamplers);
    for (int i = 0; i < kShaderConstantLists; ++i) {
        s->listFirst[i] = bkReadU16(bytes, kShaderRecordListFirst + 2u * uint32_t(i));
        s->listCount[i] = bkReadU16(bytes, kShaderRecordListCount + 2u * uint32_t(i));
    }
    if (s->nameAt != 0 && (s->nameAt >= dataSize || std::memchr(bytes + s->nameAt, 0, dataSize - s->nameAt) == nullptr))
        return "its name lies outside it";
    if (s->descriptorCount != 0 &&
        (s->descriptorsAt == 0 ||
         !Inside(s->descriptorsAt, uint64_t(s->descriptorCount) * kStoredDescriptorSize, dataSize)))
        return "its descriptors lie outside it";
    if (s->registerCount != 0 &&
        (s->storageAt == 0 || !Inside(s->storageAt, uint64_t(s->registerCount) * kStoredRegisterSize, dataSize)))
        return "its registers lie outside it";
    if (s->samplerCount != 0 &&
        (s->samplersAt == 0 || !Inside(s->samplersAt, uint64_t(s->samplerCount) * kStoredSamplerSize, dataSize)))
        return "its samplers lie outside it";
    // The bytecode is followed by a zero byte.
    if (s->bytecodeAt == 0 || !Inside(s->bytecodeAt, uint64_t(s->bytecodeSize) + 1, dataSize))
        return "its bytecode lies outside it";
    for (int i = 0; i < kShaderConstantLists; ++i) {
        if (uint32_t(s->listFirst[i]) + s->listCount[i] > s->descriptorCount)
            return "a constant list runs past its descriptors";
    }
    return nullptr;
}

void ReadDescriptor(const uint8_t* stored, bdConstantDescriptor* out)
{
    std::memcpy(out->name, stored, kConstantNameSize);
    out->name[kConstantNameSize - 1] = '\0';
    out->nameHash = bkReadU32(stored, 32);
    out->flags = bkReadU16(stored, 36);
    out->kind = bkReadU16(stored, 38);
    out->firstRegister = bkReadU16(stored, 40);
    out->unused = bkReadU16(stored, 42);
    out->elementCount = bkReadU16(stored, 44);
    out->registersPerElement = bkReadU16(stored, 46);
}

bkResource* FixupStored(uint32_t nameHash, const void* data, uint32_t dataSize, bool vertex)
{
    const char* function = vertex ? "bdFixupVertexShaderResource" : "bdFixupPixelShaderResource";
    const auto* bytes = static_cast<const uint8_t*>(data);
    StoredShader s{};
    const char* bad = bytes == nullptr ? "no record" : ReadStored(bytes, dataSize, &s);
    if (bad == nullptr)
        bad = VersionRefused(bytes + s.bytecodeAt, s.bytecodeSize, vertex);
    if (bad != nullptr) {
        bkMessage("%s: %08x refused: %s\n", function, nameHash, bad);
        return nullptr;
    }

    // One block holds the record and copies of everything it points at: the stored bytes keep
    // their offsets, and the resource does not depend on the package's memory.
    const size_t nameLength = s.nameAt != 0 ? std::strlen(reinterpret_cast<const char*>(bytes + s.nameAt)) : 0;
    const size_t descriptorsAt = AlignUp(sizeof(bdShader), alignof(bdConstantDescriptor));
    const size_t samplersAt = descriptorsAt + sizeof(bdConstantDescriptor) * s.descriptorCount;
    const size_t storageAt = AlignUp(samplersAt + sizeof(bdShaderSampler) * s.samplerCount, kStoredRegisterSize);
    const size_t bytecodeAt = storageAt + size_t(kStoredRegisterSize) * s.registerCount;
    const size_t nameAt = bytecodeAt + s.bytecodeSize + 1;
    const size_t total = nameAt + nameLength + 1;
    auto* block = reinterpret_cast<uint8_t*>(bkAllocateResource(total));
    if (block == nullptr) {
        bkMessage("%s: no memory for %08x\n", function, nameHash);
        return nullptr;
    }
    auto* shader = reinterpret_cast<bdShader*>(block);
    shader->header.typeIndex = vertex ? kResourceVSHR : kResourcePSHR;
    shader->header.nameHash = nameHash;
    shader->descriptorCount = s.descriptorCount;
    if (s.descriptorCount != 0) {
        shader->descriptors = reinterpret_cast<bdConstantDescriptor*>(block + descriptorsAt);
        for (uint32_t i = 0; i < s.descriptorCount; ++i)
            ReadDescriptor(bytes + s.descriptorsAt + i * kStoredDescriptorSize, &shader->descriptors[i]);
    }
    shader->samplerCount = s.samplerCount;
    if (s.samplerCount != 0) {
        shader->samplers = reinterpret_cast<bdShaderSampler*>(block + samplersAt);
        for (uint32_t i = 0; i < s.samplerCount; ++i) {
            const uint8_t* stored = bytes + s.samplersAt + i * kStoredSamplerSize;
            std::memcpy(shader->samplers[i].name, stored, kConstantNameSize);
            shader->samplers[i].name[kConstantNameSize - 1] = '\0';
            shader->samplers[i].nameHash = bkReadU32(stored, kConstantNameSize);
        }
    }
    if (s.registerCount != 0) {
        shader->own.storage = reinterpret_cast<float(*)[4]>(block + storageAt);
        shader->own.count = s.registerCount;
        std::memcpy(shader->own.storage, bytes + s.storageAt, size_t(kStoredRegisterSize) * s.registerCount);
    }
    shader->bytecode = block + bytecodeAt;
    shader->bytecodeSize = s.bytecodeSize;
    std::memcpy(block + bytecodeAt, bytes + s.bytecodeAt, s.bytecodeSize);
    char* name = reinterpret_cast<char*>(block + nameAt);
    if (nameLength != 0)
        std::memcpy(name, bytes + s.nameAt, nameLength);
    shader->versionMajor = bytes[kShaderRecordVersionMajor];
    shader->versionMinor = bytes[kShaderRecordVersionMinor];
    for (int i = 0; i < kShaderConstantLists; ++i) {
        shader->listFirst[i] = s.listFirst[i];
        shader->listCount[i] = s.listCount[i];
    }
    std::memcpy(shader->materialBytes, bytes + kShaderRecordMaterialBytes, sizeof shader->materialBytes);
    shader->flags = uint16_t((s.flags & kShaderLightingFixed) | (vertex ? kShaderVertex : kShaderPixel));

    const AllocParams params = bdShaderAllocParams(vertex ? kVertexCategory : kPixelCategory);
    shader->device = static_cast<bdShaderDeviceData*>(
        bkAlloc(sizeof(bdShaderDeviceData), &params, kAllocKindRaw, 0, __FILE__, __LINE__));
    if (shader->device == nullptr) {
        bkMessage("%s: no memory for the device data of %08x\n", function, nameHash);
        bkFreeResource(&shader->header);
        return nullptr;
    }
    std::memset(shader->device, 0, sizeof(bdShaderDeviceData));
    shader->device->name = nameLength != 0 ? name : kUnknownName;
    shader->device->kind = vertex ? kShaderKindVertex : kShaderKindPixel;

    // A shader the device does not take would draw with nothing bound: the record fails.
    const char* failed = nullptr;
    if (!CreateDeviceShader(shader))
        failed = "the device did not take the shader";
    if (failed == nullptr) {
        ObtainConstantTable(shader);
        bdBindLightingConstants(shader);
        if (bdAnalyseShaderConstants(shader) == 0)
            failed = "no memory for its constant records";
        else if (bdShaderDescriptorsFit(shader) == 0)
            failed = "a constant lies outside its registers";
    }
    if (failed != nullptr) {
        bkMessage("%s: %s: %s\n", function, shader->device->name, failed);
        Release(&shader->header);
        bkFreeResource(&shader->header);
        return nullptr;
    }
    // Dirty ranges are the run-time's own, never the record's.
    bdClearShaderConstantsDirty(shader);
    if (shader->descriptorCount == 0)
        shader->descriptors = nullptr;
    return &shader->header;
}

const bdShaderConstantHandle* ImplicitHandle(const bdShader* shader, int index, uint16_t kind)
{
    if (shader->device == nullptr || shader->device->handles == nullptr || index >= shader->descriptorCount ||
        shader->descriptors[index].kind != kind)
        return nullptr;
    return &shader->device->handles[index];
}

void SetMatrix(bdShader* shader, const bdShaderConstantHandle* handle, const Matrix44& m)
{
    if (handle != nullptr)
        bdSetShaderConstantMatrix(shader, handle, m);
}

// A then B for row vectors.
void Then(Matrix44* out, const Matrix44& first, const Matrix44& second)
{
    bMatrixMultiply(out, second, first);
}

} // namespace

bdShader* bdCreateVertexShader(const void* bytecode, uint32_t size, const char* name,
                               const bdConstantDescriptor* descriptors, int count)
{
    return CreateFromMemory(bytecode, size, name, descriptors, count, true);
}

bdShader* bdCreatePixelShader(const void* bytecode, uint32_t size, const char* name,
                              const bdConstantDescriptor* descriptors, int count)
{
    return CreateFromMemory(bytecode, size, name, descriptors, count, false);
}

bkResource* bdFixupVertexShaderResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    return FixupStored(nameHash, data, dataSize, true);
}

bkResource* bdFixupPixelShaderResource(Package*, const char*, uint32_t nameHash, int*, void* data, uint32_t dataSize)
{
    return FixupStored(nameHash, data, dataSize, false);
}

int bdReleaseVertexShaderResource(bkResource* resource)
{
    return Release(resource);
}

int bdReleasePixelShaderResource(bkResource* resource)
{
    return Release(resource);
}

void bdSetVertexShader(bdShader* shader, int renew)
{
    if (shader != g_vertex.current && shader != nullptr)
        bdMarkAllShaderConstantsDirty(shader);
    g_vertex.current = shader;
    if (renew != 0) {
        if (shader != nullptr)
            shader->flags |= kShaderRenew;
        g_vertex.renew = 1;
    }
}

void bdSetPixelShader(bdShader* shader, int renew)
{
    if (bdDisplay().pixelShader20 == 0)
        return;
    if (shader != g_pixel.current && shader != nullptr)
        bdMarkAllShaderConstantsDirty(shader);
    g_pixel.current = shader;
    if (renew != 0) {
        if (shader != nullptr)
            shader->flags |= kShaderRenew;
        g_pixel.renew = 1;
    }
}

namespace {

int SetRef(Stage& stage, bdShader* shader, int renew, int nest, void (*set)(bdShader*, int))
{
    if (shader != nullptr && nest != 0 && stage.locks != 0) {
        ++stage.locks;
        return 0;
    }
    if (shader != nullptr) {
        stage.locks = 1;
        set(shader, renew);
        return 1;
    }
    if (stage.locks != 0)
        --stage.locks;
    return 1;
}

} // namespace

int bdSetVertexShaderRef(bdShader* shader, int renew, int nest)
{
    return SetRef(g_vertex, shader, renew, nest, bdSetVertexShader);
}

int bdSetPixelShaderRef(bdShader* shader, int renew, int nest)
{
    return SetRef(g_pixel, shader, renew, nest, bdSetPixelShader);
}

int bdGetVertexShaderLockCount()
{
    return g_vertex.locks;
}

int bdGetPixelShaderLockCount()
{
    return g_pixel.locks;
}

bdShader* bdGetVertexShader()
{
    return g_vertex.current;
}

bdShader* bdGetPixelShader()
{
    return g_pixel.current;
}

bdShader* bdGetDefaultVertexShader()
{
    if (bdGetRenderState(kRsLighting) != 0)
        return bdGetBuiltInVertexShader(kShaderKindLit);
    return g_vertex.fallback;
}

bdShader* bdGetDefaultPixelShader()
{
    return g_pixel.fallback;
}

void bdSetDefaultShaders(bdShader* vertexShader, bdShader* pixelShader)
{
    g_vertex.fallback = vertexShader;
    g_pixel.fallback = pixelShader;
}

int bdGetViewEye()
{
    return g_eye;
}

void bdSetViewEye(int eye)
{
    g_eye = eye > 0 && eye < kMaxEyes ? eye : 0;
}

void bdBindDeviceVertexShader(bdShader* shader, int force)
{
    if (force == 0 && shader == g_vertex.bound)
        return;
    if (IDirect3DDevice9* device = bdDevice()) {
        IDirect3DVertexShader9* object = shader != nullptr && shader->device != nullptr ? shader->device->vertexShader : nullptr;
        bdGetDeviceSeam().setVertexShader(device, object);
    }
    g_vertex.bound = shader;
}

void bdBindDevicePixelShader(bdShader* shader, int force)
{
    if (force == 0 && shader == g_pixel.bound)
        return;
    if (IDirect3DDevice9* device = bdDevice()) {
        IDirect3DPixelShader9* object = shader != nullptr && shader->device != nullptr ? shader->device->pixelShader : nullptr;
        bdGetDeviceSeam().setPixelShader(device, object);
    }
    g_pixel.bound = shader;
}

void bdSetImplicitMatrixConstants(bdShader* shader)
{
    const bdShaderConstantHandle* wvp = ImplicitHandle(shader, 0, kConstWorldViewProjection);
    const bdShaderConstantHandle* object = ImplicitHandle(shader, 1, kConstObjectMatrix);
    const bool identity = bdObjectMatrixIsIdentity() != 0;
    switch (bdGetRenderMode()) {
    case kRenderMode3D: {
        if (identity) {
            SetMatrix(shader, wvp, bdGetViewProjection());
        } else {
            Matrix44 product;
            Then(&product, bdGetObjectMatrix(), bdGetViewProjection());
            SetMatrix(shader, wvp, product);
        }
        SetMatrix(shader, object, bdGetObjectMatrix());
        break;
    }
    case kRenderModePixel:
        SetMatrix(shader, wvp, bdGetPixelToClip());
        SetMatrix(shader, object, kMatrixIdentity);
        break;
    case kRenderMode2D:
        if (bdGetRenderState(kRs2DObjectTransform) != 0) {
            Matrix44 product;
            Then(&product, bdGetObjectMatrix(), bdGetCurrentProjection());
            SetMatrix(shader, wvp, product);
            SetMatrix(shader, object, bdGetObjectMatrix());
        } else {
            SetMatrix(shader, wvp, bdGetCurrentProjection());
            SetMatrix(shader, object, kMatrixIdentity);
        }
        break;
    default:
        break;
    }
}

void bdSetViewEntryMatrixConstants(bdShader* shader, const bdViewEntry* entry)
{
    static const uint32_t kWvpHash = HashName("cWVP");
    static const uint32_t kObjectHash = HashName("cObjectMatrix");
    bdShaderConstantHandle handle;
    bdFindShaderConstant(&handle, shader, "cWVP", kWvpHash);
    if (handle.storage != kStorageNone)
        bdSetShaderConstantMatrixRaw(shader, &handle, entry->worldViewProjection[g_eye]);
    bdFindShaderConstant(&handle, shader, "cObjectMatrix", kObjectHash);
    if (handle.storage != kStorageNone)
        bdSetShaderConstantMatrixRaw(shader, &handle, entry->objectMatrix);
}

void bdApplyVertexShader(bdShader* shader, const bdViewEntry* entry)
{
    Stage& stage = g_vertex;
    if (shader == nullptr) {
        if (stage.renew != 0 || stage.lastApplied != nullptr)
            bdBindDeviceVertexShader(nullptr, 1);
        stage.lastApplied = nullptr;
        stage.renew = 0;
        return;
    }
    bool newlyBound = false;
    if (stage.renew != 0 || shader != stage.lastApplied || (shader->flags & kShaderRenew) != 0) {
        bdBindDeviceVertexShader(shader, 1);
        shader->flags &= uint16_t(~kShaderRenew);
        newlyBound = true;
    }
    const int16_t counter = int16_t(bdGetTransformChangeCounter());
    if (entry != nullptr) {
        bdSetViewEntryMatrixConstants(shader, entry);
    } else if (newlyBound || shader->matrixCounter != counter) {
        bdSetImplicitMatrixConstants(shader);
        shader->matrixCounter = counter;
    }
    if ((shader->flags & kShaderLightingFixed) == 0)
        bdSetLightingConstants(shader);
    bdCommitShaderConstants(shader);
    stage.lastApplied = shader;
    stage.renew = 0;
}

void bdApplyPixelShader(bdShader* shader)
{
    Stage& stage = g_pixel;
    if (shader != nullptr) {
        if (stage.renew != 0 || shader != stage.lastApplied || (shader->flags & kShaderRenew) != 0) {
            bdBindDevicePixelShader(shader, 1);
            shader->flags &= uint16_t(~kShaderRenew);
        }
        bdCommitShaderConstants(shader);
    } else if (stage.renew != 0 || stage.lastApplied != nullptr) {
        bdBindDevicePixelShader(nullptr, 1);
    }
    stage.lastApplied = shader;
    stage.renew = 0;
}

void bdCommitCurrentShaderConstants(const bdViewEntry* entry)
{
    bdApplyVertexShader(g_vertex.current, entry);
    bdApplyPixelShader(g_pixel.current);
}

void bdForgetDeviceShaders()
{
    g_vertex.bound = nullptr;
    g_pixel.bound = nullptr;
    g_vertex.renew = 1;
    g_pixel.renew = 1;
}

IDirect3DVertexShader9* bdGetDeviceVertexShader(const bdShader* shader)
{
    return shader != nullptr && shader->device != nullptr ? shader->device->vertexShader : nullptr;
}

IDirect3DPixelShader9* bdGetDevicePixelShader(const bdShader* shader)
{
    return shader != nullptr && shader->device != nullptr ? shader->device->pixelShader : nullptr;
}

ID3DXConstantTable* bdGetShaderConstantTable(const bdShader* shader)
{
    return shader != nullptr && shader->device != nullptr ? shader->device->constantTable : nullptr;
}

const char* bdGetShaderName(const bdShader* shader)
{
    return shader != nullptr && shader->device != nullptr ? shader->device->name : nullptr;
}
