#include "app/Options.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace {

bool ToInt(const std::string& s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

bool ToDouble(const std::string& s, double& out) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end != '\0' || !(v >= 0.0) || v > 1e7) return false;
    out = v;
    return true;
}

}  // namespace

std::string UsageText() {
    return R"(racer - a 3D car racing game

Usage: racer [options]

General:
  --help                 show this text
  --version              print the version
  --headless             run with no window and no audio device, on a virtual clock
  --seconds N            run N seconds of game time, then exit
  --seed N               random seed of the run (default: the clock; 1 with --headless)
  --data-dir DIR         folder of the preferences store (default $XDG_DATA_HOME/racer)
  --content DIR          add the cars and tracks of another content folder (repeatable)
  --mobile               behave as on a phone (touch layout, mobile frame rate)
  --width W --height H   window size (default: the settings' size, 1280x720 at first)
  --fullscreen           start in fullscreen (F11 toggles; default: the settings' choice)
  --log-level L          info, warning or error

Driving and racing:
  --list tracks|cars     print the tracks or cars with captions and regimes
  --list bindings        print every input action with its keys and controller buttons
  --bind A=keys=K;buttons=B   rebind action A (kept for later runs), e.g.
                         --bind "Jump=keys=Space,LeftShift;buttons=A"
  --drive-test CAR|all   measure 0-100 km/h, top speed, braking and grip on the test ground
  --input FILE           replay a scripted input file (with --drive-test or --race)
  --race TRACK           start a race on TRACK
  --car CAR              the player's car (default: the first of the regime)
  --ai N                 number of computer cars
  --laps N               number of laps
  --autopilot            the computer drives the player's car
  --exit-after-race      print the final standings when the race ends and exit
  --screenshot FILE      write a PNG of the frame after --after seconds, then exit
  --after SECONDS        game time before the screenshot (default 3)
  --screenshots DIR      walk every menu screen and write one PNG per screen into DIR
)";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    using Handler = std::function<bool(const std::string&)>;
    std::map<std::string, bool*> flags = {
        {"--help", &o.help},         {"-h", &o.help},
        {"--version", &o.version},   {"--headless", &o.headless},
        {"--mobile", &o.mobile},     {"--autopilot", &o.autopilot},
        {"--exit-after-race", &o.exitAfterRace}, {"--fullscreen", &o.fullscreen},
    };
    std::map<std::string, Handler> values = {
        {"--seconds", [&](const std::string& v) { return ToDouble(v, o.seconds); }},
        {"--after", [&](const std::string& v) { return ToDouble(v, o.after); }},
        {"--data-dir", [&](const std::string& v) { o.dataDir = v; return !v.empty(); }},
        {"--seed", [&](const std::string& v) {
             char* end = nullptr;
             o.seed = std::strtoull(v.c_str(), &end, 10);
             o.seedGiven = true;
             return !v.empty() && *end == '\0';
         }},
        {"--content", [&](const std::string& v) { o.contentDirs.push_back(v); return !v.empty(); }},
        {"--drive-test", [&](const std::string& v) { o.driveTest = v; return !v.empty(); }},
        {"--input", [&](const std::string& v) { o.inputFile = v; return !v.empty(); }},
        {"--race", [&](const std::string& v) { o.race = v; return !v.empty(); }},
        {"--car", [&](const std::string& v) { o.car = v; return !v.empty(); }},
        {"--ai", [&](const std::string& v) { return ToInt(v, o.ai) && o.ai >= 0 && o.ai <= 64; }},
        {"--laps", [&](const std::string& v) { return ToInt(v, o.laps) && o.laps >= 1 && o.laps <= 100; }},
        {"--list", [&](const std::string& v) { o.list = v; return v == "tracks" || v == "cars" || v == "bindings"; }},
        {"--bind", [&](const std::string& v) { o.bindings.push_back(v); return v.find('=') != std::string::npos; }},
        {"--screenshot", [&](const std::string& v) { o.screenshot = v; return !v.empty(); }},
        {"--screenshots", [&](const std::string& v) { o.screenshotsDir = v; return !v.empty(); }},
        {"--width", [&](const std::string& v) { o.sizeGiven = true; return ToInt(v, o.width) && o.width >= 64; }},
        {"--height", [&](const std::string& v) { o.sizeGiven = true; return ToInt(v, o.height) && o.height >= 64; }},
        {"--log-level", [&](const std::string& v) {
             o.logLevel = v;
             return v == "info" || v == "warning" || v == "error";
         }},
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (auto f = flags.find(a); f != flags.end()) {
            *f->second = true;
            continue;
        }
        auto v = values.find(a);
        if (v == values.end()) {
            error = "unknown option '" + a + "' (see racer --help)";
            return false;
        }
        if (i + 1 >= argc) {
            error = "option " + a + " needs a value";
            return false;
        }
        std::string value = argv[++i];
        if (!v->second(value)) {
            error = "bad value '" + value + "' for " + a;
            return false;
        }
    }
    return true;
}
