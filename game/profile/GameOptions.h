#pragma once
// The player's options, kept in the preferences store (keys in C.h), and the side effects a
// change must have: the engine's quality level, frame-rate target and shader detail limit, and
// the audio mixer state. Every read goes to the store.
#include "engine/core/Action.h"
#include "game/vehicle/ControlType.h"

class GameOptions {
public:
    /// Raised with the scheme on every write of CurrentControl, even an unchanged one.
    static inline Action<ControlType> OnControlChanged;
    /// Raised when the quality level changes.
    static inline Action<> OnQualityChanged;

    /// Seconds of the mixer transition on every state change.
    static constexpr float kMixerTransitionSeconds = 0.5f;

    static ControlType CurrentControl();
    static void SetCurrentControl(ControlType control);
    /// Index of the race camera preset.
    static int ActiveCameraIndex();
    static void SetActiveCameraIndex(int index);
    /// The stored quality level, or the engine's current one when none is stored.
    static int CurrentQuality();
    /// Sets the engine's level (stored and notified only when it differs), then, in every case,
    /// the frame-rate target (GraphicsSettings.TargetFPS) and the shader detail limit
    /// (level x 100 + 200). Levels outside the engine's list are clamped to it first.
    static void SetCurrentQuality(int level);
    static bool SoundIsMute();
    /// Stores the choice, then UpdateMixerState().
    static void SetSoundIsMute(bool mute);
    /// Computer cars in single-player races (default on).
    static bool EnableAI();
    static void SetEnableAI(bool enable);

    /// Mute snapshot when muted, else the pause snapshot while the time scale is about 0,
    /// else the standard snapshot; transition over 0.5 s. The pause menu calls it on pause and
    /// resume.
    static void UpdateMixerState();

    /// Once at game start, after the preferences store is open and the settings are loaded:
    /// UpdateMixerState(), then SetCurrentQuality(CurrentQuality()).
    static void ApplyAtStart();
};
