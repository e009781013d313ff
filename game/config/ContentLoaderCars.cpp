// Car and track records: cars/*.json and tracks/*.json of the shipped and the extra folders.
#include "game/config/ContentLoaderInternal.h"

#include "engine/core/Format.h"

namespace GameBalance::ContentLoading {

// ---- cars and tracks -----------------------------------------------------------------------

namespace {

// The position here is cast to LockedContent::UnlockType, so the order must match that enum. The
// spellings are the ones content files must use.
const char* const kUnlockTypes[] = {"Unlocked", "UnlockByMoney", "UnlockByTrackComleted"};

}  // namespace

// Reads the lock of a car or track. The track to complete is only noted by name in track, because
// its file may not have been read yet; Resolve turns the name into a record. Without an unlock
// object, both outputs stay as the caller set them.
void Loader::ReadUnlock(ContentReader& r, const json& obj, LockedContent& content, NamedRef& track) {
    const json* u = r.Object(obj, "", "unlock");
    if (!u) return;
    r.OnlyKeys(*u, "unlock", {"type", "price", "track"});
    std::string type = "Unlocked";
    r.String(*u, "unlock", "type", type, true);
    int index = -1;
    for (int i = 0; i < 3; ++i)
        if (type == kUnlockTypes[i]) index = i;
    // "UnlockByMoney" gives index 1; a type outside the table leaves -1, and the lock is not
    // changed.
    if (index < 0) {
        r.Fail("unlock.type", "must be \"Unlocked\", \"UnlockByMoney\" or \"UnlockByTrackComleted\"");
        return;
    }
    content.Unlock = static_cast<LockedContent::UnlockType>(index);
    // The last argument makes the price compulsory only for content bought with money.
    r.Int(*u, "unlock", "price", content.Price, 0, 1000000000, content.Unlock == LockedContent::UnlockType::UnlockByMoney);
    // File and field are kept with the name so that Resolve can report a bad reference against
    // this file. An empty name means there is nothing to look up.
    track = {r.File(), "unlock.track", ""};
    r.String(*u, "unlock", "track", track.name, content.Unlock == LockedContent::UnlockType::UnlockByTrackComleted,
             true);
}

// Reads one car file into a new record plus the names Resolve needs. An unreadable file, a bad
// name or a duplicate ends the read; other faults are noted and reading goes on, so they are
// reported together.
void Loader::ReadCar(const fs::path& file, bool extra) {
    ContentReader r(file.string(), m_Errors);
    json j;
    if (!r.ParseFile(j)) {
        m_UnreadCars.insert(file.stem().string());
        return;
    }
    const std::string name = file.stem().string();
    if (!CheckAssetName(r, name)) return;
    // Checked before Make, so a duplicate leaves no second record behind and the first definition
    // stays.
    if (auto it = m_Cars.find(name); it != m_Cars.end()) {
        r.Fail("file name", Format("car '{0}' is already defined by {1}", name, it->second.car->SourceFile()));
        return;
    }
    r.OnlyKeys(j, "", {"caption", "description", "unlock", "colours", "regimes", "car"});
    auto* car = Make<CarPreset>(name, file.string());
    car->m_IsExtraContent = extra;
    // A file buggy.json gives "Car/buggy" and "CarShowroom/buggy".
    car->m_CarPrefab = "Car/" + name;
    car->m_CarPrefabForSelectMenu = "CarShowroom/" + name;
    r.String(j, "", "caption", car->m_CarCaption, true, true);
    r.String(j, "", "description", car->m_Description);
    // The entry's pointer does not own the car; m_Records does.
    CarEntry entry{car, {}, {}};
    ReadUnlock(r, j, *car, entry.unlockTrack);
    if (const json* colours = r.Array(j, "", "colours", true)) {
        if (colours->empty()) r.Fail("colours", "needs at least one colour");
        for (size_t i = 0; i < colours->size(); ++i) {
            const std::string path = Format("colours[{0}]", static_cast<int>(i));
            const json& c = (*colours)[i];
            if (!c.is_object()) {
                r.Fail(path, "expected {\"color\": [r, g, b, a], \"smoothness\": s}");
                continue;
            }
            r.OnlyKeys(c, path, {"color", "smoothness"});
            CarColorPreset preset;
            auto it = c.find("color");
            if (it == c.end())
                r.Fail(path + ".color", "required field is missing");
            else if (r.ColorValue(*it, path + ".color", preset.m_Color)) {
                // The preset is added only when its colour could be read. A smoothness fault alone
                // does not drop it.
                r.Float(c, path, "smoothness", preset.m_Smoothness, 0.0f, 1.0f);
                car->m_AvailibleColors.push_back(preset);
            }
        }
    }
    r.StringList(j, "", "regimes", entry.regimes);
    if (const json* data = r.Object(j, "", "car", true)) {
        // The data is stored before the check runs, because the check receives the whole preset.
        car->m_TemplateData = *data;
        if (m_Checks.car) m_Checks.car(*car, m_Errors);
    }
    // m_Cars sorts by name, so the reading order is kept separately; Resolve uses it to fill the
    // regime and online car lists.
    m_CarOrder.push_back(name);
    m_Cars[name] = std::move(entry);
}

// Works like ReadCar, with a further check that no two tracks claim the same scene.
void Loader::ReadTrack(const fs::path& file, bool extra) {
    ContentReader r(file.string(), m_Errors);
    json j;
    if (!r.ParseFile(j)) {
        m_UnreadTracks.insert(file.stem().string());
        return;
    }
    const std::string name = file.stem().string();
    if (!CheckAssetName(r, name)) return;
    if (auto it = m_Tracks.find(name); it != m_Tracks.end()) {
        r.Fail("file name", Format("track '{0}' is already defined by {1}", name, it->second.track->SourceFile()));
        return;
    }
    r.OnlyKeys(j, "", {"trackName", "trackIcon", "sceneName", "laps", "ais", "regime", "moneyForFirstPlace",
                       "unlock", "layout"});
    auto* track = Make<TrackPreset>(name, file.string());
    track->m_IsExtraContent = extra;
    r.String(j, "", "trackName", track->m_TrackName, true, true);
    r.String(j, "", "trackIcon", track->m_TrackIcon);
    if (r.String(j, "", "sceneName", track->m_SceneName, true, true)) {
        // emplace keeps an existing owner, so for the second track with the same scene fresh is
        // false and it->second names the first file.
        auto [it, fresh] = m_SceneOwners.emplace(track->m_SceneName, file.string());
        if (!fresh) r.Fail("sceneName", Format("'{0}' is already the scene of {1}", track->m_SceneName, it->second));
    }
    r.Int(j, "", "laps", track->m_LapsCount, 1, 1000);
    r.Int(j, "", "ais", track->m_AIsCount, 0, 64);
    // File and field are set first; the regime name is read into the entry just below.
    TrackEntry entry{track, {r.File(), "regime", ""}, {}};
    r.String(j, "", "regime", entry.regime.name, true, true);
    r.Float(j, "", "moneyForFirstPlace", track->m_MoneyForFirstPlace, 0.0f, 1e9f);
    ReadUnlock(r, j, *track, entry.unlockTrack);
    if (const json* layout = r.Object(j, "", "layout", true)) {
        track->m_LayoutData = *layout;
        if (m_Checks.track) m_Checks.track(*track, m_Errors);
    }
    // Tracks need no reading-order list: Resolve puts the listed ones first and the others by
    // asset name.
    m_Tracks[name] = std::move(entry);
}

}  // namespace GameBalance::ContentLoading
