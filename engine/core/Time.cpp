/*
 * Picks the delta for the running phase and puts clocks, step sizes and counters back to their
 * start values.
 */
#include "engine/core/Time.h"

float Time::DeltaTime() { return s_InFixed ? s_FixedDelta : s_Delta; }

void Time::Reset() {
    s_Delta = 0.0f;
    s_UnscaledDelta = 0.0f;
    s_FixedDelta = 0.02f;
    s_MaxDelta = 1.0f / 3.0f;
    s_TimeScale = 1.0f;
    s_GameTime = 0.0;
    s_FixedTime = 0.0;
    s_RealTime = 0.0;
    s_FrameCount = 0;
    s_FixedSteps = 0;
    s_InFixed = false;
}
