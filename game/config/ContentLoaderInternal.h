#pragma once
// Internals of the content loader shared by its sources (ContentLoader*.cpp): the Loader that
// reads every file of one load and the entries it keeps until references are resolved. Not for
// use outside game/config.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/config/B.h"
#include "game/config/ContentLoader.h"
#include "game/config/ContentReader.h"

namespace GameBalance::ContentLoading {

namespace fs = std::filesystem;
using nlohmann::json;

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
    Loader(std::vector<std::string>& errors, const ContentChecks& checks) : m_Errors(errors), m_Checks(checks) {}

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
    const ContentChecks& m_Checks;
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
    // Asset names whose file could not be read at all: a reference to one is not reported again
    // (the file's own fault says what is wrong).
    std::set<std::string> m_UnreadCars, m_UnreadTracks, m_UnreadRegimes;
};

}  // namespace GameBalance::ContentLoading
