#pragma once
// Two string overlays that move their glyph quads after each build: the circular one bends its
// text round a circle centred on the pivot and turns it; the scrolling one runs its text through
// its rectangle across and/or up and fades or hides the glyphs at the edges. Their settings are
// read every frame from their designer data; time is the current world mode's running time.

#include "engine/overlays/string_overlay.h"

#include <cstdint>

class CQEntityClass;

namespace korvex::overlay {

// One quad's corners as a bend last saw them: their x (compared bit for bit) and the cosine and
// sine of their angles along the arc, before the turn.
struct BendCorners {
    float x[4];
    float cosine[4];
    float sine[4];
    uint32_t unbent;  // corners whose angle along the arc is not a number, bit per corner
};

// What a bent string keeps from frame to frame: its glyphs' angles along the arc change only
// when the text, its layout or the arc does, so a frame mostly only turns them, with one cosine
// and sine for the whole string.
struct BendMemo {
    BendCorners* corners = nullptr;
    int capacity = 0;
    int filled = 0;  // quads from the first whose corners are kept
    float perUnit = 0.0f;
    float turn = 0.0f;
    float turnCosine = 1.0f;
    float turnSine = 0.0f;
    bool turnKnown = false;
};

// Room for `count` quads' corners; false (the memo unchanged) when there is none.
bool ReserveBendMemo(BendMemo* memo, int count);
void FreeBendMemo(BendMemo* memo);

// Every corner (x, y) goes to (y cos(c + a x), y sin(c + a x)) with a = arc (degrees) over the
// text width and c the turn after `seconds` at `turnsPerMinute`, worked out as the angle a x
// turned by c. Text of width 0 (or of an angle that is not a number) is left straight. With a
// memo of room for `count` quads the angles along the arc are kept and reused; the result is
// the same bit for bit.
void BendGlyphQuads(StringGlyphQuad* quads, int count, float arcDegrees, float textWidth, float turnsPerMinute,
                    float seconds, BendMemo* memo = nullptr);

// The rectangle and text a scroll moves through.
struct ScrollFrame {
    float width = 0.0f;
    float height = 0.0f;
    float pivotX = 0.0f;
    float pivotY = 0.0f;
    float textWidth = 0.0f;
    float textHeight = 0.0f;
    int32_t horizontalAlignment = 0;
};

// Speeds in units a minute (0: no scrolling on that axis); a fade width of 0 hides the glyphs
// wholly outside, a wider one fades a band inside each edge (at most half the size) and hides
// what crosses the edge.
void ScrollGlyphQuads(StringGlyphQuad* quads, int count, const ScrollFrame& frame, float xSpeed, float ySpeed,
                      float fadeWidth, float seconds);

// The running time that moves both: the current world mode's, 0 without one.
float MovingTextSeconds();

class BehaviourCircularStringOverlay : public BehaviourStringOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourCircularStringOverlay";
    static constexpr char kDataClassName[] = "CircularStringOverlay";

    explicit BehaviourCircularStringOverlay(CQWorldNode* node);
    ~BehaviourCircularStringOverlay() override;

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The designer data when it is a CircularStringOverlay (derived classes too), else null.
    CQEntityClass* DesignerData() const;
    // Bends and turns; without designer data the quads stay as built.
    virtual int TransformGlyphs(StringGlyphQuad* quads, int count);

private:
    BendMemo bend_;
};

class BehaviourScrollingStringOverlay : public BehaviourStringOverlay {
public:
    static constexpr char kClassName[] = "korvex::overlay::BehaviourScrollingStringOverlay";
    static constexpr char kDataClassName[] = "ScrollingStringOverlay";

    explicit BehaviourScrollingStringOverlay(CQWorldNode* node);

    static uint32_t GetTypeId();
    bool IsA(uint32_t typeId) const override;
    // The designer data when the node's is a ScrollingStringOverlay (derived classes too), else null.
    CQEntityClass* DesignerData() const;
    // Scrolls and fades; without designer data the quads stay as built.
    virtual int TransformGlyphs(StringGlyphQuad* quads, int count);
};

} // namespace korvex::overlay
