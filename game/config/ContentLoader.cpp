// The content loader: JSON files to settings records (format in docs/content.md).
#include "game/config/ContentLoader.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "engine/core/Format.h"
#include "game/config/B.h"
#include "game/config/ContentReader.h"
#include "game/config/Resources.h"

namespace GameBalance {

namespace fs = std::filesystem;
using nlohmann::json;

std::string ContentDirectory() {
    if (const char* env = std::getenv("RACER_CONTENT_DIR"); env && *env) return env;
#ifdef RACER_CONTENT_SOURCE_DIR
    std::error_code ec;
    if (fs::is_directory(RACER_CONTENT_SOURCE_DIR, ec)) return RACER_CONTENT_SOURCE_DIR;
#endif
    return "content";
}

namespace {

const char* const kUnlockTypes[] = {"Unlocked", "UnlockByMoney", "UnlockByTrackComleted"};

struct NamedRef {
    std::string file;
    std::string field;
    std::string name;
};

struct CarEntry {
    CarPreset* car;
    std::vector<std::string> regimes;  // regimes the car joins by its own file
    NamedRef unlockTrack;
};

struct TrackEntry {
    TrackPreset* track;
    NamedRef regime;
    NamedRef unlockTrack;
};

struct RegimeEntry {
    RegimeSettings* regime;
    std::vector<NamedRef> cars;
};

class Loader {
public:
    explicit Loader(std::vector<std::string>& errors) : m_Errors(errors) {}

    bool Run(const fs::path& root, const std::vector<std::string>& extraDirs);
    std::vector<std::unique_ptr<DataAsset>> TakeRecords() { return std::move(m_Records); }

private:
    template <class T>
    T* Make(const std::string& name, const std::string& file) {
        auto record = std::make_unique<T>(name);
        record->SetSourceFile(file);
        T* raw = record.get();
        m_Records.push_back(std::move(record));
        return raw;
    }

    static std::vector<fs::path> JsonFiles(const fs::path& dir);
    bool CheckAssetName(ContentReader& r, const std::string& name);

    void ReadSettings(const fs::path& root);
    void ReadGameSettings(ContentReader& r, const json& j, GameSettings& g);
    void ReadGraphics(ContentReader& r, const json& j, GraphicsSettings& g);
    void ReadLayers(ContentReader& r, const json& j, LayerSettings& l);
    void ReadSound(ContentReader& r, const json& j, SoundSettings& s);
    void ReadResources(ContentReader& r, const json& j, ResourcesSettings& s);
    void ReadMultiplayer(ContentReader& r, const json& j, MultiplayerSettings& m);

    void ReadRegime(const fs::path& file);
    void ReadAi(ContentReader& r, const json& obj, const std::string& path, RegimeSettings::AiConfig& ai);
    void ReadWheel(ContentReader& r, const json& obj, const std::string& path, ZR_Physics::ZR_WheelColliderConfig& w);
    void ReadUnlock(ContentReader& r, const json& obj, LockedContent& content, NamedRef& track);
    void ReadCar(const fs::path& file, bool extra);
    void ReadTrack(const fs::path& file, bool extra);

    void Resolve();
    TrackPreset* FindTrack(const NamedRef& ref);
    RegimeSettings* FindRegime(const NamedRef& ref);
    CarPreset* FindCar(const NamedRef& ref);
    void Fail(const std::string& file, const std::string& field, const std::string& reason) {
        m_Errors.push_back(file + ": " + field + ": " + reason);
    }

    std::vector<std::string>& m_Errors;
    std::vector<std::unique_ptr<DataAsset>> m_Records;

    Settings* m_Settings = nullptr;
    GameSettings* m_Game = nullptr;
    MultiplayerSettings* m_Multiplayer = nullptr;
    std::string m_GameFile, m_MultiplayerFile;
    NamedRef m_DefaultRegime, m_RaceRegime, m_DriftRegime;
    std::vector<NamedRef> m_TrackOrder;
    bool m_HasOnlineTracks = false, m_HasOnlineCars = false;
    std::vector<NamedRef> m_OnlineTracks, m_OnlineCars;

    std::map<std::string, RegimeEntry> m_Regimes;
    std::map<std::string, CarEntry> m_Cars;
    std::vector<std::string> m_CarOrder;  // shipped by name, then each extra folder by name
    std::map<std::string, TrackEntry> m_Tracks;
    std::map<std::string, std::string> m_SceneOwners;  // track scene name -> file
};

std::vector<fs::path> Loader::JsonFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return files;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.is_regular_file(ec) && e.path().extension() == ".json") files.push_back(e.path());
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

bool Loader::CheckAssetName(ContentReader& r, const std::string& name) {
    // Asset names become preference keys and template names ("Car/<name>").
    bool ok = !name.empty();
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) ok = false;
    if (!ok) r.Fail("file name", "asset names use only letters, digits, '_' and '-'");
    return ok;
}

bool Loader::Run(const fs::path& root, const std::vector<std::string>& extraDirs) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        Fail(root.string(), "content folder", "not found");
        return false;
    }
    ReadSettings(root);
    for (const fs::path& f : JsonFiles(root / "regimes")) ReadRegime(f);
    for (const fs::path& f : JsonFiles(root / "cars")) ReadCar(f, false);
    for (const fs::path& f : JsonFiles(root / "tracks")) ReadTrack(f, false);
    for (const std::string& extra : extraDirs) {
        const fs::path dir(extra);
        if (!fs::is_directory(dir, ec)) {
            Fail(extra, "content folder", "not found");
            continue;
        }
        if (!fs::is_directory(dir / "cars", ec) && !fs::is_directory(dir / "tracks", ec)) {
            Fail(extra, "content folder", "holds neither a cars/ nor a tracks/ folder");
            continue;
        }
        for (const fs::path& f : JsonFiles(dir / "cars")) ReadCar(f, true);
        for (const fs::path& f : JsonFiles(dir / "tracks")) ReadTrack(f, true);
    }
    Resolve();
    return m_Errors.empty();
}

// ---- settings ------------------------------------------------------------------------------

void Loader::ReadSettings(const fs::path& root) {
    const fs::path file = root / "settings" / "Settings.json";
    ContentReader r(file.string(), m_Errors);
    json j;
    if (!r.ParseFile(j)) return;
    r.OnlyKeys(j, "", {"gameSettings", "graphicsSettings", "layerSettings", "soundSettings", "resourcesSettings",
                       "multiplayerSettings"});
    m_Settings = Make<Settings>("Settings", file.string());

    // Each link names a record file settings/<name>.json.
    auto open = [&](const char* key, json& out, std::string& name, std::string& path) -> std::unique_ptr<ContentReader> {
        if (!r.String(j, "", key, name, true, true)) return nullptr;
        path = (root / "settings" / (name + ".json")).string();
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            r.Fail(key, Format("no record file settings/{0}.json", name));
            return nullptr;
        }
        auto sub = std::make_unique<ContentReader>(path, m_Errors);
        if (!sub->ParseFile(out)) return nullptr;
        return sub;
    };
    json sub;
    std::string name, path;
    if (auto rr = open("gameSettings", sub, name, path)) {
        m_Game = Make<GameSettings>(name, path);
        m_GameFile = path;
        ReadGameSettings(*rr, sub, *m_Game);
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
        m_Multiplayer = Make<MultiplayerSettings>(name, path);
        m_MultiplayerFile = path;
        ReadMultiplayer(*rr, sub, *m_Multiplayer);
        m_Settings->m_MultiplayerSettings = m_Multiplayer;
    }
}

void Loader::ReadGameSettings(ContentReader& r, const json& j, GameSettings& g) {
    r.OnlyKeys(j, "", {"mainMenuSceneName", "defaultRegime", "raceRegime", "driftRegime", "tracks", "botNames"});
    r.String(j, "", "mainMenuSceneName", g.m_MainMenuSceneName, false, true);
    auto ref = [&](const char* key, NamedRef& out) {
        out = {r.File(), key, ""};
        r.String(j, "", key, out.name, true, true);
    };
    ref("defaultRegime", m_DefaultRegime);
    ref("raceRegime", m_RaceRegime);
    ref("driftRegime", m_DriftRegime);
    std::vector<std::string> names;
    if (r.StringList(j, "", "tracks", names))
        for (size_t i = 0; i < names.size(); ++i)
            m_TrackOrder.push_back({r.File(), Format("tracks[{0}]", static_cast<int>(i)), names[i]});
    if (r.StringList(j, "", "botNames", g.m_BotNames) && g.m_BotNames.empty())
        r.Fail("botNames", "needs at least one name");
}

void Loader::ReadGraphics(ContentReader& r, const json& j, GraphicsSettings& g) {
    r.OnlyKeys(j, "", {"targetFPSStandalone", "targetFPSMobile", "trailOffsetY"});
    r.Int(j, "", "targetFPSStandalone", g.m_TargetFPSStandalone, 1, 1000);
    r.Int(j, "", "targetFPSMobile", g.m_TargetFPSMobile, 1, 1000);
    r.Float(j, "", "trailOffsetY", g.m_TrailOffsetY, 0.0f, 1.0f);
}

void Loader::ReadLayers(ContentReader& r, const json& j, LayerSettings& l) {
    r.OnlyKeys(j, "", {"roadMask", "brakingGroundMask"});
    r.LayerMask(j, "", "roadMask", l.m_RoadMask);
    r.LayerMask(j, "", "brakingGroundMask", l.m_BrakingGroundMask);
}

void Loader::ReadSound(ContentReader& r, const json& j, SoundSettings& s) {
    r.OnlyKeys(j, "", {"standartSnapshot", "pauseSnapshot", "muteSnapshot", "asphaltSlip", "groundSlip",
                       "collisionSoundMultiplier", "collisionSounds"});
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
            if (!e.is_object()) {
                r.Fail(path, "expected {\"layer\": n, \"clip\": name}");
                continue;
            }
            r.OnlyKeys(e, path, {"layer", "clip"});
            Layer layer;
            std::string clip;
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
        std::set<std::string> tokens;
        for (size_t i = 0; i < list->size(); ++i) {
            const std::string path = Format("servers[{0}]", static_cast<int>(i));
            const json& e = (*list)[i];
            if (!e.is_object()) {
                r.Fail(path, "expected an object");
                continue;
            }
            r.OnlyKeys(e, path, {"caption", "token", "host", "port"});
            ServerName s;
            r.String(e, path, "caption", s.m_ServerCaption, true, true);
            r.String(e, path, "token", s.m_ServerToken, true, true);
            r.String(e, path, "host", s.m_Host, true, true);
            r.Int(e, path, "port", s.m_Port, 1, 65535);
            if (!s.m_ServerToken.empty() && !tokens.insert(s.m_ServerToken).second)
                r.Fail(path + ".token", Format("'{0}' is used by an earlier server", s.m_ServerToken));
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
    if (!(m.m_VeryGoodPing <= m.m_GoodPing && m.m_GoodPing <= m.m_MediumPing))
        r.Fail("mediumPing", "the grades must rise: veryGoodPing <= goodPing <= mediumPing");
    auto refs = [&](const char* key, std::vector<NamedRef>& out) {
        std::vector<std::string> names;
        if (!r.StringList(j, "", key, names)) return false;
        for (size_t i = 0; i < names.size(); ++i)
            out.push_back({r.File(), Format("{0}[{1}]", key, static_cast<int>(i)), names[i]});
        return true;
    };
    m_HasOnlineTracks = refs("availableTracks", m_OnlineTracks);
    m_HasOnlineCars = refs("availableCars", m_OnlineCars);
    int maxPlayers = m.m_MaxPlayersInRoom;
    if (r.Int(j, "", "maxPlayersInRoom", maxPlayers, 2, 255)) m.m_MaxPlayersInRoom = static_cast<uint8_t>(maxPlayers);
    r.Float(j, "", "waitOtherPlayersTime", m.m_WaitOtherPlayersTime, 0.0f, 600.0f);
    r.Int(j, "", "secondsToEndGame", m.m_SecondsToEndGame, 0, 3600);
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
            if (r.ColorValue((*list)[i], Format("nickNameColors[{0}]", static_cast<int>(i)), c))
                m.m_NickNameColors.push_back(c);
        }
    r.Bool(j, "", "enableAiForDebug", m.m_EnableAiForDebug);
}

// ---- regimes -------------------------------------------------------------------------------

void Loader::ReadAi(ContentReader& r, const json& obj, const std::string& path, RegimeSettings::AiConfig& ai) {
    r.OnlyKeys(obj, path, {"maxSpeed", "minSpeed", "accelSensitivity", "brakeSensitivity", "reverceWaitTime",
                           "reverceTime", "betweenReverceTimeForReset", "offsetToFirstTargetPoint",
                           "speedFactorToFirstTargetPoint", "offsetToSecondTargetPoint",
                           "speedFactorToSecondTargetPoint", "lookAngleSppedFactor", "setSteerAngleSensitivity"});
    r.Float(obj, path, "maxSpeed", ai.MaxSpeed, 0.0f, 1000.0f);
    r.Float(obj, path, "minSpeed", ai.MinSpeed, 0.0f, 1000.0f);
    if (ai.MinSpeed > ai.MaxSpeed) r.Fail(path + ".minSpeed", "must not exceed maxSpeed");
    r.Float(obj, path, "accelSensitivity", ai.AccelSensitivity, 0.0f, 100.0f);
    r.Float(obj, path, "brakeSensitivity", ai.BrakeSensitivity, 0.0f, 100.0f);
    r.Float(obj, path, "reverceWaitTime", ai.ReverceWaitTime, 0.0f, 600.0f);
    r.Float(obj, path, "reverceTime", ai.ReverceTime, 0.0f, 600.0f);
    r.Float(obj, path, "betweenReverceTimeForReset", ai.BetweenReverceTimeForReset, 0.0f, 600.0f);
    r.Float(obj, path, "offsetToFirstTargetPoint", ai.OffsetToFirstTargetPoint, -1000.0f, 1000.0f);
    r.Float(obj, path, "speedFactorToFirstTargetPoint", ai.SpeedFactorToFirstTargetPoint, -100.0f, 100.0f);
    r.Float(obj, path, "offsetToSecondTargetPoint", ai.OffsetToSecondTargetPoint, -1000.0f, 1000.0f);
    r.Float(obj, path, "speedFactorToSecondTargetPoint", ai.SpeedFactorToSecondTargetPoint, -100.0f, 100.0f);
    r.Float(obj, path, "lookAngleSppedFactor", ai.LookAngleSppedFactor, -1000.0f, 1000.0f);
    r.Float(obj, path, "setSteerAngleSensitivity", ai.SetSteerAngleSensitivity, 0.0f, 1000.0f);
}

void Loader::ReadWheel(ContentReader& r, const json& obj, const std::string& path,
                       ZR_Physics::ZR_WheelColliderConfig& w) {
    r.OnlyKeys(obj, path, {"isFullConfig", "mass", "radius", "wheelDampingRate", "suspensionDistance",
                           "forceAppPointDistance", "center", "spring", "damper", "targetPoint", "forwardFriction",
                           "sidewaysFriction"});
    r.Bool(obj, path, "isFullConfig", w.IsFullConfig);
    r.Float(obj, path, "mass", w.Mass, 0.0f, 10000.0f);
    r.Float(obj, path, "radius", w.Radius, 0.0f, 10.0f);
    r.Float(obj, path, "wheelDampingRate", w.WheelDampingRate, 0.0f, 1e6f);
    r.Float(obj, path, "suspensionDistance", w.SuspensionDistance, 0.0f, 10.0f);
    r.Float(obj, path, "forceAppPointDistance", w.ForceAppPointDistance, -10.0f, 10.0f);
    r.Vector(obj, path, "center", w.Center);
    r.Float(obj, path, "spring", w.Spring, 0.0f, 1.0f);
    r.Float(obj, path, "damper", w.Damper, 0.0f, 1.0f);
    r.Float(obj, path, "targetPoint", w.TargetPoint, 0.0f, 1.0f);
    r.Float(obj, path, "forwardFriction", w.ForwardFriction, 0.0f, 1.0f);
    r.Float(obj, path, "sidewaysFriction", w.SidewaysFriction, 0.0f, 1.0f);
    if (w.IsFullConfig) {
        if (!(w.Mass > 0.0f)) r.Fail(path + ".mass", "must be above 0 in a full configuration");
        if (!(w.Radius > 0.0f)) r.Fail(path + ".radius", "must be above 0 in a full configuration");
    }
}

void Loader::ReadRegime(const fs::path& file) {
    ContentReader r(file.string(), m_Errors);
    json j;
    if (!r.ParseFile(j)) return;
    const std::string name = file.stem().string();
    if (!CheckAssetName(r, name)) return;
    std::string type;
    if (!r.String(j, "", "type", type, true)) return;
    if (type != "race" && type != "drift") {
        r.Fail("type", "must be \"race\" or \"drift\"");
        return;
    }
    RegimeSettings* regime = nullptr;
    DriftRegimeSettings* drift = nullptr;
    if (type == "drift")
        regime = drift = Make<DriftRegimeSettings>(name, file.string());
    else
        regime = Make<RegimeSettings>(name, file.string());

    r.OnlyKeys(j, "", {"type", "sceneName", "caption", "image", "availableCars", "aiConfig",
                       "enableSteerAngleMultiplier", "minSteerAngleMultiplier", "maxSteerAngleMultiplier",
                       "maxSpeedForMinAngleMultiplier", "steerAngleChangeSpeed", "minSpeedForSteerHelp",
                       "helpSteerPower", "oppositeAngularVelocityHelpPower", "positiveAngularVelocityHelpPower",
                       "maxAngularVelocityHelpAngle", "angularVelucityInMaxAngle", "angularVelucityInMinAngle",
                       "handBrakeForwardStiffness", "handBrakeSidewaysStiffness", "frontWheels", "rearWheels",
                       "drift"});
    RegimeSettings& g = *regime;
    r.String(j, "", "sceneName", g.m_RegimeSceneName, true, true);
    r.String(j, "", "caption", g.m_RegimeCaption, true, true);
    r.String(j, "", "image", g.m_RegimeImage);
    RegimeEntry entry{regime, {}};
    std::vector<std::string> cars;
    if (r.StringList(j, "", "availableCars", cars))
        for (size_t i = 0; i < cars.size(); ++i)
            entry.cars.push_back({r.File(), Format("availableCars[{0}]", static_cast<int>(i)), cars[i]});
    if (const json* ai = r.Object(j, "", "aiConfig")) ReadAi(r, *ai, "aiConfig", g.m_AiConfog);
    r.Bool(j, "", "enableSteerAngleMultiplier", g.m_EnableSteerAngleMultiplier);
    r.Float(j, "", "minSteerAngleMultiplier", g.m_MinSteerAngleMultiplier, 0.0f, 10.0f);
    r.Float(j, "", "maxSteerAngleMultiplier", g.m_MaxSteerAngleMultiplier, 0.0f, 10.0f);
    if (g.m_MinSteerAngleMultiplier > g.m_MaxSteerAngleMultiplier)
        r.Fail("minSteerAngleMultiplier", "must not exceed maxSteerAngleMultiplier");
    r.Float(j, "", "maxSpeedForMinAngleMultiplier", g.m_MaxSpeedForMinAngleMultiplier, 0.001f, 1000.0f);
    r.Float(j, "", "steerAngleChangeSpeed", g.m_SteerAngleChangeSpeed, 0.0f, 1000.0f);
    r.Float(j, "", "minSpeedForSteerHelp", g.m_MinSpeedForSteerHelp, 0.0f, 1000.0f);
    r.Float(j, "", "helpSteerPower", g.m_HelpSteerPower, 0.0f, 100.0f);
    r.Float(j, "", "oppositeAngularVelocityHelpPower", g.m_OppositeVelocityHelpPower, 0.0f, 100.0f);
    r.Float(j, "", "positiveAngularVelocityHelpPower", g.m_PositiveAngularVelocityHelpPower, 0.0f, 100.0f);
    r.Float(j, "", "maxAngularVelocityHelpAngle", g.m_MaxAngularVelocityHelpAngle, 0.0f, 180.0f);
    r.Float(j, "", "angularVelucityInMaxAngle", g.m_AngularVelucityInMaxAngle, 0.0f, 100.0f);
    r.Float(j, "", "angularVelucityInMinAngle", g.m_AngularVelucityInMinAngle, 0.0f, 100.0f);
    r.Float(j, "", "handBrakeForwardStiffness", g.m_HandBrakeForwardStiffness, 0.0f, 10.0f);
    r.Float(j, "", "handBrakeSidewaysStiffness", g.m_HandBrakeSidewaysStiffness, 0.0f, 10.0f);
    if (const json* w = r.Object(j, "", "frontWheels", true)) ReadWheel(r, *w, "frontWheels", g.m_FrontWheelsConfig);
    if (const json* w = r.Object(j, "", "rearWheels", true)) ReadWheel(r, *w, "rearWheels", g.m_RearWheelsConfig);
    if (const json* d = r.Object(j, "", "drift")) {
        if (!drift) {
            r.Fail("drift", "only a regime of type \"drift\" has drift constants");
        } else {
            r.OnlyKeys(*d, "drift", {"waitDriftTime", "waitEndDriftTime", "minAngle", "maxAngle", "minSpeed",
                                     "scorePerMeter", "maxMultiplier", "minScoreForIncMultiplier",
                                     "moneyForDriftMultiplier"});
            r.Float(*d, "drift", "waitDriftTime", drift->m_WaitDriftTime, 0.0f, 60.0f);
            r.Float(*d, "drift", "waitEndDriftTime", drift->m_WaitEndDriftTime, 0.0f, 60.0f);
            r.Float(*d, "drift", "minAngle", drift->m_MinAngle, 0.0f, 180.0f);
            r.Float(*d, "drift", "maxAngle", drift->m_MaxAngle, 0.0f, 180.0f);
            if (drift->m_MinAngle > drift->m_MaxAngle) r.Fail("drift.minAngle", "must not exceed drift.maxAngle");
            r.Float(*d, "drift", "minSpeed", drift->m_MinSpeed, 0.0f, 1000.0f);
            r.Float(*d, "drift", "scorePerMeter", drift->m_ScorePerMeter, 0.0f, 1e6f);
            r.Int(*d, "drift", "maxMultiplier", drift->m_MaxMultiplier, 1, 100);
            r.Float(*d, "drift", "minScoreForIncMultiplier", drift->m_MinScoreForIncMultiplier, 1.0f, 1e9f);
            r.Float(*d, "drift", "moneyForDriftMultiplier", drift->m_MoneyForDriftMultiplier, 0.0f, 1000.0f);
        }
    }
    m_Regimes[name] = std::move(entry);
}

// ---- cars and tracks -----------------------------------------------------------------------

void Loader::ReadUnlock(ContentReader& r, const json& obj, LockedContent& content, NamedRef& track) {
    const json* u = r.Object(obj, "", "unlock");
    if (!u) return;
    r.OnlyKeys(*u, "unlock", {"type", "price", "track"});
    std::string type = "Unlocked";
    r.String(*u, "unlock", "type", type, true);
    int index = -1;
    for (int i = 0; i < 3; ++i)
        if (type == kUnlockTypes[i]) index = i;
    if (index < 0) {
        r.Fail("unlock.type", "must be \"Unlocked\", \"UnlockByMoney\" or \"UnlockByTrackComleted\"");
        return;
    }
    content.Unlock = static_cast<LockedContent::UnlockType>(index);
    r.Int(*u, "unlock", "price", content.Price, 0, 1000000000, content.Unlock == LockedContent::UnlockType::UnlockByMoney);
    track = {r.File(), "unlock.track", ""};
    r.String(*u, "unlock", "track", track.name, content.Unlock == LockedContent::UnlockType::UnlockByTrackComleted,
             true);
}

void Loader::ReadCar(const fs::path& file, bool extra) {
    ContentReader r(file.string(), m_Errors);
    json j;
    if (!r.ParseFile(j)) return;
    const std::string name = file.stem().string();
    if (!CheckAssetName(r, name)) return;
    if (auto it = m_Cars.find(name); it != m_Cars.end()) {
        r.Fail("file name", Format("car '{0}' is already defined by {1}", name, it->second.car->SourceFile()));
        return;
    }
    r.OnlyKeys(j, "", {"caption", "description", "unlock", "colours", "regimes", "car"});
    auto* car = Make<CarPreset>(name, file.string());
    car->m_IsExtraContent = extra;
    car->m_CarPrefab = "Car/" + name;
    car->m_CarPrefabForSelectMenu = "CarShowroom/" + name;
    r.String(j, "", "caption", car->m_CarCaption, true, true);
    r.String(j, "", "description", car->m_Description);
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
                r.Float(c, path, "smoothness", preset.m_Smoothness, 0.0f, 1.0f);
                car->m_AvailibleColors.push_back(preset);
            }
        }
    }
    r.StringList(j, "", "regimes", entry.regimes);
    if (const json* data = r.Object(j, "", "car", true)) car->m_TemplateData = *data;
    m_CarOrder.push_back(name);
    m_Cars[name] = std::move(entry);
}

void Loader::ReadTrack(const fs::path& file, bool extra) {
    ContentReader r(file.string(), m_Errors);
    json j;
    if (!r.ParseFile(j)) return;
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
        auto [it, fresh] = m_SceneOwners.emplace(track->m_SceneName, file.string());
        if (!fresh) r.Fail("sceneName", Format("'{0}' is already the scene of {1}", track->m_SceneName, it->second));
    }
    r.Int(j, "", "laps", track->m_LapsCount, 1, 1000);
    r.Int(j, "", "ais", track->m_AIsCount, 0, 64);
    TrackEntry entry{track, {r.File(), "regime", ""}, {}};
    r.String(j, "", "regime", entry.regime.name, true, true);
    r.Float(j, "", "moneyForFirstPlace", track->m_MoneyForFirstPlace, 0.0f, 1e9f);
    ReadUnlock(r, j, *track, entry.unlockTrack);
    if (const json* layout = r.Object(j, "", "layout", true)) track->m_LayoutData = *layout;
    m_Tracks[name] = std::move(entry);
}

// ---- references ----------------------------------------------------------------------------

TrackPreset* Loader::FindTrack(const NamedRef& ref) {
    auto it = m_Tracks.find(ref.name);
    if (it != m_Tracks.end()) return it->second.track;
    Fail(ref.file, ref.field, Format("no track '{0}' (tracks/{0}.json)", ref.name));
    return nullptr;
}

RegimeSettings* Loader::FindRegime(const NamedRef& ref) {
    auto it = m_Regimes.find(ref.name);
    if (it != m_Regimes.end()) return it->second.regime;
    Fail(ref.file, ref.field, Format("no regime '{0}' (regimes/{0}.json)", ref.name));
    return nullptr;
}

CarPreset* Loader::FindCar(const NamedRef& ref) {
    auto it = m_Cars.find(ref.name);
    if (it != m_Cars.end()) return it->second.car;
    Fail(ref.file, ref.field, Format("no car '{0}' (cars/{0}.json)", ref.name));
    return nullptr;
}

void Loader::Resolve() {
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

}  // namespace

bool LoadContent(const std::string& contentDir, const std::vector<std::string>& extraDirs, std::string& error) {
    std::vector<std::string> errors;
    Loader loader(errors);
    if (!loader.Run(contentDir, extraDirs)) {
        error.clear();
        for (size_t i = 0; i < errors.size(); ++i) error += (i ? "\n" : "") + errors[i];
        return false;
    }
    error.clear();
    Resources::UnloadAll();
    for (auto& record : loader.TakeRecords()) Resources::Add(std::move(record));
    return true;
}

}  // namespace GameBalance
