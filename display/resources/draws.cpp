// The draws: from user memory, from a vertex buffer and indexed, each binding the built-in
// shader pair of its vertex kind, the kind's format and the buffers, and uploading the dirty
// shader constants right before the device draw. Quads from user memory are drawn a run at a
// time as an indexed triangle list; from a vertex buffer one group of four at a time.

#include "display/device/display_record.h"
#include "display/resources/buffers.h"
#include "display/resources/quad_indices.h"
#include "display/shaders/builtin_shaders.h"
#include "display/shaders/shader.h"
#include "display/vertex/vertex_format.h"

#include <d3d9.h>

#include <algorithm>

namespace {

constexpr int kVerticesPerQuad = 4;
constexpr int kPrimitivesPerQuad = 2;
constexpr int kVertexKindDefaultAlternative = 44;

bool DeviceReady()
{
    const bdDisplayRecord& d = bdDisplay();
    return d.device != nullptr && d.suspended == 0;
}

D3DPRIMITIVETYPE DeviceType(int type)
{
    switch (type) {
    case kPrimitivePoints:
        return D3DPT_POINTLIST;
    case kPrimitiveLines:
        return D3DPT_LINELIST;
    case kPrimitiveLineStrip:
        return D3DPT_LINESTRIP;
    case kPrimitiveTriangles:
        return D3DPT_TRIANGLELIST;
    case kPrimitiveTriangleFan:
    case kPrimitiveQuadFans:
        return D3DPT_TRIANGLEFAN;
    default:
        return D3DPT_TRIANGLESTRIP;
    }
}

int PrimitiveCount(int type, int n)
{
    switch (type) {
    case kPrimitivePoints:
        return n;
    case kPrimitiveLines:
        return n / 2;
    case kPrimitiveLineStrip:
        return n - 1;
    case kPrimitiveTriangles:
        return n / 3;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan:
        return n - 2;
    default:
        return 0;
    }
}

bool IsQuads(int type)
{
    return type == kPrimitiveQuadStrips || type == kPrimitiveQuadFans;
}

bool ValidType(int type)
{
    return type >= kPrimitivePoints && type <= kPrimitiveQuadFans;
}

// The built-in pair of a vertex kind: the default pair for kinds 0 and 44, else the first
// shader kind declared on that vertex layout.
void BindKindShaders(int kind)
{
    bdShader* vertex = nullptr;
    bdShader* pixel = nullptr;
    if (kind == 0 || kind == kVertexKindDefaultAlternative) {
        vertex = bdGetDefaultVertexShader();
        pixel = bdGetDefaultPixelShader();
    } else {
        for (int shaderKind = 0; shaderKind < kBuiltInShaderKinds; ++shaderKind) {
            const bdBuiltInShaderDesc* desc = bdGetBuiltInShaderDesc(shaderKind);
            if (desc != nullptr && desc->vertexFormat == kind) {
                vertex = bdGetBuiltInVertexShader(shaderKind);
                pixel = bdGetBuiltInPixelShader(shaderKind);
                break;
            }
        }
    }
    if (bdGetPixelShaderLockCount() == 0)
        bdSetPixelShader(pixel, 0);
    if (bdGetVertexShaderLockCount() == 0)
        bdSetVertexShader(vertex, 0);
}

bool BindsShaders(int kind, bool indexed)
{
    switch (kind) {
    case 0:
    case kVertexKindDefaultAlternative:
    case 1:
    case 3:
    case 5:
    case 7:
        return true;
    case 2:
    case 40:
        return !indexed;  // the indexed draw leaves these kinds' shaders alone
    default:
        return false;
    }
}

// A run of quads from user memory as indexed triangle lists over the shared quad table, one
// device call a table's length; the vertices of a last quad short of four are not drawn.
// Returns the vertices drawn.
int DrawQuadRun(IDirect3DDevice9* device, int type, const void* vertices, int count, int stride)
{
    const int quads = count / kVerticesPerQuad;
    if (quads <= 0)
        return 0;
    // The draw leaves the device without indices; the buffers and the back end's cache still
    // hold the bound ones, so they are put back.
    IDirect3DIndexBuffer9* bound = nullptr;
    if (device->GetIndices(&bound) != D3D_OK)
        bound = nullptr;
    const uint16_t* indices = bdQuadIndices(type == kPrimitiveQuadFans);
    const auto* at = static_cast<const uint8_t*>(vertices);
    for (int first = 0; first < quads;) {
        const int piece = std::min(quads - first, kQuadIndexQuads);
        device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(piece * kVerticesPerQuad),
                                       UINT(piece * kPrimitivesPerQuad), indices, D3DFMT_INDEX16,
                                       at + size_t(first) * kVerticesPerQuad * size_t(stride), UINT(stride));
        first += piece;
    }
    if (bound != nullptr) {
        device->SetIndices(bound);
        bound->Release();
    }
    return quads * kVerticesPerQuad;
}

} // namespace

int bdDrawPrimitive(int type, const void* vertices, int count, int kind)
{
    if (!DeviceReady() || vertices == nullptr || count <= 0 || !ValidType(type))
        return 0;
    if (BindsShaders(kind, false))
        BindKindShaders(kind);
    bdSetVertexFormatForKind(kind, 0);
    bdSetVertexBuffer(nullptr);
    IDirect3DDevice9* device = bdDevice();
    const int stride = bdGetVertexFormatStride(kind);
    if (stride <= 0)
        return 0;
    if (IsQuads(type)) {
        bdCommitCurrentShaderConstants(nullptr);
        return DrawQuadRun(device, type, vertices, count, stride);
    }
    const int primitives = PrimitiveCount(type, count);
    if (primitives <= 0)
        return 0;
    bdCommitCurrentShaderConstants(nullptr);
    return device->DrawPrimitiveUP(DeviceType(type), UINT(primitives), vertices, UINT(stride));
}

int bdDrawPrimitiveDefault(int type, const void* vertices, int count)
{
    return bdDrawPrimitive(type, vertices, count, 0);
}

int bdDrawPrimitiveSprite(int type, const void* vertices, int count)
{
    return bdDrawPrimitive(type, vertices, count, 1);
}

int bdDrawVertexBuffer(int type, bdVertexBuffer* buffer, int first, int count)
{
    if (!DeviceReady() || buffer == nullptr || !ValidType(type) || count <= 0)
        return 0;
    const int kind = int(buffer->kind);
    if (BindsShaders(kind, false))
        BindKindShaders(kind);
    bdSetVertexBuffer(buffer);
    IDirect3DDevice9* device = bdDevice();
    if (IsQuads(type)) {
        // Quads start at vertex 0: the first-vertex argument has no meaning for them.
        int stepped = 0;
        for (int start = 0; start < count; start += kVerticesPerQuad) {
            bdCommitCurrentShaderConstants(nullptr);
            device->DrawPrimitive(DeviceType(type), UINT(start), kPrimitivesPerQuad);
            stepped += kVerticesPerQuad;
        }
        return stepped;
    }
    const int primitives = PrimitiveCount(type, count);
    if (primitives <= 0)
        return 0;
    bdCommitCurrentShaderConstants(nullptr);
    return device->DrawPrimitive(DeviceType(type), UINT(first), UINT(primitives));
}

int bdDrawIndexedVertexBuffer(int type, bdIndexBuffer* indices, int first, int count, bdVertexBuffer* vertices)
{
    if (!DeviceReady() || indices == nullptr || vertices == nullptr || !ValidType(type))
        return 0;
    const int kind = int(vertices->kind);
    if (BindsShaders(kind, true))
        BindKindShaders(kind);
    bdSetVertexBuffer(vertices);
    bdSetIndexBuffer(indices);
    IDirect3DDevice9* device = bdDevice();
    if (IsQuads(type)) {
        int draws = 0;
        for (int i = first; i < count; i += kVerticesPerQuad) {
            bdCommitCurrentShaderConstants(nullptr);
            device->DrawIndexedPrimitive(DeviceType(type), 0, 0, vertices->count, UINT(i), kPrimitivesPerQuad);
            ++draws;
        }
        return draws;
    }
    const int primitives = PrimitiveCount(type, count);
    if (primitives <= 0)
        return 0;
    bdCommitCurrentShaderConstants(nullptr);
    return device->DrawIndexedPrimitive(DeviceType(type), 0, 0, vertices->count, UINT(first), UINT(primitives));
}
