/*
 * Works out the race settings from the chosen car and track, falling back to defaults when a
 * choice is absent. The getters look up the track, profile and settings afresh on each call, so a
 * changed choice shows at the next read.
 */
#include "game/race/WorldLoading.h"

#include "game/config/B.h"
#include "game/profile/GameOptions.h"
#include "game/profile/PlayerProfile.h"

std::string WorldLoading::PlayerName() { return PlayerProfile::NickName(); }

bool WorldLoading::HasLoadingParams() { return s_PlayerCar.IsAlive(); }

int WorldLoading::LapsCount() {
    // The track alone is not enough: without a live chosen car its lap count is ignored and 3 is
    // returned.
    GameBalance::TrackPreset* track = LoadingTrack();
    return HasLoadingParams() && track ? track->LapsCount() : 3;
}

int WorldLoading::AIsCount() {
    GameBalance::TrackPreset* track = LoadingTrack();
    return GameOptions::EnableAI() && track ? track->AIsCount() : 0;
}

GameBalance::RegimeSettings* WorldLoading::RegimeSettings() {
    if (GameBalance::TrackPreset* track = LoadingTrack()) return track->RegimeSettings();
    if (GameBalance::RegimeSettings* debug = RegimeForDebug()) return debug;
    GameBalance::GameSettings* game = B::GameSettings();
    return game ? game->DefaultRegimeSettings() : nullptr;
}

std::vector<Ref<GameBalance::CarPreset>>& WorldLoading::AvailableCars() {
    if (GameBalance::RegimeSettings* regime = RegimeSettings()) return regime->AvailableCars();
    static std::vector<Ref<GameBalance::CarPreset>> none;
    // The function returns a reference, so the empty list has to be static; clearing it drops
    // whatever an earlier caller may have put in.
    none.clear();
    return none;
}

GameBalance::CarColorPreset WorldLoading::SelectedColor() {
    GameBalance::CarPreset* car = PlayerCar();
    if (!car) return {};
    if (auto color = PlayerProfile::GetCarColor(car)) return *color;
    // The stored index no longer fits the authored list: paint the car in its first colour
    // rather than reading past the list.
    return car->AvailibleColors().empty() ? GameBalance::CarColorPreset{} : car->AvailibleColors().front();
}

void WorldLoading::Reset() {
    IsMultiplayer = false;
    s_PlayerCar.Reset();
    s_LoadingTrack.Reset();
    s_RegimeForDebug.Reset();
}
