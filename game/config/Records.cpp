// Accessors of the settings records that do more than return a field.
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "game/config/ArrayExtensions.h"
#include "game/config/CarPreset.h"
#include "game/config/GameSettings.h"
#include "game/config/GraphicsSettings.h"
#include "game/config/ListPurge.h"
#include "game/config/MultiplayerSettings.h"
#include "game/config/RegimeSettings.h"
#include "game/config/SoundSettings.h"
#include "game/config/TrackPreset.h"

namespace GameBalance {

// Purges on each call and returns the stored list itself, not a copy, so a call that drops an
// entry invalidates iterators into the list taken earlier.
std::vector<Ref<TrackPreset>>& GameSettings::Tracks() { return PurgeList(m_Tracks); }

void GameSettings::AddAvailableTrack(TrackPreset* track) {
    m_Tracks.push_back(Ref<TrackPreset>(track));
    // Runs after the append, so the new entry is dropped as well when its Ref tests empty.
    PurgeList(m_Tracks);
}

std::vector<Ref<CarPreset>>& RegimeSettings::AvailableCars() { return PurgeList(m_AvailableCars); }

void RegimeSettings::AddAvailableCar(CarPreset* car) {
    m_AvailableCars.push_back(Ref<CarPreset>(car));
    PurgeList(m_AvailableCars);
}

int GraphicsSettings::TargetFPS() const {
    return Application::IsMobilePlatform() ? m_TargetFPSMobile : m_TargetFPSStandalone;
}

std::map<int, std::string>& SoundSettings::CollisionsSounds() {
    static std::map<int, std::string> map;
    return map;
}

// Clears the table and the flag together: with the flag left set, the next lookup would search an
// empty table and not rebuild it.
void SoundSettings::ResetCollisionsSounds() {
    CollisionsSounds().clear();
    s_Built = false;
}

std::string SoundSettings::GetAudioClipCollision(int layer) const {
    auto& map = CollisionsSounds();
    if (!s_Built) {
        // Set before the loop, so empty lists also count as built and are not walked again until a
        // reset.
        s_Built = true;
        // Bounded by both lists: a layer list shorter than the clip list leaves the extra
        // clips without a layer instead of reading past its end.
        for (size_t i = 0; i < m_AudioClips.size() && i < m_Layers.size(); ++i) {
            const int key = m_Layers[i];
            // The first clip of a layer wins: layers {8, 9, 8} with clips {a, b, c} give 8 -> a
            // and 9 -> b, and log layer 8 once.
            if (map.count(key)) {
                Log::Error("Doble layer: {0}", key);
                continue;
            }
            map[key] = m_AudioClips[i];
        }
    }
    // Uses find because operator[] would add an empty entry for an unknown layer.
    auto it = map.find(layer);
    return it == map.end() ? std::string() : it->second;
}

CarColorPreset CarPreset::GetRandomColor() const { return ArrayExtensions::RandomChoice(m_AvailibleColors); }

// Delegates, so that records made without a name get the disconnect messages too.
MultiplayerSettings::MultiplayerSettings() : MultiplayerSettings(std::string()) {}

MultiplayerSettings::MultiplayerSettings(std::string name) : DataAsset(std::move(name)) {
    DisconnectCauseStrings = {
        {"ServerTimeout", "Server timeout"},
        {"MaxCcuReached", "Max CCU has reached, try connecting later."},
        {"ClientTimeout", "Client timeout"},
    };
}

std::vector<Ref<TrackPreset>>& MultiplayerSettings::AvailableTracksForMultiplayer() {
    return PurgeList(m_AvailableTracksForMultiplayer);
}

std::vector<Ref<CarPreset>>& MultiplayerSettings::AvailableCarsForMultiplayer() {
    return PurgeList(m_AvailableCarsForMultiplayer);
}

}  // namespace GameBalance
