#pragma once
// The parts of an overlay behaviour that other subsystems read so far: its screen position,
// its size in pixels and its pivot as fractions of the size.

namespace korvex::overlay {

class BehaviourOverlay {
public:
    float positionX = 0;
    float positionY = 0;
    float width = 0;
    float height = 0;
    float pivotX = 0;
    float pivotY = 0;

    void GetScreenPosition(float out[2]) const
    {
        out[0] = positionX;
        out[1] = positionY;
    }
};

} // namespace korvex::overlay
