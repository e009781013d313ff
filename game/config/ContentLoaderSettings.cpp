// The settings records: Settings.json and the six topical records it names.
#include "game/config/ContentLoaderInternal.h"

#include <set>

#include "engine/core/Format.h"

namespace GameBalance::ContentLoading {

// ---- settings ------------------------------------------------------------------------------

void Loader::ReadSettings(const fs::path& root) {
    // The path in `r` prefixes each fault it reports, so faults in the links are listed against
    // Settings.json and faults inside a linked record against that record's own file.
    const fs::path file = root / "settings" / "Settings.json";
    ContentReader r(file.string(), m_Errors);
    json j;
    // Without a parsed document there are no links to follow, so none of the records is created
    // and the members set below keep what they held.
    if (!r.ParseFile(j)) return;
    r.OnlyKeys(j, "", {"gameSettings", "graphicsSettings", "layerSettings", "soundSettings", "resourcesSettings",
                       "multiplayerSettings"});
    // Made before the links are opened, because each block below stores its record in it.
    m_Settings = Make<Settings>("Settings", file.string());

    // Each link names a record file settings/<name>.json.
    auto open = [&](const char* key, json& out, std::string& name, std::string& path) -> std::unique_ptr<ContentReader> {
        // A missing, null, empty or non-text link is reported by String. The nullptr then skips
        // just that record, and the remaining links are still tried, so one run reports faults
        // from all of them.
        if (!r.String(j, "", key, name, true, true)) return nullptr;
        path = (root / "settings" / (name + ".json")).string();
        // The error_code overload keeps a file system error from being thrown. A failed query then
        // counts as "no such file", as does a directory of that name.
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            // Reported through `r` against the link's key, since the wrong name stands in
            // Settings.json. The name "Foo" gives the message "no record file settings/Foo.json".
            r.Fail(key, Format("no record file settings/{0}.json", name));
            return nullptr;
        }
        // Held by pointer because the reader must outlive this lambda: the caller goes on to read
        // the fields with it. It appends to the same m_Errors, so all faults end up in one list.
        auto sub = std::make_unique<ContentReader>(path, m_Errors);
        if (!sub->ParseFile(out)) return nullptr;
        return sub;
    };
    // Shared by the six blocks. ParseText resets `sub` before filling it, so no field of one
    // record leaks into the next, and `name` and `path` are used after `open` has succeeded.
    json sub;
    std::string name, path;
    if (auto rr = open("gameSettings", sub, name, path)) {
        m_Game = Make<GameSettings>(name, path);
        // Copied into a member because the next call of `open` overwrites `path`.
        m_GameFile = path;
        ReadGameSettings(*rr, sub, *m_Game);
        // Linked even if some fields were faulty: the field readers return nothing, and a bad
        // field keeps its default while its fault goes to m_Errors.
        m_Settings->m_GameSettings = m_Game;
    }
    if (auto rr = open("graphicsSettings", sub, name, path)) {
        auto* g = Make<GraphicsSettings>(name, path);
        ReadGraphics(*rr, sub, *g);
        m_Settings->m_GraphicsSettings = g;
    }
    if (auto rr = open("layerSettings", sub, name, path)) {
        auto* l = Make<LayerSettings>(name, path);
        ReadLayers(*rr, sub, *l);
        m_Settings->m_LayerSettings = l;
    }
    if (auto rr = open("soundSettings", sub, name, path)) {
        auto* s = Make<SoundSettings>(name, path);
        ReadSound(*rr, sub, *s);
        m_Settings->m_SoundSettings = s;
    }
    if (auto rr = open("resourcesSettings", sub, name, path)) {
        auto* s = Make<ResourcesSettings>(name, path);
        ReadResources(*rr, sub, *s);
        m_Settings->m_ResourcesSettings = s;
    }
    if (auto rr = open("multiplayerSettings", sub, name, path)) {
        // Also kept in a member, as the game record is, while the four records between them are
        // reachable here just through m_Settings.
        m_Multiplayer = Make<MultiplayerSettings>(name, path);
        m_MultiplayerFile = path;
        ReadMultiplayer(*rr, sub, *m_Multiplayer);
        m_Settings->m_MultiplayerSettings = m_Multiplayer;
    }
}

void Loader::ReadGameSettings(ContentReader& r, const json& j, GameSettings& g) {
    r.OnlyKeys(j, "", {"mainMenuSceneName", "defaultRegime", "raceRegime", "driftRegime", "tracks", "botNames"});
    // Optional, but if it is given it must not be empty.
    r.String(j, "", "mainMenuSceneName", g.m_MainMenuSceneName, false, true);
    // Reads the name of another record together with the file and key it came from, so a later
    // message can point at the source. Whether the name exists is not checked here.
    auto ref = [&](const char* key, NamedRef& out) {
        // Assigned before reading, so after a fault the name is empty and not left over from an
        // earlier load.
        out = {r.File(), key, ""};
        r.String(j, "", key, out.name, true, true);
    };
    ref("defaultRegime", m_DefaultRegime);
    ref("raceRegime", m_RaceRegime);
    ref("driftRegime", m_DriftRegime);
    std::vector<std::string> names;
    // StringList succeeds when all elements are good, so index i is also the position in the file:
    // the second name is recorded as "tracks[1]".
    if (r.StringList(j, "", "tracks", names))
        for (size_t i = 0; i < names.size(); ++i)
            m_TrackOrder.push_back({r.File(), Format("tracks[{0}]", static_cast<int>(i)), names[i]});
    // An empty list is a valid StringList result and has already replaced the default names, hence
    // the extra test. Leaving the key out keeps the defaults and is no fault.
    if (r.StringList(j, "", "botNames", g.m_BotNames) && g.m_BotNames.empty())
        r.Fail("botNames", "needs at least one name");
}

void Loader::ReadGraphics(ContentReader& r, const json& j, GraphicsSettings& g) {
    r.OnlyKeys(j, "", {"targetFPSStandalone", "targetFPSMobile", "trailOffsetY"});
    // The lower limit of 1 rejects 0 and negative rates. A rejected or absent value leaves the
    // record's default.
    r.Int(j, "", "targetFPSStandalone", g.m_TargetFPSStandalone, 1, 1000);
    r.Int(j, "", "targetFPSMobile", g.m_TargetFPSMobile, 1, 1000);
    r.Float(j, "", "trailOffsetY", g.m_TrailOffsetY, 0.0f, 1.0f);
}

void Loader::ReadLayers(ContentReader& r, const json& j, LayerSettings& l) {
    r.OnlyKeys(j, "", {"roadMask", "brakingGroundMask"});
    // Leaving the key out keeps the default mask, whereas an empty list is a value and sets the
    // mask to 0.
    r.LayerMask(j, "", "roadMask", l.m_RoadMask);
    r.LayerMask(j, "", "brakingGroundMask", l.m_BrakingGroundMask);
}

void Loader::ReadSound(ContentReader& r, const json& j, SoundSettings& s) {
    r.OnlyKeys(j, "", {"standartSnapshot", "pauseSnapshot", "muteSnapshot", "asphaltSlip", "groundSlip",
                       "collisionSoundMultiplier", "collisionSounds"});
    // These five names are optional and may be empty: "" is stored as given.
    r.String(j, "", "standartSnapshot", s.m_StandartSnapshot);
    r.String(j, "", "pauseSnapshot", s.m_PauseSnapshot);
    r.String(j, "", "muteSnapshot", s.m_MuteSnapshot);
    r.String(j, "", "asphaltSlip", s.m_AsphaltSlip);
    r.String(j, "", "groundSlip", s.m_GroundSlip);
    r.Float(j, "", "collisionSoundMultiplier", s.m_CollisionSoundMultiplier, 0.0f, 1e6f);
    if (const json* list = r.Array(j, "", "collisionSounds")) {
        // Pairs keep the layer and clip lists the same length. A repeated layer is allowed here;
        // the lookup reports it ("Doble layer") and keeps the first clip.
        for (size_t i = 0; i < list->size(); ++i) {
            const std::string path = Format("collisionSounds[{0}]", static_cast<int>(i));
            const json& e = (*list)[i];
            // A bad element is reported and skipped, so faults in later elements still come out in
            // the same run.
            if (!e.is_object()) {
                r.Fail(path, "expected {\"layer\": n, \"clip\": name}");
                continue;
            }
            r.OnlyKeys(e, path, {"layer", "clip"});
            Layer layer;
            std::string clip;
            // Both fields are read into named results before the test. Joining the calls with &&
            // would skip the clip, and its fault, whenever the layer is bad.
            const bool ok1 = r.Int(e, path, "layer", layer.value, 0, 31, true);
            const bool ok2 = r.String(e, path, "clip", clip, true, true);
            if (ok1 && ok2) {
                s.m_Layers.push_back(layer);
                s.m_AudioClips.push_back(clip);
            }
        }
    }
}

void Loader::ReadResources(ContentReader& r, const json& j, ResourcesSettings& s) {
    r.OnlyKeys(j, "", {"soundControllerInUI", "loadingScreenUI", "messageBox"});
    // As with the sound names, an absent key keeps the default and "" is accepted.
    r.String(j, "", "soundControllerInUI", s.m_SoundControllerInUI);
    r.String(j, "", "loadingScreenUI", s.m_LoadingScreenUI);
    r.String(j, "", "messageBox", s.m_MessageBox);
}

void Loader::ReadMultiplayer(ContentReader& r, const json& j, MultiplayerSettings& m) {
    r.OnlyKeys(j, "", {"servers", "pingUpdateSettings", "badPingSprite", "mediumPingSprite", "goodPingSprite",
                       "veryGoodPingSprite", "mediumPing", "goodPing", "veryGoodPing", "availableTracks",
                       "availableCars", "maxPlayersInRoom", "waitOtherPlayersTime", "secondsToEndGame",
                       "slowPosSyncLerp", "slowRotSyncLerp", "fastPosSyncLerp", "fastRotSyncLerp",
                       "distanceFastSync", "distanceTeleport", "showNickNameCode", "nickNameInWorld", "nickNameY",
                       "nickNameColors", "enableAiForDebug"});
    if (const json* list = r.Array(j, "", "servers")) {
        // Tokens seen so far in this list, for finding duplicates.
        std::set<std::string> tokens;
        for (size_t i = 0; i < list->size(); ++i) {
            const std::string path = Format("servers[{0}]", static_cast<int>(i));
            const json& e = (*list)[i];
            if (!e.is_object()) {
                r.Fail(path, "expected an object");
                continue;
            }
            r.OnlyKeys(e, path, {"caption", "token", "host", "port"});
            // A fresh record for each element, so an entry without a port gets the default and not
            // the previous server's port.
            ServerName s;
            r.String(e, path, "caption", s.m_ServerCaption, true, true);
            r.String(e, path, "token", s.m_ServerToken, true, true);
            r.String(e, path, "host", s.m_Host, true, true);
            r.Int(e, path, "port", s.m_Port, 1, 65535);
            // insert().second is false when the token is already in the set: "eu" at positions 0
            // and 2 gives a fault at servers[2].token. An empty token is left out because its own
            // fault was reported above.
            if (!s.m_ServerToken.empty() && !tokens.insert(s.m_ServerToken).second)
                r.Fail(path + ".token", Format("'{0}' is used by an earlier server", s.m_ServerToken));
            // Added even when a field was faulty, unlike the sound pairs above. The fault is
            // already in m_Errors.
            m.m_Servers.push_back(s);
        }
    }
    r.Float(j, "", "pingUpdateSettings", m.m_PingUpdateSettings, 0.01f, 3600.0f);
    r.String(j, "", "badPingSprite", m.m_BadPingSprite);
    r.String(j, "", "mediumPingSprite", m.m_MediumPingSprite);
    r.String(j, "", "goodPingSprite", m.m_GoodPingSprite);
    r.String(j, "", "veryGoodPingSprite", m.m_VeryGoodPingSprite);
    r.Int(j, "", "mediumPing", m.m_MediumPing, 0, 100000);
    r.Int(j, "", "goodPing", m.m_GoodPing, 0, 100000);
    r.Int(j, "", "veryGoodPing", m.m_VeryGoodPing, 0, 100000);
    // Checks the values now in the record, so defaults take part when a key is left out. 50, 100,
    // 200 passes and equal grades pass, but goodPing 250 with mediumPing 200 fails.
    if (!(m.m_VeryGoodPing <= m.m_GoodPing && m.m_GoodPing <= m.m_MediumPing))
        r.Fail("mediumPing", "the grades must rise: veryGoodPing <= goodPing <= mediumPing");
    // The result tells an absent list from an empty one: an absent or faulty list gives false,
    // while an empty list gives true and adds nothing.
    auto refs = [&](const char* key, std::vector<NamedRef>& out) {
        std::vector<std::string> names;
        if (!r.StringList(j, "", key, names)) return false;
        for (size_t i = 0; i < names.size(); ++i)
            out.push_back({r.File(), Format("{0}[{1}]", key, static_cast<int>(i)), names[i]});
        return true;
    };
    m_HasOnlineTracks = refs("availableTracks", m_OnlineTracks);
    m_HasOnlineCars = refs("availableCars", m_OnlineCars);
    // Int writes to an int but the field is a uint8_t, so the value goes through a local. The
    // limit of 255 makes the cast lossless: 300 is refused and does not wrap to 44.
    int maxPlayers = m.m_MaxPlayersInRoom;
    if (r.Int(j, "", "maxPlayersInRoom", maxPlayers, 2, 255)) m.m_MaxPlayersInRoom = static_cast<uint8_t>(maxPlayers);
    r.Float(j, "", "waitOtherPlayersTime", m.m_WaitOtherPlayersTime, 0.0f, 600.0f);
    r.Int(j, "", "secondsToEndGame", m.m_SecondsToEndGame, 0, 3600);
    // The four lerp factors are limited to 0..1, both ends included.
    r.Float(j, "", "slowPosSyncLerp", m.m_SlowPosSyncLerp, 0.0f, 1.0f);
    r.Float(j, "", "slowRotSyncLerp", m.m_SlowRotSyncLerp, 0.0f, 1.0f);
    r.Float(j, "", "fastPosSyncLerp", m.m_FastPosSyncLerp, 0.0f, 1.0f);
    r.Float(j, "", "fastRotSyncLerp", m.m_FastRotSyncLerp, 0.0f, 1.0f);
    r.Float(j, "", "distanceFastSync", m.m_DistanceFastSync, 0.0f, 1000.0f);
    r.Float(j, "", "distanceTeleport", m.m_DistanceTeleport, 0.0f, 1000.0f);
    r.String(j, "", "showNickNameCode", m.m_ShowNickNameCode, false, true);
    r.String(j, "", "nickNameInWorld", m.m_NickNameInWorld);
    r.Float(j, "", "nickNameY", m.m_NickNameY, -100.0f, 100.0f);
    if (const json* list = r.Array(j, "", "nickNameColors"))
        for (size_t i = 0; i < list->size(); ++i) {
            Color c;
            // A bad colour is reported with its position in the file and left out, so the colours
            // after it move down one place in the stored list.
            if (r.ColorValue((*list)[i], Format("nickNameColors[{0}]", static_cast<int>(i)), c))
                m.m_NickNameColors.push_back(c);
        }
    r.Bool(j, "", "enableAiForDebug", m.m_EnableAiForDebug);
}

}  // namespace GameBalance::ContentLoading
