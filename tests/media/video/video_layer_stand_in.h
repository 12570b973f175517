#pragma once
// A stand-in for the video layer while the Bink player is tested alone: the few layer calls
// the player makes (open and close of an instance, the global video volume, the pending view
// effect), over a table of two Bink instances, and an update that a test installs as the
// display's video layer so that presents advance them.

#include "media/video/video_instance.h"

namespace video_test {

constexpr int kStandInSlots = 2;
bdVideoInstance* StandInSlot(int index);
// The display's video layer record for the stand-in (init, shutdown, update).
void InstallStandInLayer();
// Every slot free, the global volume 255, the view-effect calls counted from 0.
void ResetStandInLayer();
int StandInViewEffectClears();

} // namespace video_test
