#include "engine/effects/water_plane.h"

#include "display/resources/buffers.h"
#include "display/resources/texture.h"
#include "display/states/render_state_names.h"
#include "display/states/render_states.h"
#include "display/text/font.h"
#include "display/views/views.h"
#include "engine/world/node_data_pools.h"
#include "engine/world/world_mode.h"
#include "engine/world/world_node.h"
#include "maths/matrix.h"
#include "platform/kernel/base/name_hash.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The update and the drawing callbacks.
constexpr uint32_t kWaterCallbackRequests = 0x51;
constexpr int kStageCreate = 0;
constexpr float kRestOffset = 5.0f;
constexpr float kDiagonal = 1.4142135f;
constexpr float kHeightLimit = 128.0f;
constexpr float kTextureStep = 0.2f;
constexpr int kShadeLevel = 128;
constexpr int kShadeMax = 255;
constexpr int kFullAlpha = 127;
constexpr int32_t kBlendOpaque = 4;

// The eight neighbours: the four sides first, then the diagonals.
constexpr int kNeighbours[8][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};

WaterPoint& At(const WaterGrid& g, WaterPoint* points, int32_t c, int32_t r)
{
    return points[r * g.GridWidth + c];
}

} // namespace

void WaterReset(const WaterGrid& g, WaterPoint* points)
{
    for (int32_t r = 0; r < g.GridHeight; ++r) {
        for (int32_t c = 0; c < g.GridWidth; ++c) {
            WaterPoint& p = At(g, points, c, r);
            p.position = Vector3{g.Spacing * float(c) + kRestOffset, 0.0f, g.Spacing * float(r) + kRestOffset, 1.0f};
            p.velocity = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
            p.force = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
        }
    }
}

void WaterStep(const WaterGrid& g, WaterPoint* points)
{
    const float sideRest = g.Spacing;
    const float diagonalRest = g.Spacing * kDiagonal;
    for (int32_t c = 0; c < g.GridWidth; ++c) {
        for (int32_t r = 0; r < g.GridHeight; ++r) {
            WaterPoint& p = At(g, points, c, r);
            p.force = Vector3{0.0f, 0.0f, 0.0f, 1.0f};
            float y = 0.0f;
            for (int n = 0; n < 8; ++n) {
                const int32_t nc = c + kNeighbours[n][0];
                const int32_t nr = r + kNeighbours[n][1];
                if (nc < 0 || nr < 0 || nc >= g.GridWidth || nr >= g.GridHeight)
                    continue;
                const WaterPoint& q = At(g, points, nc, nr);
                const float rest = n < 4 ? sideRest : diagonalRest;
                const float dx = p.position.x - q.position.x;
                const float dz = p.position.z - q.position.z;
                const float e = rest - std::sqrt(dx * dx + dz * dz);
                y += e * g.HeightFactor;
                const float s = e < 0.0f ? -(e * e) : e * e;
                const float scale = g.Stiffness / (rest * rest) * s;
                p.force.x += dx * scale;
                p.force.z += dz * scale;
            }
            p.position.y = std::clamp(y, -kHeightLimit, kHeightLimit);
        }
    }
    // Points that crossed their neighbour are put back either side of their mean.
    for (int32_t c = 1; c <= g.GridWidth - 3; ++c) {
        for (int32_t r = 1; r <= g.GridHeight - 3; ++r) {
            WaterPoint& p = At(g, points, c, r);
            WaterPoint& right = At(g, points, c + 1, r);
            if (!(p.position.x < right.position.x)) {
                const float mean = (p.position.x + right.position.x) / 2.0f;
                right.position.x = mean + 1.0f;
                p.position.x = mean - 1.0f;
            }
            WaterPoint& below = At(g, points, c, r + 1);
            if (!(p.position.z < below.position.z)) {
                const float mean = (p.position.z + below.position.z) / 2.0f;
                below.position.z = mean + 1.0f;
                p.position.z = mean - 1.0f;
            }
        }
    }
    const float keep = 1.0f - g.Damping;
    const float lastRowZ = float(g.GridHeight - 1) * g.Spacing;
    for (int32_t r = 0; r < g.GridHeight; ++r) {
        for (int32_t c = 0; c < g.GridWidth; ++c) {
            WaterPoint& p = At(g, points, c, r);
            p.velocity.x += p.force.x;
            p.velocity.y += p.force.y;
            p.velocity.z += p.force.z;
            p.position.x += p.velocity.x;
            p.position.y += p.velocity.y;
            p.position.z += p.velocity.z;
            p.velocity.x *= keep;
            p.velocity.y *= keep;
            p.velocity.z *= keep;
            if (c == 0)
                p.position.x = 0.0f;
            if (r == 0)
                p.position.z = 0.0f;
            if (r == g.GridHeight - 1)
                p.position.z = lastRowZ;
        }
    }
}

int WaterShade(float y, float referenceY)
{
    const float shade = y - referenceY + float(kShadeLevel);
    // NaN heights shade as the level.
    if (!(shade == shade))
        return kShadeLevel;
    if (shade <= 0.0f)
        return 0;
    return shade >= float(kShadeMax) ? kShadeMax : int(shade);
}

void WaterWriteStrip(const WaterGrid& g, const WaterPoint* points, int32_t c, WaterStripVertex* out)
{
    auto* grid = const_cast<WaterPoint*>(points);
    for (int32_t r = 0; r < g.GridHeight; ++r) {
        int32_t rc = c;
        int32_t rr = r;
        if (c > 0 && r > 0) {
            rc = c - 1;
            rr = r - 1;
        } else if (c == 0 && r > 0) {
            rr = r - 1;
        } else if (c > 0) {
            rc = c - 1;
        }
        for (int k = 0; k < 2; ++k) {
            const WaterPoint& p = At(g, grid, c + k, r);
            const WaterPoint& ref = At(g, grid, std::min(rc + k, g.GridWidth - 1), rr);
            const int s = WaterShade(p.position.y, ref.position.y);
            WaterStripVertex& v = out[2 * r + k];
            v.x = p.position.x;
            v.y = p.position.y;
            v.z = p.position.z;
            v.colour = bdPackColour7(s / 2, s / 2, s, kFullAlpha);
            v.u = float(c + k) * kTextureStep;
            v.v = float(r) * kTextureStep;
        }
    }
}

CQBehaviourWaterPlane::CQBehaviourWaterPlane(CQWorldNode* node) : CQBehaviourEffect(node)
{
    SetCallbackFlags(kWaterCallbackRequests, kWaterCallbackRequests, 1, 0, 0);
}

CQBehaviourWaterPlane::~CQBehaviourWaterPlane()
{
    delete[] WaterPoints;
}

uint32_t CQBehaviourWaterPlane::GetTypeId()
{
    static const uint32_t id = HashName(kClassName);
    return id;
}

bool CQBehaviourWaterPlane::IsA(uint32_t typeId) const
{
    return typeId == GetTypeId() || CQBehaviourEffect::IsA(typeId);
}

int CQBehaviourWaterPlane::Notify(CQMode_World* world, int stage)
{
    const int result = CQBehaviourEffect::Notify(world, stage);
    if (stage == kStageCreate) {
        if (WaterPoints == nullptr)
            WaterPoints = new (std::nothrow) WaterPoint[size_t(grid.GridWidth) * size_t(grid.GridHeight)];
        Reset();
        if (node != nullptr && !(node->Flags() & kNodeFixedBounds)) {
            const float maxX = float(grid.GridWidth) * grid.Spacing;
            const float maxZ = float(grid.GridHeight) * grid.Spacing;
            NodeBounds& bounds = node->Bounds();
            const float low[4] = {0.0f, -grid.HeightFactor, 0.0f, 1.0f};
            const float high[4] = {maxX, grid.HeightFactor, maxZ, 1.0f};
            for (int i = 0; i < 4; ++i) {
                bounds.min[i] = low[i];
                bounds.max[i] = high[i];
            }
            node->Radius() = std::sqrt(maxX * maxX + maxZ * maxZ);
        }
    }
    return result;
}

void CQBehaviourWaterPlane::Reset()
{
    CQBehaviourEffect::Reset();
    if (WaterPoints != nullptr)
        WaterReset(grid, WaterPoints);
}

void CQBehaviourWaterPlane::OnSectorUpdate()
{
    if (WaterPoints != nullptr)
        WaterStep(grid, WaterPoints);
    CQBehaviourEffect::OnSectorUpdate();
}

void CQBehaviourWaterPlane::DrawStage2(void*)
{
    CQMode_World* world = GetCurrentWorld();
    if (WaterPoints == nullptr || world == nullptr)
        return;
    bdSetRenderMode(kRenderMode3D, 0);
    bdSetObjectMatrix(kMatrixIdentity);
    if (node == nullptr || node->ApplyRenderStateOverride() == 0) {
        bdSetRenderState(kRsLighting, 0, 0);
        bdSetRenderState(kRsDepthWrite, 1, 0);
        bdSetRenderState(kRsAlphaBlend, 0, 0);
        bdSetRenderState(kRsBlendMode, kBlendOpaque, 0);
    }
    const uint32_t perStrip = 2u * uint32_t(grid.GridHeight);
    for (int32_t c = 0; c + 1 < grid.GridWidth; ++c) {
        uint32_t room = 0;
        auto* vertices = static_cast<WaterStripVertex*>(world->GetVertexSpace(&room, perStrip));
        if (vertices == nullptr || room < perStrip)
            return;
        WaterWriteStrip(grid, WaterPoints, c, vertices);
        world->AppendVertices(perStrip, kPrimitiveTriangleStrip);
    }
}
