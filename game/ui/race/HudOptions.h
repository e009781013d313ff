#pragma once
// Options of the race interface beyond the game options, kept in the preferences store:
//
//   key                      type   default  meaning
//   "ShowGhost"              int    1        best-lap ghost car and its gap on the HUD
//   "ShowTrackMap"           int    1        track map on the HUD
//   "TouchAutoAccelerate"    int    0        touch schemes: full throttle unless braking
//   "TouchButtonScale"       float  1        touch button size, 0.6 .. 1.6 of the default
//   "TouchSteerSensitivity"  float  1        steering wheel and tilt gain, 0.5 .. 2
//   "TouchDeadZone"          float  5        tilt ignored around level, degrees 0 .. 20
//
// Every read goes to the store; values outside their range read as the nearest bound.
class HudOptions {
public:
    static constexpr float kMinButtonScale = 0.6f, kMaxButtonScale = 1.6f;
    static constexpr float kMinSensitivity = 0.5f, kMaxSensitivity = 2.0f;
    static constexpr float kMinDeadZone = 0.0f, kMaxDeadZone = 20.0f;

    static bool ShowGhost();
    static void SetShowGhost(bool show);
    static bool ShowTrackMap();
    static void SetShowTrackMap(bool show);
    static bool AutoAccelerate();
    static void SetAutoAccelerate(bool on);
    static float ButtonScale();
    static void SetButtonScale(float scale);
    static float SteerSensitivity();
    static void SetSteerSensitivity(float gain);
    static float DeadZone();
    static void SetDeadZone(float degrees);
    /// Every touch option back to its default.
    static void RestoreTouchDefaults();
};
