#pragma once
// One pass of the main loop: update, pace, present, and the next frame's time step.

#include <cstdint>

class CQAppGlobals;

// Engine-wide frame time values, written once per frame.
extern float timedelta;                      // the frame's time step in seconds
extern float g_measuredFrameTime;            // the real frame time in seconds
extern float g_frameStepSixtieths;           // timedelta x 60
extern float g_measuredFrameTimeSixtieths;   // measured frame time x 60
extern double g_elapsedTimeSixtieths;
extern double g_elapsedGameTime;
extern uint32_t g_frameCounter;

// Puts the frame time values back to their start values.
void ResetFrameTime();

// Tick helpers over the platform timer: the signed interval between two tick counts, the rate
// of an interval (0 for an empty or negative one) and an interval in milliseconds.
int64_t EngineTickDelta(uint64_t earlier, uint64_t later);
float EngineTicksToRate(int64_t ticks);
float EngineTicksToMs(int64_t ticks);

void EngineFrame(CQAppGlobals* globals);
// The present rectangle of the display context chosen for presenting: the context of the
// lowest mode that ran render callbacks in the normal callback mode, when it clears, else the
// global context; zeros without either.
void ChoosePresentRect(int32_t rect4[4]);
// Picks the target rate from the rate measured since the last present, then waits.
void EnginePaceFrame(uint64_t ticksBeforePacing);
// Waits until the target rate's frame time, less the last present's duration, has passed
// since the last present; returns at once for targets above 59.
void EngineWaitFrame(float measuredRate, float targetRate);
