#pragma once
// Where a framework cursor points for the items that take pointer presses on parts of their
// own (the slider bar's knob, arrows and track, the single-display slider's sides): the
// cursor's point in the screen units of an overlay's display context, and whether it lies on
// an overlay's rectangle, in the 3-D scene by the cursor's pick ray.

class CQBehaviour;

namespace korvex::framework::cursor {
class CCursor;
}
namespace korvex::overlay {
class BehaviourOverlay;
}

namespace korvex::framework::menu {

// The cursor's point in the screen units of the overlay's display context; (0, 0) without a
// cursor.
void MenuPointerScreenPoint(CQBehaviour* overlay, const korvex::framework::cursor::CCursor* cursor, float out[2]);
// Whether the screen point (of MenuPointerScreenPoint) lies on the overlay's rectangle about its
// pivot, edges counting; an overlay in the 3-D scene tests the cursor's pick ray against its
// rectangle about its origin instead. False without an overlay.
bool IsMenuPointerOver(const korvex::overlay::BehaviourOverlay* overlay,
                       const korvex::framework::cursor::CCursor* cursor, const float screen[2]);

} // namespace korvex::framework::menu
