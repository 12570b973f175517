#include "display/patch/patch_mesh.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/vertex/vertex_format.h"
#include "maths/matrix.h"
#include "maths/vector.h"
#include "platform/kernel/base/byte_order.h"
#include "platform/kernel/log/messages.h"
#include "platform/kernel/memory/memory.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int kChannels = 12;
constexpr int kChannelNormal = 3;
constexpr int kChannelTexture = 6;
constexpr int kChannelColour = 8;
constexpr int kCubic = 3;
constexpr int kCubicPoints = kCubic + 1;
// The recursive basis keeps its table on the stack: a higher degree is refused at prepare.
constexpr uint32_t kMaxDegree = 31;
// Keeps the end of a B-spline's domain inside its last span.
constexpr float kDomainEndInset = 0.00001f;
// Half-range colour channels: above this a channel is full (device byte 255).
constexpr int kHalfRangeTop = 126;
constexpr int kDeviceByteFull = 255;
constexpr float kColourSlack = 0.001f;
constexpr int kQuadVertexKind = 0;
constexpr uint32_t kIndexBytes = 2;

int g_levelU = kPatchDefaultLevel;
int g_levelV = kPatchDefaultLevel;

uint32_t StripVertices(int u, int v)
{
    return uint32_t(v) * (2u * uint32_t(u) + 4u);
}

// The control vertex at grid position (c, r), as twelve channels.
void ReadControl(const bdPatchMesh& m, uint32_t c, uint32_t r, float out[kChannels])
{
    const uint32_t at = r * m.width + c;
    uint32_t index = at;
    if (m.indices != nullptr)
        index = uint32_t(m.indices[kIndexBytes * at]) | uint32_t(m.indices[kIndexBytes * at + 1]) << 8;
    const uint8_t* v = m.controls + size_t(index) * m.stride;
    std::memcpy(out, v + m.positionAt, 3 * sizeof(float));
    std::memcpy(out + kChannelNormal, v + m.normalAt, 3 * sizeof(float));
    std::memcpy(out + kChannelTexture, v + m.texCoordAt, 2 * sizeof(float));
    const uint32_t colour = bkReadU32(v, m.colourAt);
    // Red, green, blue, alpha, each device byte read back in half range.
    out[kChannelColour + 0] = float((colour >> 16 & 0xFF) >> 1);
    out[kChannelColour + 1] = float((colour >> 8 & 0xFF) >> 1);
    out[kChannelColour + 2] = float((colour & 0xFF) >> 1);
    out[kChannelColour + 3] = float((colour >> 24) >> 1);
}

// A half-range channel as a device byte; out-of-range values saturate. The slack keeps a
// value that rounding left a hair below a whole step (126.99999 for 127) on that step.
uint32_t DeviceByte(float c)
{
    c += kColourSlack;
    if (!(c >= 1.0f))
        return 0;
    if (c >= float(kHalfRangeTop + 1))
        return kDeviceByteFull;
    return 2u * uint32_t(int(c));
}

void Emit(const float ch[kChannels], bdQuadVertex* out)
{
    out->x = ch[0];
    out->y = ch[1];
    out->z = ch[2];
    Vector3 n{ch[kChannelNormal], ch[kChannelNormal + 1], ch[kChannelNormal + 2], 0.0f};
    bVectorNormalise(&n, n);
    out->nx = n.x;
    out->ny = n.y;
    out->nz = n.z;
    out->colour = DeviceByte(ch[kChannelColour + 3]) << 24 | DeviceByte(ch[kChannelColour]) << 16 |
                  DeviceByte(ch[kChannelColour + 1]) << 8 | DeviceByte(ch[kChannelColour + 2]);
    out->u = ch[kChannelTexture];
    out->v = ch[kChannelTexture + 1];
}

const Matrix44 kBezierBasis = {{{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}};
const Matrix44 kUniformBSplineBasis = {{{-1.0f / 6.0f, 0.5f, -0.5f, 1.0f / 6.0f},
                                        {0.5f, -1.0f, 0.5f, 0.0f},
                                        {-0.5f, 0.0f, 0.5f, 0.0f},
                                        {1.0f / 6.0f, 2.0f / 3.0f, 1.0f / 6.0f, 0.0f}}};

// The forward-difference matrix of step d.
Matrix44 DifferenceMatrix(float d)
{
    const float d2 = d * d;
    const float d3 = d2 * d;
    Matrix44 e{};
    e.m[0][3] = 1.0f;
    e.m[1][0] = d3;
    e.m[1][1] = d2;
    e.m[1][2] = d;
    e.m[2][0] = 6.0f * d3;
    e.m[2][1] = 2.0f * d2;
    e.m[3][0] = 6.0f * d3;
    return e;
}

Matrix44 Transposed(const Matrix44& m)
{
    Matrix44 t{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            t.m[i][j] = m.m[j][i];
    return t;
}

// a x b (bMatrixMultiply applies its second argument first).
Matrix44 Product(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    bMatrixMultiply(&out, b, a);
    return out;
}

struct GridPlace {
    bdQuadVertex* grid;
    uint32_t columns;  // of the whole mesh's grid
    int u, v;          // levels
};

bdQuadVertex* GridAt(const GridPlace& g, uint32_t pa, uint32_t pb, int j, int i)
{
    return g.grid + (size_t(pb) * size_t(g.v) + size_t(i)) * g.columns + size_t(pa) * size_t(g.u) + size_t(j);
}

// One bicubic patch by forward differencing: D = E(1/V) M G M' E(1/U)' per channel, walked
// row by row. A patch below the first row (and, when `skipFirstColumn`, right of the first)
// leaves the shared row (column) as its neighbour wrote it.
void DifferencePatch(const bdPatchMesh& m, const Matrix44& left, const Matrix44& right, uint32_t c0, uint32_t r0,
                     uint32_t pa, uint32_t pb, bool skipFirstColumn, const GridPlace& g)
{
    float table[kChannels][4][4];
    float control[kCubicPoints][kCubicPoints][kChannels];
    for (uint32_t r = 0; r < kCubicPoints; ++r)
        for (uint32_t c = 0; c < kCubicPoints; ++c)
            ReadControl(m, c0 + c, r0 + r, control[r][c]);
    for (int k = 0; k < kChannels; ++k) {
        Matrix44 geometry;
        for (int r = 0; r < kCubicPoints; ++r)
            for (int c = 0; c < kCubicPoints; ++c)
                geometry.m[r][c] = control[r][c][k];
        const Matrix44 d = Product(Product(left, geometry), right);
        std::memcpy(table[k], d.m, sizeof(d.m));
    }
    const int firstRow = pb > 0 ? 1 : 0;
    const int firstColumn = skipFirstColumn && pa > 0 ? 1 : 0;
    for (int i = 0; i <= g.v; ++i) {
        if (i >= firstRow) {
            float run[kChannels][4];
            for (int k = 0; k < kChannels; ++k)
                std::memcpy(run[k], table[k][0], sizeof(run[k]));
            bdQuadVertex* out = GridAt(g, pa, pb, 0, i);
            for (int j = 0; j <= g.u; ++j) {
                if (j >= firstColumn) {
                    float value[kChannels];
                    for (int k = 0; k < kChannels; ++k)
                        value[k] = run[k][0];
                    Emit(value, out + j);
                }
                for (int k = 0; k < kChannels; ++k) {
                    run[k][0] += run[k][1];
                    run[k][1] += run[k][2];
                    run[k][2] += run[k][3];
                }
            }
        }
        for (int k = 0; k < kChannels; ++k) {
            for (int c = 0; c < 4; ++c) {
                table[k][0][c] += table[k][1][c];
                table[k][1][c] += table[k][2][c];
                table[k][2][c] += table[k][3][c];
            }
        }
    }
}

// Knot a of a B-spline direction with `count` control points.
float Knot(int a, int p, int count, bool clampStart, bool clampEnd)
{
    if (clampStart && a <= p)
        return 0.0f;
    if (clampEnd && a > count)
        return float(count - p);
    return float(a - p);
}

struct KnotLine {
    int count;
    bool clampStart, clampEnd;
};

// N(first + l, p, x) for l = 0..p by the Cox-de Boor recursion, level by level.
void Basis(const KnotLine& line, int p, int first, float x, float out[kMaxDegree + 1])
{
    const float end = float(line.count - p);
    if (x >= end) {
        x = end - kDomainEndInset;
        // Far from zero the inset is below a float's step: take the next float down instead.
        if (x >= end)
            x = std::nextafter(end, 0.0f);
    }
    float n[2 * kMaxDegree + 1];
    for (int k = 0; k <= 2 * p; ++k) {
        const float t0 = Knot(first + k, p, line.count, line.clampStart, line.clampEnd);
        const float t1 = Knot(first + k + 1, p, line.count, line.clampStart, line.clampEnd);
        n[k] = t0 <= x && x < t1 ? 1.0f : 0.0f;
    }
    for (int q = 1; q <= p; ++q) {
        for (int k = 0; k <= 2 * p - q; ++k) {
            const int i = first + k;
            const float ti = Knot(i, p, line.count, line.clampStart, line.clampEnd);
            const float tiq = Knot(i + q, p, line.count, line.clampStart, line.clampEnd);
            const float ti1 = Knot(i + 1, p, line.count, line.clampStart, line.clampEnd);
            const float tiq1 = Knot(i + q + 1, p, line.count, line.clampStart, line.clampEnd);
            float value = 0.0f;
            if (tiq - ti != 0.0f)
                value = (x - ti) / (tiq - ti) * n[k];
            if (tiq1 - ti1 != 0.0f)
                value += (tiq1 - x) / (tiq1 - ti1) * n[k + 1];
            n[k] = value;
        }
    }
    for (int l = 0; l <= p; ++l)
        out[l] = n[l];
}

// One B-spline patch evaluated point by point; it writes its whole block of the grid.
void GeneralPatch(const bdPatchMesh& m, uint32_t pa, uint32_t pb, const GridPlace& g)
{
    const int p = int(m.degree);
    const KnotLine across{int(m.width), (m.clamp & kPatchClampStartU) != 0, (m.clamp & kPatchClampEndU) != 0};
    const KnotLine down{int(m.height), (m.clamp & kPatchClampStartV) != 0, (m.clamp & kPatchClampEndV) != 0};
    float nu[kMaxDegree + 1];
    float nv[kMaxDegree + 1];
    for (int i = 0; i <= g.v; ++i) {
        Basis(down, p, int(pb), float(pb) + float(i) / float(g.v), nv);
        for (int j = 0; j <= g.u; ++j) {
            Basis(across, p, int(pa), float(pa) + float(j) / float(g.u), nu);
            float sum[kChannels] = {};
            for (int k = 0; k <= p; ++k) {
                for (int l = 0; l <= p; ++l) {
                    const float w = nu[l] * nv[k];
                    float control[kChannels];
                    ReadControl(m, pa + uint32_t(l), pb + uint32_t(k), control);
                    for (int c = 0; c < kChannels; ++c)
                        sum[c] += w * control[c];
                }
            }
            Emit(sum, GridAt(g, pa, pb, j, i));
        }
    }
}

// The patch's strip from its block of the grid: rows of quads top to bottom, alternating
// direction, joined by the repeated last vertex.
void BuildStrip(const bdPatchMesh& m, uint32_t pa, uint32_t pb, const GridPlace& g)
{
    bdQuadVertex* out = m.strips + size_t(pb * m.patchesAcross + pa) * m.stripCount;
    for (int q = 0; q < g.v; ++q) {
        const bdQuadVertex* a = GridAt(g, pa, pb, 0, q);
        const bdQuadVertex* b = GridAt(g, pa, pb, 0, q + 1);
        if (q % 2 == 0) {
            for (int c = g.u; c >= 0; --c) {
                *out++ = a[c];
                *out++ = b[c];
            }
            *out++ = b[0];
            *out++ = b[0];
        } else {
            for (int c = 0; c <= g.u; ++c) {
                *out++ = b[c];
                *out++ = a[c];
            }
            *out++ = b[g.u];
            *out++ = b[g.u];
        }
    }
}

const char* KindName(uint32_t kind)
{
    return kind == kPatchKindBezier ? "Bezier" : "B-spline";
}

// Patches across and down when the record holds up, else 0 (with a message for bad data).
bool CountPatches(bdPatchMesh* m, uint32_t* across, uint32_t* down)
{
    *across = *down = 0;
    if (m->kind != kPatchKindBezier && m->kind != kPatchKindBSpline)
        return false;
    const uint32_t w = m->width, h = m->height, p = m->degree;
    bool sized = false;
    if (m->kind == kPatchKindBezier) {
        sized = p == uint32_t(kCubic) && w >= kCubicPoints && h >= kCubicPoints && (w - 1) % kCubic == 0 &&
                (h - 1) % kCubic == 0;
        if (sized) {
            *across = (w - 1) / kCubic;
            *down = (h - 1) / kCubic;
        }
    } else {
        sized = p >= 1 && p <= kMaxDegree && w > p && h > p;
        if (sized) {
            *across = w - p;
            *down = h - p;
        }
    }
    if (!sized) {
        bkMessage("bdPreparePatchMesh: a %s mesh of %u x %u control points of degree %u cannot be drawn\n",
                  KindName(m->kind), w, h, p);
        return false;
    }
    int position = -1, normal = -1, texCoord = -1, colour = -1;
    bdGetVertexFormatInfo(int(m->vertexFormat), &position, &normal, &texCoord, &colour, nullptr, nullptr, nullptr);
    const int stride = bdGetVertexFormatStride(int(m->vertexFormat));
    const auto fits = [stride](int at, int bytes) { return at >= 0 && at + bytes <= stride; };
    if (!fits(position, 12) || !fits(normal, 12) || !fits(texCoord, 8) || !fits(colour, 4)) {
        bkMessage("bdPreparePatchMesh: vertex kind %u lacks a position, normal, colour or texture coordinates\n",
                  m->vertexFormat);
        return false;
    }
    m->stride = uint16_t(stride);
    m->positionAt = int16_t(position);
    m->normalAt = int16_t(normal);
    m->texCoordAt = int16_t(texCoord);
    m->colourAt = int16_t(colour);
    const uint64_t points = uint64_t(w) * h;
    if (m->controls == nullptr) {
        bkMessage("bdPreparePatchMesh: no control vertices\n");
        return false;
    }
    if (m->indices == nullptr) {
        if (points > m->controlCount) {
            bkMessage("bdPreparePatchMesh: %llu control points but %u control vertices\n",
                      static_cast<unsigned long long>(points), m->controlCount);
            return false;
        }
    } else {
        for (uint64_t at = 0; at < points; ++at) {
            const uint32_t index = uint32_t(m->indices[kIndexBytes * at]) | uint32_t(m->indices[kIndexBytes * at + 1]) << 8;
            if (index >= m->controlCount) {
                bkMessage("bdPreparePatchMesh: control index %u past the %u control vertices\n", index,
                          m->controlCount);
                return false;
            }
        }
    }
    return true;
}

bdQuadVertex* AllocVertices(uint64_t count)
{
    AllocParams params{};
    params.category = "Patch Mesh";
    const uint64_t bytes = count * sizeof(bdQuadVertex);
    if (bytes > kMaxAllocSize) {
        bkMessage("bdPreparePatchMesh: %llu vertices do not fit one block\n", static_cast<unsigned long long>(count));
        return nullptr;
    }
    return static_cast<bdQuadVertex*>(
        bkAlloc(size_t(bytes), &params, kAllocKindRaw, alignof(bdQuadVertex), __FILE__, __LINE__));
}

void FreeArrays(bdPatchMesh* m)
{
    bkFree(m->grid, 1);
    bkFree(m->strips, 1);
    m->grid = nullptr;
    m->strips = nullptr;
}

} // namespace

int bdReadPatchMesh(bdPatchMesh* mesh, const uint8_t* record, uint8_t* base, uint32_t size)
{
    *mesh = bdPatchMesh{};
    bdPatchMesh m{};
    m.kind = bkReadU32(record, kPatchRecordKind);
    m.flags = bkReadU32(record, kPatchRecordFlags);
    m.width = bkReadU32(record, kPatchRecordWidth);
    m.height = bkReadU32(record, kPatchRecordHeight);
    m.vertexFormat = bkReadU32(record, kPatchRecordFormat);
    m.clamp = bkReadU32(record, kPatchRecordClamp);
    m.stripCount = bkReadU32(record, kPatchRecordStripCount);
    m.degree = bkReadU32(record, kPatchRecordDegree);
    m.lastU = record[kPatchRecordLevels];
    m.lastV = record[kPatchRecordLevels + 1];
    m.sizedU = record[kPatchRecordLevels + 2];
    m.sizedV = record[kPatchRecordLevels + 3];
    m.textureHash = bkReadU32(record, kPatchRecordTexture);
    const uint32_t indices = bkReadU32(record, kPatchRecordIndices);
    const uint32_t controls = bkReadU32(record, kPatchRecordControls);
    if (indices != 0) {
        if (uint64_t(indices) + uint64_t(m.width) * m.height * kIndexBytes > size) {
            bkMessage("bdReadPatchMesh: the index array at %u passes the %u bytes of the model data\n", indices, size);
            return 0;
        }
        m.indices = base + indices;
    }
    const int stride = bdGetVertexFormatStride(int(m.vertexFormat));
    if (stride <= 0) {
        bkMessage("bdReadPatchMesh: no vertex kind %u\n", m.vertexFormat);
        return 0;
    }
    if (controls == 0 || controls >= size) {
        bkMessage("bdReadPatchMesh: the control vertices at %u are not in the %u bytes of the model data\n", controls,
                  size);
        return 0;
    }
    m.controls = base + controls;
    m.controlCount = (size - controls) / uint32_t(stride);
    *mesh = m;
    return 1;
}

void bdSetPatchTessellationLevels(int u, int v)
{
    g_levelU = u < 1 ? 1 : u > kPatchMaxLevel ? kPatchMaxLevel : u;
    g_levelV = v < 1 ? 1 : v > kPatchMaxLevel ? kPatchMaxLevel : v;
}

int bdGetPatchTessellationLevelU()
{
    return g_levelU;
}

int bdGetPatchTessellationLevelV()
{
    return g_levelV;
}

void bdPreparePatchMesh(bdPatchMesh* mesh)
{
    if (mesh == nullptr)
        return;
    FreeArrays(mesh);
    mesh->sizedU = uint8_t(g_levelU);
    mesh->sizedV = uint8_t(g_levelV);
    // Nothing is tessellated into the new arrays yet: the first draw must fill them.
    mesh->lastU = 0;
    mesh->lastV = 0;
    mesh->patchesAcross = mesh->patchesDown = 0;
    uint32_t across, down;
    if (!CountPatches(mesh, &across, &down))
        return;
    const uint64_t grid = (uint64_t(g_levelU) * across + 1) * (uint64_t(g_levelV) * down + 1);
    const uint64_t strips = uint64_t(across) * down * StripVertices(g_levelU, g_levelV);
    mesh->grid = AllocVertices(grid);
    mesh->strips = mesh->grid != nullptr ? AllocVertices(strips) : nullptr;
    if (mesh->grid == nullptr || mesh->strips == nullptr) {
        FreeArrays(mesh);
        return;
    }
    mesh->patchesAcross = across;
    mesh->patchesDown = down;
}

int bdTessellatePatchMesh(bdPatchMesh* mesh)
{
    if (mesh == nullptr || mesh->patchesAcross == 0 || mesh->grid == nullptr || mesh->strips == nullptr)
        return 0;
    if (mesh->sizedU != g_levelU || mesh->sizedV != g_levelV) {
        bkMessage("bdTessellatePatchMesh: the arrays were made for levels %d x %d, not %d x %d\n", mesh->sizedU,
                  mesh->sizedV, g_levelU, g_levelV);
        return 0;
    }
    mesh->lastU = uint8_t(g_levelU);
    mesh->lastV = uint8_t(g_levelV);
    mesh->stripCount = StripVertices(g_levelU, g_levelV);
    mesh->flags &= ~kPatchDirty;

    const GridPlace g{mesh->grid, uint32_t(g_levelU) * mesh->patchesAcross + 1, g_levelU, g_levelV};
    const bool single = mesh->patchesAcross == 1 && mesh->patchesDown == 1;
    const bool cubic = mesh->degree == uint32_t(kCubic);
    const Matrix44* basis = nullptr;
    bool bspline = false;
    if (mesh->kind == kPatchKindBezier) {
        basis = &kBezierBasis;
    } else if (cubic && mesh->clamp == kPatchClampAll && single) {
        // A clamped cubic with four control points a side is a Bezier patch.
        basis = &kBezierBasis;
    } else if (cubic && mesh->clamp == 0) {
        basis = &kUniformBSplineBasis;
        bspline = true;
    }
    if (basis != nullptr) {
        const Matrix44 left = Product(DifferenceMatrix(1.0f / float(g_levelV)), *basis);
        const Matrix44 right =
            Product(Transposed(*basis), Transposed(DifferenceMatrix(1.0f / float(g_levelU))));
        for (uint32_t pb = 0; pb < mesh->patchesDown; ++pb) {
            for (uint32_t pa = 0; pa < mesh->patchesAcross; ++pa) {
                const uint32_t c0 = bspline ? pa : kCubic * pa;
                const uint32_t r0 = bspline ? pb : kCubic * pb;
                DifferencePatch(*mesh, left, right, c0, r0, pa, pb, bspline, g);
                BuildStrip(*mesh, pa, pb, g);
            }
        }
    } else {
        for (uint32_t pb = 0; pb < mesh->patchesDown; ++pb) {
            for (uint32_t pa = 0; pa < mesh->patchesAcross; ++pa) {
                GeneralPatch(*mesh, pa, pb, g);
                BuildStrip(*mesh, pa, pb, g);
            }
        }
    }
    return 1;
}

int bdUpdatePatchMesh(bdPatchMesh* mesh)
{
    if (mesh == nullptr || mesh->patchesAcross == 0)
        return 0;
    // The arrays hold the levels they were made for: new levels need new arrays.
    if (mesh->sizedU != g_levelU || mesh->sizedV != g_levelV)
        bdPreparePatchMesh(mesh);
    if (mesh->patchesAcross == 0 || mesh->grid == nullptr || mesh->strips == nullptr)
        return 0;
    if ((mesh->flags & kPatchDirty) != 0 || mesh->lastU != g_levelU || mesh->lastV != g_levelV)
        return bdTessellatePatchMesh(mesh);
    return 1;
}

void bdDrawPatchMesh(bdPatchMesh* mesh)
{
    if (mesh == nullptr)
        return;
    bdSetTexture(0, mesh->texture);
    if (bdUpdatePatchMesh(mesh) == 0)
        return;
    const uint32_t patches = mesh->patchesAcross * mesh->patchesDown;
    for (uint32_t k = 0; k < patches; ++k)
        bdDrawPrimitive(kPrimitiveTriangleStrip, mesh->strips + size_t(k) * mesh->stripCount, int(mesh->stripCount),
                        kQuadVertexKind);
}

bdPatchMesh* bdFreePatchMesh(bdPatchMesh* mesh)
{
    if (mesh == nullptr)
        return nullptr;
    FreeArrays(mesh);
    mesh->patchesAcross = mesh->patchesDown = 0;
    if ((mesh->flags & kPatchOwnedStorage) != 0)
        return mesh;
    bkFree(mesh, 1);
    return nullptr;
}
