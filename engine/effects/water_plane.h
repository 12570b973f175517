#pragma once
// A sheet of water: a grid of points joined by springs to their eight neighbours. The points move
// in the horizontal plane under the springs; each point's height comes from how much its
// neighbourhood is squeezed or stretched, so the sheet ripples and settles. Its parameters are
// fixed; it reads no designer data of its own.

#include "engine/effects/effect_behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

struct WaterPoint {
    Vector3 position;
    Vector3 velocity;
    Vector3 force;
};

// The sheet's springs and sizes.
struct WaterGrid {
    int32_t GridWidth = 50;
    int32_t GridHeight = 50;
    float Spacing = 100.0f;
    float Stiffness = 0.02f;
    float HeightFactor = 0.5f;
    float Damping = 0.005f;
};

// Every point at rest, 5 units off its pinned place.
void WaterReset(const WaterGrid& grid, WaterPoint* points);
// One step: forces and heights, untangling, moving, pinning the edges.
void WaterStep(const WaterGrid& grid, WaterPoint* points);
// The shade of a point against its reference point: 128 when level, 0..255.
int WaterShade(float y, float referenceY);
// The two vertices of row r of strip c (positions, texture coordinates, shades): the column's
// reference points follow the up-left rule.
struct WaterStripVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(WaterStripVertex) == 36);
// Writes the 2 x GridHeight vertices of strip c.
void WaterWriteStrip(const WaterGrid& grid, const WaterPoint* points, int32_t c, WaterStripVertex* out);

class CQBehaviourWaterPlane : public CQBehaviourEffect {
public:
    static constexpr char kClassName[] = "CQBehaviourWaterPlane";

    explicit CQBehaviourWaterPlane(CQWorldNode* node);
    ~CQBehaviourWaterPlane() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    int Notify(CQMode_World* world, int stage) override;
    void Reset() override;
    void OnSectorUpdate() override;
    void DrawStage2(void* view) override;

    WaterGrid grid;
    WaterPoint* WaterPoints = nullptr;
};
