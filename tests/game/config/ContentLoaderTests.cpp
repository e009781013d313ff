/*
 * Checks that a folder of JSON files turns into linked records, found by name through Resources or
 * through B, or is refused with one line per fault giving file, field and reason. The fixture
 * copies content into a temp folder, where a test changes fields with Patch or whole files with
 * WriteText, calls Load, then compares the records or the error text. The records are shared by
 * the whole process, so SetUp unloads them first; otherwise a test could see those of the one
 * before. The last two tests work without the fixture, on the content folder lookup and the
 * shipped content itself.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/config/B.h"
#include "game/config/ContentLoader.h"
#include "game/config/Resources.h"

using namespace GameBalance;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const fs::path kSource = RACER_SOURCE_DIR;
// Test data is only read or copied from here; the tests write below the temp folder, so the source
// tree stays unchanged.
const fs::path kData = kSource / "tests/game/config/data";

/// A content folder in a temp dir: the shipped settings and regimes plus the test cars and tracks.
class ContentFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // Auto-loading is off so that the records a test sees come from its own Load call, and a
        // null B::Settings() really means that nothing was installed.
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
        SoundSettings::ResetCollisionsSounds();
        // The process id and the test name keep test processes that run at the same time out of
        // each other's folders. A folder left under the same name by an aborted run is removed
        // before the copy.
        root = fs::temp_directory_path() /
               ("racer-content-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(kSource / "content/settings", root / "settings", fs::copy_options::recursive);
        fs::copy(kSource / "content/regimes", root / "regimes", fs::copy_options::recursive);
        fs::copy(kData / "cars", root / "cars", fs::copy_options::recursive);
        fs::copy(kData / "tracks", root / "tracks", fs::copy_options::recursive);
        Patch("settings/GameSettings.json", "/tracks", json::array());  // the shipped list names shipped tracks
    }
    void TearDown() override {
        Resources::UnloadAll();
        fs::remove_all(root);
    }

    // Parsing throws on invalid JSON, so Read, and Patch with it, work only on files that are
    // still well formed. A file broken through WriteText has to be written whole again.
    json Read(const std::string& file) {
        std::ifstream in(root / file);
        return json::parse(in);
    }
    void Write(const std::string& file, const json& j) { WriteText(file, j.dump(2)); }
    void WriteText(const std::string& file, const std::string& text) {
        fs::create_directories((root / file).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before a following Load opens the file.
        std::ofstream(root / file) << text;
    }
    /// Sets (or with a discarded value removes) the field at a JSON pointer of a file.
    void Patch(const std::string& file, const std::string& pointer, const json& value) {
        json j = Read(file);
        const json::json_pointer p(pointer);
        // Assigning through a pointer creates a missing object key, which is how the cases add
        // unknown fields such as "/colour". Removing goes through the parent and erases by key, so
        // it is meant for object fields, not list elements.
        if (value.is_discarded())
            j[p.parent_pointer()].erase(p.back());
        else
            j[p] = value;
        Write(file, j);
    }
    // Gives the path just as error lines begin with it. Path("") yields the root with a trailing
    // separator, so a text like "cars/Alpha.json: caption" can be appended directly.
    std::string Path(const std::string& file) const { return (root / file).string(); }
    bool Load(std::string& error, const std::vector<std::string>& extra = {}) {
        return LoadContent(root.string(), extra, error);
    }

    fs::path root;
};

// Keeps the list's order, so comparing names checks order as well as content. Each reference must
// be resolved, as it is dereferenced here.
std::vector<std::string> Names(const std::vector<Ref<TrackPreset>>& list) {
    std::vector<std::string> out;
    for (auto& r : list) out.push_back(r->Name());
    return out;
}
std::vector<std::string> Names(const std::vector<Ref<CarPreset>>& list) {
    std::vector<std::string> out;
    for (auto& r : list) out.push_back(r->Name());
    return out;
}

TEST_F(ContentFolder, ShippedSettingsWithTestContentLoadCompletely) {
    // TrackB is left out of the list but has a file, so it must still turn up, after the two
    // listed tracks.
    Patch("settings/GameSettings.json", "/tracks", json::array({"TrackC", "TrackA"}));
    // A value set by the test shows, further down, that the number travels from the file into the
    // regime's wheel settings.
    Patch("regimes/RaceRegime.json", "/rearWheels/sidewaysFriction", 0.33);
    std::string error;
    ASSERT_TRUE(Load(error)) << error;

    GameSettings* game = B::GameSettings();
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->MainMenuSceneName(), "MainMenuScene");
    EXPECT_EQ(Names(game->Tracks()), (std::vector<std::string>{"TrackC", "TrackA", "TrackB"}))
        << "listed tracks first, the rest by name";
    ASSERT_NE(game->DriftRegimeSettings(), nullptr);
    EXPECT_EQ(game->DriftRegimeSettings()->Name(), "DriftRegime");
    EXPECT_FLOAT_EQ(game->DriftRegimeSettings()->MoneyForDriftMultiplier(), 0.004f);
    EXPECT_EQ(game->DefaultRegimeSettings()->RegimeSceneName(), "RaceRegimeScene");

    TrackPreset* b = Resources::Load<TrackPreset>("TrackB");
    ASSERT_NE(b, nullptr);
    EXPECT_NE(dynamic_cast<DriftRegimeSettings*>(b->RegimeSettings()), nullptr) << "a drift track";
    EXPECT_EQ(b->GetUnlockType(), LockedContent::UnlockType::UnlockByTrackComleted);
    EXPECT_EQ(b->GetCompleteTrackForUnlock(), Resources::Load<TrackPreset>("TrackA"));
    TrackPreset* a = Resources::Load<TrackPreset>("TrackA");
    EXPECT_EQ(a->LapsCount(), 3);
    EXPECT_FLOAT_EQ(a->MoneyForFirstPlace(), 1500.0f);
    // The layout, like the car data below, is kept as raw JSON for other builders, so it is read
    // with at() and not through typed getters.
    EXPECT_EQ(a->LayoutData().at("points").size(), 3u);
    EXPECT_EQ(a->SourceFile(), Path("tracks/TrackA.json"));
    EXPECT_EQ(Resources::Load<TrackPreset>("TrackC")->AIsCount(), 3) << "default";

    CarPreset* alpha = Resources::Load<CarPreset>("Alpha");
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha->CarPrefab(), "Car/Alpha");
    EXPECT_EQ(alpha->CarPrefabForSelectMenu(), "CarShowroom/Alpha");
    ASSERT_EQ(alpha->AvailibleColors().size(), 2u);
    EXPECT_EQ(alpha->AvailibleColors()[1].Color(), Color(0, 0, 1, 1)) << "alpha defaults to 1";
    EXPECT_FLOAT_EQ(alpha->AvailibleColors()[0].Smoothness(), 0.8f);
    EXPECT_EQ(alpha->TemplateData().at("mass"), 1200);
    EXPECT_EQ(Resources::Load<CarPreset>("Beta")->GetPrice(), 5000);

    RegimeSettings* race = game->RaceRegimeSettings();
    EXPECT_EQ(Names(race->AvailableCars()), (std::vector<std::string>{"Alpha", "Beta"}));
    // Beta is in the race regime but not in this one, so each regime must filter the cars for
    // itself.
    EXPECT_EQ(Names(game->DriftRegimeSettings()->AvailableCars()), (std::vector<std::string>{"Alpha"}));
    EXPECT_FLOAT_EQ(race->RearWheelsConfig().SidewaysFriction, 0.33f);

    MultiplayerSettings* online = B::MultiplayerSettings();
    ASSERT_EQ(online->Servers().size(), 1u);
    EXPECT_EQ(online->Servers()[0].ServerToken(), "local");
    EXPECT_EQ(online->Servers()[0].Host(), "127.0.0.1");
    EXPECT_EQ(online->Servers()[0].Port(), 27015);
    EXPECT_EQ(Names(online->AvailableTracksForMultiplayer()), Names(game->Tracks()));
    EXPECT_EQ(Names(online->AvailableCarsForMultiplayer()), (std::vector<std::string>{"Alpha", "Beta"}));

    // A mask has one bit per layer, so layer 9 gives 512. The sound lookup on the next line takes
    // the plain layer number 9 instead.
    EXPECT_EQ(B::LayerSettings()->BrakingGroundMask(), 1 << 9);
    EXPECT_EQ(B::SoundSettings()->GetAudioClipCollision(9), "ImpactGround");
    EXPECT_EQ(B::GraphicsSettings()->TargetFPSStandalone(), 60);
    EXPECT_EQ(B::ResourcesSettings()->MessageBox(), "UI/MessageBox");
}

TEST_F(ContentFolder, ExtraFolderAddsCarsAndTracksButNotToOnlinePlay) {
    std::string error;
    ASSERT_TRUE(Load(error, {(kData / "mod").string()})) << error;
    CarPreset* mod = Resources::Load<CarPreset>("ModCar");
    ASSERT_NE(mod, nullptr);
    EXPECT_TRUE(mod->IsExtraContent());
    EXPECT_EQ(Names(B::GameSettings()->DriftRegimeSettings()->AvailableCars()),
              (std::vector<std::string>{"Alpha", "ModCar"}));
    // SetUp emptied the track list, so all tracks are ordered by name, and ModTrack sorts before
    // TrackA although its folder was added last.
    EXPECT_EQ(Names(B::GameSettings()->Tracks()), (std::vector<std::string>{"ModTrack", "TrackA", "TrackB", "TrackC"}));
    EXPECT_EQ(Names(B::MultiplayerSettings()->AvailableTracksForMultiplayer()),
              (std::vector<std::string>{"TrackA", "TrackB", "TrackC"}));
    EXPECT_EQ(Names(B::MultiplayerSettings()->AvailableCarsForMultiplayer()), (std::vector<std::string>{"Alpha", "Beta"}));

    // The same car name twice is a fault, not an override.
    const fs::path clash = root / "clash";
    fs::create_directories(clash / "cars");
    fs::copy_file(kData / "cars/Beta.json", clash / "cars/Beta.json");
    EXPECT_FALSE(Load(error, {clash.string()}));
    // The fault is reported against the copy in the extra folder, the later of the two
    // definitions.
    EXPECT_NE(error.find((clash / "cars/Beta.json").string() + ": file name: car 'Beta' is already defined by"),
              std::string::npos)
        << error;
}

TEST_F(ContentFolder, EveryFaultNamesFileFieldAndReason) {
    // A discarded value cannot occur in a JSON file, so it can stand for "remove the field" while
    // null stays usable as a real value.
    const json kRemove = json(json::value_t::discarded);
    // One case is a single changed field and the start of the message it must cause; pointer
    // "/colours/0/color" comes back in the message as colours[0].color.
    struct Case {
        const char* file;
        const char* pointer;
        json value;
        const char* expected;  // after "<root>/<file>: "
    };
    // The two large amounts of money test different checks: 2e9 fits a float but exceeds the
    // allowed 1000000000, while 1e39 is beyond the largest float, about 3.4e38, and is refused
    // before any range matters.
    const std::vector<Case> cases = {
        {"cars/Alpha.json", "/caption", kRemove, "caption: required field is missing"},
        {"cars/Alpha.json", "/colours/0/color", json::array({1, 2, 0}), "colours[0].color: each channel must be a number 0..1"},
        {"cars/Alpha.json", "/colours", json::array(), "colours: needs at least one colour"},
        {"cars/Alpha.json", "/colour", "red", "colour: unknown field"},
        {"cars/Alpha.json", "/car", kRemove, "car: required field is missing"},
        {"cars/Alpha.json", "/regimes", json::array({"Rally"}), "regimes[0]: no regime 'Rally'"},
        {"cars/Beta.json", "/unlock/type", "UnlockByTrackComleted", "unlock.track: required field is missing"},
        {"cars/Beta.json", "/unlock/type", "Free", "unlock.type: must be"},
        {"cars/Beta.json", "/unlock/price", -5, "unlock.price: -5 is out of range"},
        {"tracks/TrackA.json", "/regime", "Nope", "regime: no regime 'Nope'"},
        {"tracks/TrackA.json", "/laps", 0, "laps: 0 is out of range"},
        {"tracks/TrackA.json", "/laps", "three", "laps: expected a whole number"},
        {"tracks/TrackA.json", "/layout", json::array(), "layout: expected an object"},
        {"tracks/TrackC.json", "/sceneName", "TrackAScene", "sceneName: 'TrackAScene' is already the scene of"},
        {"tracks/TrackC.json", "/sceneName", "RaceRegimeScene", "sceneName: 'RaceRegimeScene' is already the scene of regime"},
        {"tracks/TrackC.json", "/sceneName", "MainMenuScene", "sceneName: 'MainMenuScene' is the main menu's scene"},
        {"tracks/TrackA.json", "/moneyForFirstPlace", 2e9, "moneyForFirstPlace: 2000000000 is out of range 0..1000000000"},
        {"tracks/TrackA.json", "/moneyForFirstPlace", 1e39, "moneyForFirstPlace: 1e+39 is too large a number"},
        {"regimes/RaceRegime.json", "/frontWheels/center", json::array({0, 1e39, 0}), "frontWheels.center[1]: 1e+39 is too large a number"},
        {"tracks/TrackB.json", "/unlock/track", "TrackB", "unlock.track: a track cannot be unlocked by completing itself"},
        {"tracks/TrackB.json", "/unlock/track", "TrackA", "unlock.track: the unlock chain TrackB -> TrackA -> TrackB never opens"},
        {"regimes/RaceRegime.json", "/availableCars", json::array({"Beta", "Beta"}), "availableCars[1]: car 'Beta' is listed twice"},
        {"regimes/RaceRegime.json", "/frontWheels/spring", 1.5, "frontWheels.spring: 1.5 is out of range"},
        {"regimes/RaceRegime.json", "/aiConfig/maxSped", 100, "aiConfig.maxSped: unknown field"},
        {"regimes/RaceRegime.json", "/drift", json::object(), "drift: only a regime of type \"drift\" has drift constants"},
        {"regimes/RaceRegime.json", "/type", "rally", "type: must be \"race\" or \"drift\""},
        {"regimes/DriftRegime.json", "/rearWheels", kRemove, "rearWheels: required field is missing"},
        {"settings/GameSettings.json", "/driftRegime", "RaceRegime", "driftRegime: regime 'RaceRegime' is not of type \"drift\""},
        {"settings/GameSettings.json", "/tracks", json::array({"TrackA", "Missing"}), "tracks[1]: no track 'Missing'"},
        {"settings/GameSettings.json", "/botNames", json::array(), "botNames: needs at least one name"},
        {"settings/Settings.json", "/soundSettings", "Loud", "soundSettings: no record file settings/Loud.json"},
        {"settings/MultiplayerSettings.json", "/servers/0/port", 70000, "servers[0].port: 70000 is out of range"},
        {"settings/MultiplayerSettings.json", "/availableCars", json::array({"Gamma"}), "availableCars[0]: no car 'Gamma'"},
        {"settings/LayerSettings.json", "/roadMask", json::array({40}), "roadMask: expected a list of layer numbers 0..31"},
    };
    for (const Case& c : cases) {
        // Each case needs an untouched folder, so the fixture's own steps are repeated here. SetUp
        // replaces the folder that the test started with, and the final automatic TearDown finds
        // nothing left, which remove_all accepts.
        SetUp();
        // A case holds one change, but a closed unlock chain needs links in two files.
        if (std::string(c.expected).find("never opens") != std::string::npos)  // A needs B, B needs A
            Patch("tracks/TrackA.json", "/unlock", json{{"type", "UnlockByTrackComleted"}, {"track", "TrackB"}});
        Patch(c.file, c.pointer, c.value);
        std::string error;
        EXPECT_FALSE(Load(error)) << c.file << c.pointer;
        // The expected text is searched for anywhere, because one change may cause further faults
        // on other lines.
        EXPECT_NE(error.find(Path(c.file) + ": " + c.expected), std::string::npos)
            << c.file << c.pointer << "\n got: " << error;
        EXPECT_EQ(B::Settings(), nullptr) << "nothing is installed from broken content";
        TearDown();
    }
}

/// Every path below `j` (objects and arrays), except the raw data kept for other builders.
void CollectPaths(const json& j, const std::string& at, std::vector<std::string>& out) {
    // Parents are added before their children, so whole objects and lists get replaced too, not
    // just single values. For example {"a": [1, 2]} gives /a, /a/0 and /a/1. Keys are joined
    // unescaped and so must not contain '/' or '~'.
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            // Only a top-level "car" or "layout" is skipped; at any deeper level "at" is no longer
            // empty and the key is collected.
            if (at.empty() && (it.key() == "car" || it.key() == "layout")) continue;
            out.push_back(at + "/" + it.key());
            CollectPaths(*it, at + "/" + it.key(), out);
        }
    } else if (j.is_array()) {
        for (size_t i = 0; i < j.size(); ++i) {
            out.push_back(at + "/" + std::to_string(i));
            CollectPaths(j[i], at + "/" + std::to_string(i), out);
        }
    }
}

TEST_F(ContentFolder, AnyValueOfAnyTypeInAnyFieldGivesAResultNotACrash) {
    // Covers every JSON type, with a negative number and one that fits a float but is far too big
    // for ordinary settings.
    const std::vector<json> odd = {nullptr, -1, 1e30, "x", json::array(), json::object(), true};
    const char* files[] = {"cars/Alpha.json", "tracks/TrackB.json", "regimes/DriftRegime.json",
                           "settings/GameSettings.json", "settings/SoundSettings.json",
                           "settings/MultiplayerSettings.json"};
    for (const char* file : files) {
        const json original = Read(file);
        std::vector<std::string> paths;
        CollectPaths(original, "", paths);
        for (const std::string& path : paths) {
            for (const json& value : odd) {
                // Starting from the original each time means exactly one field is wrong per load,
                // so a failure points to a single path and value.
                json changed = original;
                changed[json::json_pointer(path)] = value;
                Write(file, changed);
                std::string error;
                // Either result is fine, since an odd value can be valid for some fields, such as
                // "x" for a text. If the load fails, every line must begin with the content
                // folder, which also rules out messages that break over several lines.
                if (!Load(error)) {
                    std::stringstream lines(error);
                    for (std::string line; std::getline(lines, line);)
                        EXPECT_EQ(line.find(root.string()), 0u) << path << " = " << value.dump() << ": " << line;
                }
            }
        }
        // Without this the last changed version would stay behind and spoil every load made for
        // the next file.
        Write(file, original);
    }
}

TEST_F(ContentFolder, BrokenFilesAndFoldersAreReported) {
    // Three separate faults are set up: a file cut off in the middle, a space in an asset name,
    // and an extra folder that does not exist.
    WriteText("tracks/TrackC.json", "{ \"trackName\": ");
    WriteText("cars/bad name.json", "{}");
    std::string error;
    EXPECT_FALSE(Load(error, {(root / "nowhere").string()}));
    EXPECT_NE(error.find(Path("tracks/TrackC.json") + ": json: not valid JSON"), std::string::npos) << error;
    EXPECT_NE(error.find(Path("cars/bad name.json") + ": file name: asset names use only"), std::string::npos) << error;
    EXPECT_NE(error.find((root / "nowhere").string() + ": content folder: not found"), std::string::npos) << error;
    // Line breaks stand between faults, with none after the last, so three faults give two.
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 2) << "one line per fault";

    // A file that cannot be read is told once: references to it are not faults of their own.
    WriteText("tracks/TrackA.json", "{ \"laps\": 1e400 }");
    EXPECT_FALSE(Load(error));
    EXPECT_NE(error.find(Path("tracks/TrackA.json") + ": laps: 1e400 is too large a number"), std::string::npos)
        << error;
    // TrackB is unlocked by completing TrackA, so it refers to the unreadable file; a second
    // message about that link would only hide the real cause.
    EXPECT_EQ(error.find("no track 'TrackA'"), std::string::npos) << error;

    EXPECT_FALSE(LoadContent((root / "missing").string(), {}, error));
    // Compared whole, because the string still held the faults of the previous load: they must be
    // replaced, not added to.
    EXPECT_EQ(error, (root / "missing").string() + ": content folder: not found");
}

TEST_F(ContentFolder, TextFaultsNameTheFieldAndNeverThrow) {
    // Written as text: these cannot be made with the library, which would refuse or merge them.
    struct Case {
        const char* text;
        const char* expected;
    };
    // Both 1e309 and -1e400 lie outside the range of a double, about 1.8e308, so they have to be
    // caught while the text is read. In the case with the stray bracket, 29 bytes come before it:
    // 16 on the first line, the line break, and 12 on the second. Line and column count from one,
    // which makes it column 13.
    const std::vector<Case> cases = {
        {R"({"caption": "A", "colours": [{"color": [1, 0, 0]}], "car": {"mass": 1e309}})", "car.mass: 1e309 is too large a number"},
        {R"({"caption": "A", "colours": [{"color": [1, 0, -1e400]}], "car": {}})", "colours[0].color[2]: -1e400 is too large a number"},
        {R"({"caption": "A", "caption": "B", "colours": [{"color": [1, 0, 0]}], "car": {}})", "caption: given twice in one object"},
        {R"({"caption": "A", "colours": [{"color": [1, 0, 0], "color": [0, 0, 1]}], "car": {}})", "colours[0].color: given twice"},
        {R"({"caption": "A",)" "\n" R"( "colours": ]})", "json: not valid JSON at byte 29 (line 2, column 13)"},
        {"[1, 2]", "json: the file must hold one JSON object"},
    };
    for (const Case& c : cases) {
        WriteText("cars/Alpha.json", c.text);
        std::string error;
        EXPECT_FALSE(Load(error)) << c.text;
        EXPECT_NE(error.find(Path("cars/Alpha.json") + ": " + c.expected), std::string::npos)
            << c.text << "\n got: " << error;
    }
    std::string deep = R"({"caption": "A", "car": )";
    // The brackets are never closed, so the depth limit has to stop the reading long before the
    // end of the text is reached. Handling 100000 levels by recursion could exhaust the stack.
    for (int i = 0; i < 100000; ++i) deep += "[";
    WriteText("cars/Alpha.json", deep);
    std::string error;
    EXPECT_FALSE(Load(error));
    // The field path grows with the depth, so only the start of it is checked, and a failure
    // prints no more than 300 characters.
    EXPECT_NE(error.find(Path("cars/Alpha.json") + ": car[0][0]"), std::string::npos) << error.substr(0, 300);
    EXPECT_NE(error.find("nested deeper than 64 levels"), std::string::npos) << error.substr(0, 300);
}

TEST_F(ContentFolder, TheLowestAndHighestValueOfARangeAreAccepted) {
    Patch("regimes/RaceRegime.json", "/maxSpeedForMinAngleMultiplier", 0.001);  // range 0.001..1000
    Patch("regimes/RaceRegime.json", "/aiConfig/setSteerAngleSensitivity", 1000);
    // As a float, 0.01 becomes about 0.0099999998, slightly less than the double 0.01. A range
    // check that mixed the two types would refuse this limit.
    Patch("settings/MultiplayerSettings.json", "/pingUpdateSettings", 0.01);
    std::string error;
    EXPECT_TRUE(Load(error)) << error;
}

TEST_F(ContentFolder, AllFaultsOfAllFilesComeInOneRun) {
    // Seven faults in five files. Alpha and RaceRegime have two each, so reading must go on after
    // the first fault within a file as well as from one file to the next, and an unknown regime
    // type must not stop the caption from being checked.
    Patch("tracks/TrackA.json", "/laps", 0);
    Patch("tracks/TrackB.json", "/ais", -1);
    Patch("tracks/TrackC.json", "/laps", 0);
    Patch("cars/Alpha.json", "/caption", "");
    Patch("cars/Alpha.json", "/colours/0/smoothness", 2);
    Patch("regimes/RaceRegime.json", "/type", "rally");
    Patch("regimes/RaceRegime.json", "/caption", 5);
    std::string error;
    EXPECT_FALSE(Load(error));
    for (const char* expected : {"tracks/TrackA.json: laps", "tracks/TrackB.json: ais", "tracks/TrackC.json: laps",
                                 "cars/Alpha.json: caption", "cars/Alpha.json: colours[0].smoothness",
                                 "regimes/RaceRegime.json: type", "regimes/RaceRegime.json: caption"})
        EXPECT_NE(error.find(Path("") + expected), std::string::npos) << expected << "\n got: " << error;
}

TEST_F(ContentFolder, BuilderChecksRunOnEveryCarAndTrackEvenWithOtherFaults) {
    ContentChecks checks;
    std::vector<std::string> seen;
    // The callbacks record which records they were given and add one fault each. They write the
    // whole line themselves, file included, and it must reach the error text unchanged.
    checks.car = [&](const CarPreset& car, std::vector<std::string>& errors) {
        seen.push_back(car.Name());
        errors.push_back(car.SourceFile() + ": car.x: builder fault");
    };
    checks.track = [&](const TrackPreset& track, std::vector<std::string>& errors) {
        seen.push_back(track.Name());
        errors.push_back(track.SourceFile() + ": layout.x: builder fault");
    };
    // Alpha and TrackA are faulty before their callbacks run, so a builder check gets records with
    // bad fields too and cannot count on the rest of the record being valid.
    Patch("cars/Alpha.json", "/caption", "");
    Patch("tracks/TrackA.json", "/laps", 0);
    std::string error;
    EXPECT_FALSE(LoadContent(root.string(), {}, error, checks));
    // Cars come before tracks, each group by name, and each record is checked once.
    EXPECT_EQ(seen, (std::vector<std::string>{"Alpha", "Beta", "TrackA", "TrackB", "TrackC"}));
    for (const char* expected : {"cars/Alpha.json: caption", "cars/Alpha.json: car.x: builder fault",
                                 "tracks/TrackA.json: laps", "tracks/TrackA.json: layout.x: builder fault",
                                 "tracks/TrackC.json: layout.x: builder fault"})
        EXPECT_NE(error.find(Path("") + expected), std::string::npos) << expected << "\n got: " << error;
}

TEST_F(ContentFolder, AFailedReloadKeepsTheRecordsInUse) {
    std::string error;
    ASSERT_TRUE(Load(error)) << error;
    Settings* before = B::Settings();
    Patch("tracks/TrackA.json", "/ais", -1);
    EXPECT_FALSE(Load(error));
    // The same pointer shows that the old set was left in place, rather than dropped and built
    // again.
    EXPECT_EQ(B::Settings(), before);

    Patch("tracks/TrackA.json", "/ais", 5);
    ASSERT_TRUE(Load(error)) << error;
    EXPECT_NE(B::Settings(), nullptr);
    // The record is looked up by name again, since a successful reload may have replaced the
    // objects behind earlier pointers.
    EXPECT_EQ(Resources::Load<TrackPreset>("TrackA")->AIsCount(), 5) << "B follows the reloaded records";
}

TEST(ShippedContent, FolderComesFromTheEnvironmentFirst) {
    const char* old = std::getenv("RACER_CONTENT_DIR");
    // The text is copied at once, because the setenv call below may invalidate the pointer from
    // getenv. After that "old" only tells whether the variable was set at all, so an unset one
    // stays unset at the end.
    const std::string saved = old ? old : "";
    setenv("RACER_CONTENT_DIR", "/somewhere/else", 1);
    EXPECT_EQ(ContentDirectory(), "/somewhere/else");
    unsetenv("RACER_CONTENT_DIR");
    // Both sides are normalised, so "..", symbolic links or a different spelling of the same
    // folder do not matter.
    EXPECT_EQ(fs::weakly_canonical(ContentDirectory()), fs::weakly_canonical(kSource / "content"));
    if (old) setenv("RACER_CONTENT_DIR", saved.c_str(), 1);
}

TEST(ShippedContent, LoadsFromTheSourceTree) {
    // There is no fixture here to switch auto-loading off, so the test does it itself; the records
    // must come from the LoadContent call being checked.
    Resources::SetAutoLoad(false);
    std::string error;
    ASSERT_TRUE(LoadContent(ContentDirectory(), {}, error)) << error;
    EXPECT_NE(B::GameSettings(), nullptr);
    EXPECT_NE(B::GameSettings()->DriftRegimeSettings(), nullptr);
    EXPECT_FALSE(B::MultiplayerSettings()->Servers().empty());
    // Unloads the shipped records so they do not stay installed for whatever test runs next in
    // this process.
    Resources::UnloadAll();
}

}  // namespace
