// The shipped content with one fault at a time, loaded with the builders' checks: every car and
// track that cannot be raced is refused with its file and field.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/config/B.h"
#include "game/config/Resources.h"
#include "game/content/ContentChecks.h"

using nlohmann::json;
namespace fs = std::filesystem;
using GameBalance::LoadContent;
using GameBalance::Resources;

namespace {

// Each test edits its own copy of the content under the temp folder, so a patch cannot reach the
// source tree. The loaded records live in Resources, shared by the whole process, and are
// therefore cleared both before and after a test.
class ShippedCopy : public ::testing::Test {
protected:
    // Must stay repeatable, because one test below also calls it by hand. The process id keeps
    // test programs running at the same time in separate folders.
    void SetUp() override {
        Resources::SetAutoLoad(false);
        Resources::UnloadAll();
        root = fs::temp_directory_path() / ("racer-checks-" + std::to_string(::getpid()));
        // fs::copy with only the recursive option fails on files that already exist, so the
        // remains of an interrupted run have to go first.
        fs::remove_all(root);
        fs::copy(fs::path(RACER_SOURCE_DIR) / "content", root, fs::copy_options::recursive);
    }
    // May run twice in a row: removing a folder that is already gone is not an error.
    void TearDown() override {
        Resources::UnloadAll();
        fs::remove_all(root);
    }
    // A missing or malformed file makes json::parse throw, which fails the test.
    json Read(const std::string& file) {
        std::ifstream in(root / file);
        return json::parse(in);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before Load
    // reads it.
    void Write(const std::string& file, const json& j) { std::ofstream(root / file) << j.dump(1); }
    // Rereads the file each time, so several patches to one file add up. A pointer to an absent
    // object member creates it, which means a misspelt pointer adds a field instead of failing
    // here.
    void Patch(const std::string& file, const std::string& pointer, const json& value) {
        json j = Read(file);
        j[json::json_pointer(pointer)] = value;
        Write(file, j);
    }
    std::string Path(const std::string& file) const { return (root / file).string(); }
    // On refusal, error holds one fault per line, each starting with the full path that Path
    // builds.
    bool Load(std::string& error) { return LoadContent(root.string(), {}, error, BuilderContentChecks()); }

    fs::path root;
};

json Points(const std::vector<std::pair<double, double>>& xz) {
    json pts = json::array();
    for (auto [x, z] : xz) pts.push_back({{"x", x}, {"z", z}});
    return pts;
}

// The baseline for the tests below: a fault already present in the shipped files would blur what
// their patches cause.
TEST_F(ShippedCopy, ShippedContentPassesEveryCheck) {
    std::string error;
    EXPECT_TRUE(Load(error)) << error;
}

TEST_F(ShippedCopy, CarsAndTracksThatCannotBeRacedAreRefused) {
    struct Case {
        const char* file;
        const char* pointer;
        json value;
        const char* expected;  // after "<root>/<file>: "
    };
    // The copy of the first point lands at index 88, the index its case expects, so this depends
    // on Speedway.json having 88 points.
    json closed = Read("tracks/Speedway.json")["layout"]["points"];
    closed.push_back(closed[0]);
    // Several values sit just past one check to reach another: a centre of mass at -3 is inside
    // -20..20 but outside the body. 1e39 is a valid double but exceeds the largest float, about
    // 3.4e38. The small triangle has sides adding up to 4.5 m, and the curve through its corners
    // makes that 4.7 m. Some texts quote shipped values, such as the 1550 kg mass, and change with
    // them.
    const std::vector<Case> cases = {
        {"cars/Muscle.json", "/car/centerOfMass", json::array({0, -50, 0}), "car.centerOfMass[1]: -50 is out of range -20..20"},
        {"cars/Muscle.json", "/car/centerOfMass", json::array({0, -3, 0}), "car.centerOfMass: must lie inside the car"},
        {"cars/Muscle.json", "/car/centerOfMass", json::array({2, 0.5, 0}), "car.centerOfMass: must lie inside the car"},
        {"cars/Muscle.json", "/car/mass", 1, "car.mass: 1 is out of range 200..10000"},
        {"cars/Muscle.json", "/car/maxMotorTorque", 0, "car.maxMotorTorque: 0 is out of range 1..5000"},
        {"cars/Muscle.json", "/car/gearsRatio/5", 1e39, "car.gearsRatio[5]: 1e+39 is too large a number"},
        {"cars/Muscle.json", "/car/gearsRatio", json::array({0.1}), "car.gearsRatio: the top gear would turn the wheels at"},
        {"cars/Muscle.json", "/car/reversGearRatio", 0, "car.reversGearRatio: must be at least 0.1 either way"},
        {"cars/Muscle.json", "/car/wheels/spring", 5000, "car.wheels.spring: too soft for a 1550 kg car"},
        {"cars/Muscle.json", "/car/motorTorqueFromRpmCurve/0/1", 1e39, "car.motorTorqueFromRpmCurve[0]: 1e+39 is too large"},
        {"cars/Muscle.json", "/car/exhausts/0", json::array({0, 0, 1e30}), "car.exhausts[0]: expected [x, y, z], each within"},
        {"cars/Muscle.json", "/car/rpmToPrevGear", 6000, "car.rpmToNextGear: an automatic gearbox shifts down below"},
        {"cars/Muscle.json", "/car/body/size/1", 0, "car.body.size: every edge must be 0.3..20 m"},
        {"tracks/Speedway.json", "/layout/points", Points({{0, 0}, {100, 0}, {250, 0}, {50, 0}}),
         "layout.points: all points lie on one straight line"},
        {"tracks/Speedway.json", "/layout/points", closed, "layout.points[88]: lies within 1 m of points[0]"},
        {"tracks/Speedway.json", "/layout/points", Points({{0, 0}, {1.5, 0}, {0.75, 1.3}}),
         "layout.points: the lap is 4.7 m long; a track needs at least 100 m"},
        {"tracks/Speedway.json", "/layout/speedLimits", json::array({{{"from", 90000}, {"to", 90100}, {"limit", 50}}}),
         "layout.speedLimits[0].from: 90000 m lies beyond the end of the"},
        {"tracks/Speedway.json", "/layout/speedLimits", json::array({{{"from", 10}, {"to", 99999}, {"limit", 50}}}),
         "layout.speedLimits[0].to: 99999 m lies beyond the end of the"},
        {"tracks/Speedway.json", "/layout/grid", {{"slots", 64}, {"rowSpacing", 50}}, "layout.grid: the grid reaches 1583 m behind"},
        {"tracks/Speedway.json", "/ais", 8, "ais: 8 computer cars do not fit the grid: layout.grid.slots is 8, room for 7"},
        {"tracks/Speedway.json", "/layout/points/3/x", 1e39, "layout.points[3].x: must lie between -100000 and 100000"},
    };
    // The fixture is rebuilt by hand for each case, so that a fault from one case cannot show up
    // in the next.
    for (const Case& c : cases) {
        SetUp();
        Patch(c.file, c.pointer, c.value);
        std::string error;
        EXPECT_FALSE(Load(error)) << c.file << c.pointer;
        // Searches for the text instead of comparing the whole error, since a message may continue
        // and one patch may cause further lines.
        EXPECT_NE(error.find(Path(c.file) + ": " + c.expected), std::string::npos)
            << c.file << c.pointer << "\n got: " << error;
        TearDown();
    }
}

// Loading has to gather faults across fields and files; stopping at the first would lose the
// others expected here.
TEST_F(ShippedCopy, EveryFaultOfEveryFileInOneRun) {
    // A record fault and builder faults in one file, and several broken tracks.
    Patch("cars/Muscle.json", "/caption", "");
    Patch("cars/Muscle.json", "/car/mass", 1);
    Patch("cars/Muscle.json", "/car/wheels/radius", 9);
    Patch("tracks/Speedway.json", "/laps", 0);
    Patch("tracks/Speedway.json", "/layout/width", 1);
    Patch("tracks/Speedway.json", "/layout/kerbWidth", 99);
    Patch("tracks/Hillside.json", "/layout/points/0/bank", 90);
    Patch("tracks/Harbour.json", "/layout/shoulder", -1);
    std::string error;
    EXPECT_FALSE(Load(error));
    for (const char* expected :
         {"cars/Muscle.json: caption", "cars/Muscle.json: car.mass", "cars/Muscle.json: car.wheels.radius",
          "tracks/Speedway.json: laps", "tracks/Speedway.json: layout.width", "tracks/Speedway.json: layout.kerbWidth",
          "tracks/Hillside.json: layout.points[0].bank", "tracks/Harbour.json: layout.shoulder"})
        EXPECT_NE(error.find(Path(expected)), std::string::npos) << expected << "\n got: " << error;
    // SetUp emptied Resources, so settings found here could only come from the refused load.
    EXPECT_EQ(B::Settings(), nullptr) << "nothing installed";
}

// Appends a JSON pointer for each member below j, parents before children, but none for j itself.
// With at = "/car", {"wheels": {"radius": 1}} gives "/car/wheels" and then "/car/wheels/radius",
// so whole objects get replaced as well as single values. Keys go in unescaped and must contain no
// "/" or "~".
void CollectPaths(const json& j, const std::string& at, std::vector<std::string>& out) {
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            out.push_back(at + "/" + it.key());
            CollectPaths(*it, at + "/" + it.key(), out);
        }
    } else if (j.is_array()) {
        for (size_t i = 0; i < j.size() && i < 2; ++i) {  // the first two of a list stand for all
            out.push_back(at + "/" + std::to_string(i));
            CollectPaths(j[i], at + "/" + std::to_string(i), out);
        }
    }
}

// Either outcome is accepted, as an odd value can be legal for some fields; what matters is that
// loading returns and that a refusal names the edited file.
TEST_F(ShippedCopy, AnyValueInACarOrLayoutGivesAResultNamingFileAndField) {
    const std::vector<json> odd = {nullptr, -1, 0, 1e39, "x", json::array(), json::object(), true};
    for (const char* file : {"cars/Rally.json", "tracks/Harbour.json"}) {
        const json original = Read(file);
        std::vector<std::string> paths;
        // The pointers carry the top-level key, so they resolve from the root of the file and not
        // from the part walked here.
        CollectPaths(original.contains("car") ? original["car"] : original["layout"],
                     original.contains("car") ? "/car" : "/layout", paths);
        for (const std::string& path : paths)
            for (const json& value : odd) {
                // Starts from the untouched original, so exactly one value differs per load.
                json changed = original;
                changed[json::json_pointer(path)] = value;
                Write(file, changed);
                std::string error;
                if (Load(error)) continue;
                std::stringstream lines(error);
                // rfind with position 0 matches only at the start of the line.
                for (std::string line; std::getline(lines, line);)
                    EXPECT_EQ(line.rfind(Path(file) + ": ", 0), 0u) << path << " = " << value.dump() << ": " << line;
            }
        // Without this the last odd value would stay in the car file, and its faults would appear
        // among the track's under the wrong path.
        Write(file, original);
    }
}

}  // namespace
