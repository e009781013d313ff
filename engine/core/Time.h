#pragma once
// Game time and real time. The world advances both once per frame (see docs/frame.md).
// Game time is scaled by the time scale and stops at scale 0; real time never stops.
// Headless runs feed the world a fixed real step (a virtual clock), so runs repeat to the bit.

class Time {
public:
    /// Seconds of game time covered by the current step: the frame's scaled delta in frame
    /// calls, the fixed step in fixed-step calls.
    static float DeltaTime();
    /// Real seconds of the current frame (capped at MaximumDeltaTime).
    static float UnscaledDeltaTime() { return s_UnscaledDelta; }
    static float FixedDeltaTime() { return s_FixedDelta; }
    static void SetFixedDeltaTime(float seconds) { s_FixedDelta = seconds; }
    /// Longest game-time step one frame may take; longer frames are cut to it.
    static float MaximumDeltaTime() { return s_MaxDelta; }
    static void SetMaximumDeltaTime(float seconds) { s_MaxDelta = seconds; }
    static float TimeScale() { return s_TimeScale; }
    static void SetTimeScale(float scale) { s_TimeScale = scale < 0.0f ? 0.0f : scale; }
    /// Game time since the world started (seconds); inside a fixed step, the time of that step.
    static double GameTime() { return s_InFixed ? s_FixedTime : s_GameTime; }
    static double FixedTime() { return s_FixedTime; }
    /// Real time since the world started (seconds).
    static double RealTime() { return s_RealTime; }
    static int FrameCount() { return s_FrameCount; }
    static long FixedStepCount() { return s_FixedSteps; }
    static bool InFixedStep() { return s_InFixed; }

    /// Back to the start state (world creation).
    static void Reset();

private:
    friend class World;
    static inline float s_Delta = 0.0f;
    static inline float s_UnscaledDelta = 0.0f;
    static inline float s_FixedDelta = 0.02f;
    static inline float s_MaxDelta = 1.0f / 3.0f;
    static inline float s_TimeScale = 1.0f;
    static inline double s_GameTime = 0.0;
    static inline double s_FixedTime = 0.0;
    static inline double s_RealTime = 0.0;
    static inline int s_FrameCount = 0;
    static inline long s_FixedSteps = 0;
    static inline bool s_InFixed = false;
};
