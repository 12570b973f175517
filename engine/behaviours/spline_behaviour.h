#pragma once
// The spline behaviour: gives its node a path of control points joined by straight or cubic
// segments, each with a roll angle, a speed and optional designer data. The path is held in
// the node's local frame and reported in world space through the node's matrix; followers,
// feature actions and cameras ask for the position, roll and direction at a parameter.

#include "engine/world/behaviour.h"
#include "maths/maths_types.h"

#include <cstdint>

constexpr uint8_t kBehaviourKindSpline = 39;

// How Evaluate reads its value.
constexpr int kSplineModeTime = 0;          // spline time, 0 to the total time
constexpr int kSplineModeSegmentMs = 1;     // milliseconds at one second per segment
constexpr int kSplineModeThousandths = 2;   // thousandths of the whole spline
// What happens beyond the ends.
constexpr int kSplineWrapPingPong = 0;
constexpr int kSplineWrapClamp = 1;
constexpr int kSplineWrapLoop = 2;

constexpr uint8_t kSplineSegmentLine = 0;   // any other type is a cubic curve

// The shared basis table: B_i(j / 200) for i = 0..3, j = 0..200.
constexpr int kSplineBasisSteps = 200;

struct SplinePoint {
    CQEntityClass* instance;  // one reference held, or null
    float x, y, z;
};

struct SplineSegment {
    uint8_t type;
    SplinePoint* start;
    SplinePoint* end;
    Vector3 first;   // line: start to end (not normalised); curve: the first inner control point
    Vector3 second;  // curve: the second inner control point
    float length;
    float roll;             // degrees
    float rollControls[4];  // degrees: at the start, two inner, at the end
    float speed;
    CQEntityClass* instance;  // one reference held, or null
    // length / speed, and the spline time at which the segment starts (the sum of the times
    // before it): evaluation finds the segment of a time by these.
    float time;
    float startTime;
};

class CQBehaviourSpline : public CQBehaviour {
public:
    static constexpr char kClassName[] = "CQBehaviourSpline";

    explicit CQBehaviourSpline(CQWorldNode* node);
    // Releases every point's and segment's instance.
    ~CQBehaviourSpline() override;

    static uint32_t GetTypeId();
    bool AllowsKindBehaviour() override { return false; }
    bool IsA(uint32_t typeId) const override;
    // Stated length, the points' and segments' entity-class references, the points, the
    // segments. Point indices outside the points stop the world (state 2) and leave the spline
    // empty, as does a load that stops while the references are read.
    void ReadData(CQMode_World* world) override;
    // Stage 0: references resolved, closed flag, per-sector callbacks for moving nodes, roll
    // smoothing.
    int Notify(CQMode_World* world, int stage) override;
    void CopyTo(CQBehaviour* target, CQSector* sector, CQWorldNode* node, const AllocParams* params) override;
    void ReadEntityData(const NodeCreationRecord*, int) override {}
    // The matrices follow the node's transform (identity without one).
    void OnTransformChanged() override;

    virtual void SmoothRoll();
    virtual void GetPointWorld(int32_t point, Vector3* out) const;
    virtual void GetSegmentStartWorld(int32_t segment, Vector3* out) const;
    virtual void GetSegmentEndWorld(int32_t segment, Vector3* out) const;
    virtual void GetSegmentEndsWorld(int32_t segment, Vector3 out[2]) const;
    // which 1: the first vector, otherwise the second control point; both carried as points.
    virtual void GetSegmentControlWorld(int32_t segment, int which, Vector3* out) const;
    virtual void GetSegmentControlsWorld(int32_t segment, Vector3 out[2]) const;

    // The position (world space unless local), the roll (radians), the fraction within the
    // segment and the direction (a short step along the path, not normalised) at the value;
    // the segment's index, or -1 without segments or for an unknown mode.
    int32_t Evaluate(Vector3* position, float* roll, float value, int mode, int wrap, int exact, float* fraction,
                     Vector3* direction, int forward, int local) const;
    // Searches the spline time whose position lies `distance` (straight line) from the
    // position at `start`, refining `iterations` times; writes the world-space results there
    // and returns the time reached.
    float EvaluateAtDistance(Vector3* position, float* roll, float distance, float start, int wrap, int exact,
                             int iterations, Vector3* direction, int forward) const;

    // The time a segment takes: its length over its speed.
    float SegmentTime(int32_t segment) const { return segments[segment].time; }

    bool closed = false;
    float statedLength = 0.0f;
    float totalTime = 0.0f;
    int32_t pointCount = 0;
    SplinePoint* points = nullptr;
    int32_t segmentCount = 0;
    SplineSegment* segments = nullptr;
    Matrix44 worldMatrix{};
    Matrix44 inverseWorldMatrix{};

private:
    void FreePath();
    // Node-local point and roll (degrees, when asked) of a segment at a fraction.
    void EvaluateSegment(const SplineSegment& segment, float t, int exact, Vector3* point, float* rollDegrees) const;
    // A spline time brought into range by the wrap; ping-pong says when it runs backwards.
    float WrapTime(float value, int wrap, bool* reversed) const;
    // The segment of an in-range spline time and the fraction within it.
    int32_t SegmentAtTime(float value, float* fraction) const;
    // The world-space position at a spline time: what the distance search refines.
    Vector3 PositionAtTime(float value, int wrap, int exact) const;
    Vector3 ToWorld(float x, float y, float z) const;
};

// The basis weight B_i at row j of the shared table (filled by the first spline made).
float SplineBasisWeight(int i, int row);

void RegisterSplineBehaviour();
