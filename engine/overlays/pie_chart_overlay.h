#pragma once
// The pie chart overlay: a texture overlay drawn as a fan of up to four triangles from the
// centre of its rectangle over the angles between a start and an end angle (degrees, 0 at the
// top, clockwise), which its designer data gives every frame. The texture's centre lies at the
// pie's centre and the triangles' corners at half the rectangle's diagonal.

#include "engine/overlays/texture_overlay.h"

#include <cstdint>

class CQEntityClass;

namespace korvex::overlay {

// The most a pie draws: one triangle per quadrant.
constexpr int kPieChartMaxTriangles = 4;
constexpr uint32_t kPieChartVertexSpace = 16;

// The triangles a pie of the angles covers, in the overlay's local space: for each, the centre
// and the corners at `from` and `to` with their texture coordinates and the packed colour, at
// z 0. Returns the count of triangles written (0..4).
int BuildPieTriangles(float startAngle, float endAngle, float width, float height, float pivotX, float pivotY,
                      uint32_t colour, OverlayVertex* out);

class BehaviourPieChartOverlay : public BehaviourTextureOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourPieChartOverlay";
    static constexpr char kDataClassName[] = "PieChartOverlay";

    explicit BehaviourPieChartOverlay(CQWorldNode* node) : BehaviourTextureOverlay(node) {}

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // Into the current world's vertex array, when it has room and the designer data is a
    // PieChartOverlay; nothing otherwise.
    void Render2D() override;

    // The start and end angles of a PieChartOverlay record; false for any other record.
    static bool ReadAngles(CQEntityClass* data, float* start, float* end);
};

} // namespace korvex::overlay
