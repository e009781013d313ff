/*
 * Reads and writes the options straight through PlayerPrefs with no cached copy, so the next
 * getter sees what a setter stored. Switches are kept as the integers 0 and 1, and the float
 * options are clamped both when written and when read.
 */
#include "game/ui/race/HudOptions.h"

#include <algorithm>
#include <cmath>

#include "engine/core/PlayerPrefs.h"

namespace {
float ReadClamped(const char* key, float fallback, float lo, float hi) {
    const float v = PlayerPrefs::GetFloat(key, fallback);
    // The finite test comes first because std::clamp would hand a NaN straight back. An infinity
    // also reads as the fallback, while a stored button scale of 3.0 reads as 1.6.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : fallback;
}
}  // namespace

bool HudOptions::ShowGhost() { return PlayerPrefs::GetInt("ShowGhost", 1) == 1; }
void HudOptions::SetShowGhost(bool show) { PlayerPrefs::SetInt("ShowGhost", show ? 1 : 0); }
bool HudOptions::ShowTrackMap() { return PlayerPrefs::GetInt("ShowTrackMap", 1) == 1; }
void HudOptions::SetShowTrackMap(bool show) { PlayerPrefs::SetInt("ShowTrackMap", show ? 1 : 0); }
bool HudOptions::AutoAccelerate() { return PlayerPrefs::GetInt("TouchAutoAccelerate", 0) == 1; }
void HudOptions::SetAutoAccelerate(bool on) { PlayerPrefs::SetInt("TouchAutoAccelerate", on ? 1 : 0); }

float HudOptions::ButtonScale() { return ReadClamped("TouchButtonScale", 1.0f, kMinButtonScale, kMaxButtonScale); }
void HudOptions::SetButtonScale(float scale) {
    PlayerPrefs::SetFloat("TouchButtonScale", std::clamp(scale, kMinButtonScale, kMaxButtonScale));
}
float HudOptions::SteerSensitivity() {
    return ReadClamped("TouchSteerSensitivity", 1.0f, kMinSensitivity, kMaxSensitivity);
}
void HudOptions::SetSteerSensitivity(float gain) {
    PlayerPrefs::SetFloat("TouchSteerSensitivity", std::clamp(gain, kMinSensitivity, kMaxSensitivity));
}
float HudOptions::DeadZone() { return ReadClamped("TouchDeadZone", 5.0f, kMinDeadZone, kMaxDeadZone); }
void HudOptions::SetDeadZone(float degrees) {
    PlayerPrefs::SetFloat("TouchDeadZone", std::clamp(degrees, kMinDeadZone, kMaxDeadZone));
}

void HudOptions::RestoreTouchDefaults() {
    // Deleting the keys lets each getter answer with its own fallback, so the defaults are not
    // written twice; the ghost and map switches stay as they are.
    for (const char* key : {"TouchAutoAccelerate", "TouchButtonScale", "TouchSteerSensitivity", "TouchDeadZone"})
        PlayerPrefs::DeleteKey(key);
}
