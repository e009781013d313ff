/*
 * Turns stored integers into live settings and pushes changes out to the engine, to subscribers
 * and to the mixer. Getters supply a default when a key is absent, so a first run needs no set-up
 * writes. The camera index and the computer-car switch are only stored and count when next read.
 * The mixer state is derived from the mute flag and the time scale, so it has to be recomputed
 * after either changes.
 */
#include "game/profile/GameOptions.h"

#include <algorithm>

#include "engine/core/Application.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Time.h"
#include "engine/math/Mathf.h"
#include "game/config/ActionExtentions.h"
#include "game/config/B.h"
#include "game/profile/C.h"
#include "game/profile/IMixerControl.h"
#include "game/profile/PlayerOptions.h"

ControlType GameOptions::CurrentControl() {
    return static_cast<ControlType>(PlayerPrefs::GetInt(C::ControlPrefName, static_cast<int>(ControlType::Arrows)));
}

void GameOptions::SetCurrentControl(ControlType control) {
    // Stored before the event is raised, so a handler that calls CurrentControl() already gets the
    // new scheme.
    PlayerPrefs::SetInt(C::ControlPrefName, static_cast<int>(control));
    ActionExtentions::SafeInvoke(OnControlChanged, control);
}

int GameOptions::ActiveCameraIndex() { return PlayerPrefs::GetInt(C::CameraIndexPrefName, 0); }
void GameOptions::SetActiveCameraIndex(int index) { PlayerPrefs::SetInt(C::CameraIndexPrefName, index); }

int GameOptions::CurrentQuality() {
    return PlayerPrefs::GetInt(C::QualityPrefName, QualitySettings::GetQualityLevel());
}

void GameOptions::SetCurrentQuality(int level) {
    // A level the engine does not have would be stored but never reached, so the stored and
    // the engine's level would differ on every later call; keep them in the engine's range.
    int levels = static_cast<int>(QualitySettings::Names().size());
    // The inner max keeps the upper bound at 0 when the engine lists no levels, since clamp needs
    // low <= high. With 6 levels, a request for 9 becomes 5.
    level = std::clamp(level, 0, std::max(levels - 1, 0));
    if (level != QualitySettings::GetQualityLevel()) {
        QualitySettings::SetQualityLevel(level);
        PlayerPrefs::SetInt(C::QualityPrefName, level);
        ActionExtentions::SafeInvoke(OnQualityChanged);
    }
    // From here on the code runs even for an unchanged level; ApplyAtStart passes the current
    // level and relies on this to set the frame rate.
    const GameBalance::GraphicsSettings* graphics = B::GraphicsSettings();
    int fps = graphics ? graphics->TargetFPS() : (Application::IsMobilePlatform() ? 30 : 60);
    if (PlayerOptions::HasFrameCap()) fps = PlayerOptions::FrameCap();  // the player's own choice wins
    Application::SetTargetFrameRate(fps);
    Application::SetShaderDetailLimit(level * 100 + 200);
}

bool GameOptions::SoundIsMute() { return PlayerPrefs::GetInt(C::MutePrefName, 0) == 1; }

void GameOptions::SetSoundIsMute(bool mute) {
    PlayerPrefs::SetInt(C::MutePrefName, mute ? 1 : 0);
    UpdateMixerState();
}

bool GameOptions::EnableAI() { return PlayerPrefs::GetInt(C::EnableAIName, 1) == 1; }
void GameOptions::SetEnableAI(bool enable) { PlayerPrefs::SetInt(C::EnableAIName, enable ? 1 : 0); }

void GameOptions::UpdateMixerState() {
    const GameBalance::SoundSettings* sound = B::SoundSettings();
    if (!sound) return;
    // Mute is tested first, so a muted game stays on the mute snapshot through pause and resume.
    const std::string& target = SoundIsMute()                                    ? sound->MuteSnapshot()
                                : Mathf::Approximately(Time::TimeScale(), 0.0f) ? sound->PauseSnapshot()
                                                                                 : sound->StandartSnapshot();
    IMixerControl::RequestSnapshot(target, kMixerTransitionSeconds);
}

void GameOptions::ApplyAtStart() {
    UpdateMixerState();
    SetCurrentQuality(CurrentQuality());
}
