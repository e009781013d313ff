// Reference resolution once every file is read: names of tracks, regimes and cars to records,
// and the lists built from them.
#include "game/config/ContentLoaderInternal.h"

#include <algorithm>
#include <set>

#include "engine/core/Format.h"

namespace GameBalance::ContentLoading {

// ---- references ----------------------------------------------------------------------------

TrackPreset* Loader::FindTrack(const NamedRef& ref) {
    auto it = m_Tracks.find(ref.name);
    if (it != m_Tracks.end()) return it->second.track;
    if (!m_UnreadTracks.count(ref.name)) Fail(ref.file, ref.field, Format("no track '{0}' (tracks/{0}.json)", ref.name));
    return nullptr;
}

RegimeSettings* Loader::FindRegime(const NamedRef& ref) {
    auto it = m_Regimes.find(ref.name);
    if (it != m_Regimes.end()) return it->second.regime;
    if (!m_UnreadRegimes.count(ref.name)) Fail(ref.file, ref.field, Format("no regime '{0}' (regimes/{0}.json)", ref.name));
    return nullptr;
}

CarPreset* Loader::FindCar(const NamedRef& ref) {
    auto it = m_Cars.find(ref.name);
    if (it != m_Cars.end()) return it->second.car;
    if (!m_UnreadCars.count(ref.name)) Fail(ref.file, ref.field, Format("no car '{0}' (cars/{0}.json)", ref.name));
    return nullptr;
}

void Loader::Resolve() {
    // A track scene that is also a regime's scene (or the main menu) would be built as the one
    // and loaded as the other: the race never starts.
    for (auto& [name, r] : m_Regimes) {
        const std::string& scene = r.regime->RegimeSceneName();
        if (auto it = m_SceneOwners.find(scene); it != m_SceneOwners.end())
            Fail(it->second, "sceneName", Format("'{0}' is already the scene of regime {1}", scene, r.regime->SourceFile()));
    }
    if (m_Game)
        if (auto it = m_SceneOwners.find(m_Game->MainMenuSceneName()); it != m_SceneOwners.end())
            Fail(it->second, "sceneName", Format("'{0}' is the main menu's scene ({1})", it->first, m_GameFile));
    for (auto& [name, t] : m_Tracks) {
        if (!t.regime.name.empty()) t.track->m_RegimeSettings = FindRegime(t.regime);
        if (!t.unlockTrack.name.empty()) {
            TrackPreset* other = FindTrack(t.unlockTrack);
            if (other == t.track)
                Fail(t.unlockTrack.file, t.unlockTrack.field, "a track cannot be unlocked by completing itself");
            t.track->CompleteTrackForUnlock = other;
        }
    }
    // A track locked behind a chain that comes back to it can never be unlocked: completing
    // needs the track to be open first.
    for (auto& [name, t] : m_Tracks) {
        std::vector<std::string> chain{name};
        const TrackPreset* next = t.track->CompleteTrackForUnlock.Get();
        while (next && next->GetUnlockType() == LockedContent::UnlockType::UnlockByTrackComleted) {
            chain.push_back(next->Name());
            if (next == t.track) {
                std::string text;
                for (size_t i = 0; i < chain.size(); ++i) text += (i ? " -> " : "") + chain[i];
                Fail(t.unlockTrack.file, t.unlockTrack.field, "the unlock chain " + text + " never opens");
                break;
            }
            if (chain.size() > m_Tracks.size() + 1) break;  // a loop not through this track
            next = next->CompleteTrackForUnlock.Get();
        }
    }
    for (const std::string& name : m_CarOrder) {
        CarEntry& c = m_Cars[name];
        if (!c.unlockTrack.name.empty()) c.car->CompleteTrackForUnlock = FindTrack(c.unlockTrack);
    }

    // Regime car lists: the regime's own list, then the cars that name the regime.
    for (auto& [name, r] : m_Regimes)
        for (const NamedRef& ref : r.cars)
            if (CarPreset* car = FindCar(ref)) {
                auto& cars = r.regime->m_AvailableCars;
                if (std::find(cars.begin(), cars.end(), Ref<CarPreset>(car)) != cars.end())
                    Fail(ref.file, ref.field, Format("car '{0}' is listed twice", ref.name));
                else
                    cars.push_back(car);
            }
    for (const std::string& carName : m_CarOrder) {
        CarEntry& c = m_Cars[carName];
        for (size_t i = 0; i < c.regimes.size(); ++i) {
            NamedRef ref{c.car->SourceFile(), Format("regimes[{0}]", static_cast<int>(i)), c.regimes[i]};
            RegimeSettings* regime = FindRegime(ref);
            if (!regime) continue;
            auto& cars = regime->m_AvailableCars;
            if (std::find(cars.begin(), cars.end(), Ref<CarPreset>(c.car)) == cars.end()) cars.push_back(c.car);
        }
    }
    // (Checked once there are cars at all, so a content tree still being filled loads.)
    for (auto& [name, r] : m_Regimes)
        if (!m_Cars.empty() && r.regime->m_AvailableCars.empty())
            Fail(r.regime->SourceFile(), "availableCars", "no car is available in this regime");

    if (m_Game) {
        if (!m_DefaultRegime.name.empty()) m_Game->m_DefaultRegimeSettings = FindRegime(m_DefaultRegime);
        if (!m_RaceRegime.name.empty()) m_Game->m_RaceRegimeSettings = FindRegime(m_RaceRegime);
        if (!m_DriftRegime.name.empty())
            if (RegimeSettings* r = FindRegime(m_DriftRegime)) {
                auto* drift = dynamic_cast<DriftRegimeSettings*>(r);
                if (!drift)
                    Fail(m_DriftRegime.file, m_DriftRegime.field,
                         Format("regime '{0}' is not of type \"drift\"", m_DriftRegime.name));
                m_Game->m_DriftRegimeSettings = drift;
            }
        // Menu order: the listed tracks, then every other track by asset name.
        std::set<std::string> placed;
        for (const NamedRef& ref : m_TrackOrder) {
            TrackPreset* t = FindTrack(ref);
            if (!t) continue;
            if (!placed.insert(ref.name).second) {
                Fail(ref.file, ref.field, Format("track '{0}' is listed twice", ref.name));
                continue;
            }
            m_Game->m_Tracks.push_back(t);
        }
        for (auto& [name, t] : m_Tracks)
            if (!placed.count(name)) m_Game->m_Tracks.push_back(t.track);
    }

    if (m_Multiplayer) {
        // Online play offers shipped content only: every player has it.
        auto shipped = [&](const NamedRef& ref, bool extra) {
            if (extra) Fail(ref.file, ref.field, Format("'{0}' comes from a --content folder and cannot be offered online", ref.name));
            return !extra;
        };
        if (m_HasOnlineTracks) {
            for (const NamedRef& ref : m_OnlineTracks)
                if (TrackPreset* t = FindTrack(ref); t && shipped(ref, t->m_IsExtraContent))
                    m_Multiplayer->m_AvailableTracksForMultiplayer.push_back(t);
        } else if (m_Game) {
            for (auto& t : m_Game->m_Tracks)
                if (!t->m_IsExtraContent) m_Multiplayer->m_AvailableTracksForMultiplayer.push_back(t);
        }
        if (m_HasOnlineCars) {
            for (const NamedRef& ref : m_OnlineCars)
                if (CarPreset* c = FindCar(ref); c && shipped(ref, c->m_IsExtraContent))
                    m_Multiplayer->m_AvailableCarsForMultiplayer.push_back(c);
        } else {
            for (const std::string& name : m_CarOrder)
                if (!m_Cars[name].car->m_IsExtraContent)
                    m_Multiplayer->m_AvailableCarsForMultiplayer.push_back(m_Cars[name].car);
        }
    }
}

}  // namespace GameBalance::ContentLoading
