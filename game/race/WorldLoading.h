#pragma once
// What the menus chose, carried into the race scenes: the player's car, the track, online or
// not. Static state for the whole process; a scene change never resets it, and nothing clears
// the car or the track (the next launch starts from the last choice). The derived values
// supply fallbacks so that a race scene opened directly still runs.
#include <optional>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "game/config/CarPreset.h"
#include "game/config/RegimeSettings.h"
#include "game/config/TrackPreset.h"

class WorldLoading {
public:
    /// The race is an online race.
    static inline bool IsMultiplayer = false;

    /// The car the player chose, or nullptr (never chosen, or its record destroyed).
    static GameBalance::CarPreset* PlayerCar() { return s_PlayerCar.Get(); }
    static void SetPlayerCar(GameBalance::CarPreset* car) { s_PlayerCar = car; }
    /// The track of the next or current race, or nullptr.
    static GameBalance::TrackPreset* LoadingTrack() { return s_LoadingTrack.Get(); }
    static void SetLoadingTrack(GameBalance::TrackPreset* track) { s_LoadingTrack = track; }
    /// The regime a race controller of a directly opened scene gave, or nullptr.
    static GameBalance::RegimeSettings* RegimeForDebug() { return s_RegimeForDebug.Get(); }
    static void SetRegimeForDebug(GameBalance::RegimeSettings* regime) { s_RegimeForDebug = regime; }

    /// The player's nickname from the profile.
    static std::string PlayerName();
    /// A live car was chosen: the race was launched from the menus.
    static bool HasLoadingParams();
    /// The track's laps when launched from the menus, otherwise 3. A launch without a track
    /// also gives 3.
    static int LapsCount();
    /// The track's computer cars when the computer cars option is on, otherwise 0 (also 0
    /// without a track).
    static int AIsCount();
    /// The track's regime when a live track is set; else RegimeForDebug; else the default
    /// regime of the game settings; nullptr when none of them exists.
    static GameBalance::RegimeSettings* RegimeSettings();
    /// The stored car list of RegimeSettings() itself, purged of missing entries (the purge
    /// changes it for every later reader). An empty list when there is no regime.
    static std::vector<Ref<GameBalance::CarPreset>>& AvailableCars();
    /// The colour the profile stores for PlayerCar. When the stored index is outside the car's
    /// colour list: its first colour; with no list or no car, the plain preset (black, matt).
    static GameBalance::CarColorPreset SelectedColor();

    /// Back to the start state (tests).
    static void Reset();

private:
    static inline Ref<GameBalance::CarPreset> s_PlayerCar;
    static inline Ref<GameBalance::TrackPreset> s_LoadingTrack;
    static inline Ref<GameBalance::RegimeSettings> s_RegimeForDebug;
};
