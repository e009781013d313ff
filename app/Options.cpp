#include "app/Options.h"

#include <cstdlib>
#include <functional>
#include <map>

namespace {

// Accepts a whole decimal number from -1000000 to 1000000 and writes out only on success, so a
// rejected text leaves the caller's value as it was. Tighter limits, such as 0 to 64 for --ai,
// belong to the handlers.
bool ToInt(const std::string& s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    // The empty text needs its own test because strtol then stops at the terminator, just as after
    // a good number. For "12x" it stops at the x, so *end is not the terminator and the text is
    // refused. A number too big for long comes back as the largest or smallest long and fails the
    // range test, which also keeps the cast to int below from losing anything.
    if (s.empty() || *end != '\0' || v < -1000000 || v > 1000000) return false;
    out = static_cast<int>(v);
    return true;
}

// Same contract as ToInt for fractions from 0 to 1e7. With negatives refused, a field whose
// default is -1.0, such as seconds, can't be given a negative value by a successful parse.
bool ToDouble(const std::string& s, double& out) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    // strtod also understands "nan" and "inf". Writing !(v >= 0.0) instead of v < 0.0 refuses NaN,
    // for which every ordered comparison is false; infinity fails the upper limit.
    if (s.empty() || *end != '\0' || !(v >= 0.0) || v > 1e7) return false;
    out = v;
    return true;
}

}  // namespace

// The text is written by hand and not built from the tables in ParseOptions, so an option added or
// changed there has to be edited here as well. Line breaks and quotes inside the raw string are
// printed as they stand; a closing parenthesis directly followed by a double quote would end it
// early.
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
  --mobile               behave as on a phone: touch layout, mobile frame rate, the mouse
                         acts as one finger and targets are finger-sized
  --ui-script FILE       drive the menus from a script of automation commands (docs/ui.md)
  --touch-scheme S       arrows, wheel or tilt: the on-screen controls with --mobile (kept)
  --width W --height H   window size (default: the settings' size, 1280x720 at first)
  --fullscreen           start in fullscreen (F11 toggles; default: the settings' choice)
  --log-level L          info, warning or error

Driving and racing:
  --list tracks|cars     print the tracks or cars with captions and regimes
  --list bindings        print every input action with its keys and controller buttons
  --list records         print the profile: money, career totals, each track's records
  --bind A=keys=K;buttons=B   rebind action A (kept for later runs), e.g.
                         --bind "Jump=keys=Space,LeftShift;buttons=A"
  --drive-test CAR|all   measure 0-100 km/h, top speed, braking and grip on the test ground
  --input FILE           replay a scripted input file (with --drive-test or --race)
  --track-report TRACK   print the speed zones of TRACK and each car's limit lap on it
  --race TRACK           start a race on TRACK
  --car CAR              the player's car (default: the first of the regime)
  --ai N                 number of computer cars
  --laps N               number of laps
  --autopilot            the computer drives the player's car
  --exit-after-race      print the final standings when the race ends and exit

Online:
  --lobby                open the online lobby (region, rooms, room screen); with --ui-script
                         a script drives it
  --real-time            headless frames follow the clock (as online games always do)
  --online STEPS         play online: comma-separated steps of create (a room), list (join
                         the first listed room), random (random matchmaking), leave; then
                         choose the car (--car), get ready and race (--online-races N times)
  --region TOKEN         the region to play in (kept in the profile)
  --region-server T=H:P  region T is served at host H, port P (repeatable)
  --nick NAME            the nickname other players see (kept in the profile)
  --online-track TRACK   the track of the room (master client)
  --start-players N      the master client starts once N players are in and ready (default 2)
  --online-races N       races before leaving the room (default 1)
  --room-size N          player limit of the rooms this game creates (default 4)
  --finish-seconds N     length of the finish countdown after the first car finishes
  --kept-seconds N       how long rooms made here keep the place of a dropped player
  --net-timeout-ms N     no sign of the server for this long counts as a lost connection
  --load-timeout S       longest wait on the loading screen for the other players
  --net-trace FILE       write every car's position 10 times a second (service time)
  --screenshot FILE      write a PNG of the frame after --after seconds, then exit
  --after SECONDS        game time before the screenshot (default 3)
  --screenshots DIR      walk every menu screen and write one PNG per screen into DIR
)";
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
    using Handler = std::function<bool(const std::string&)>;
    // Each entry points straight into the caller's struct, so two spellings can share one bool, as
    // --help and -h do. Finding a switch can only set it to true; repeating it changes nothing.
    std::map<std::string, bool*> flags = {
        {"--help", &o.help},         {"-h", &o.help},
        {"--version", &o.version},   {"--headless", &o.headless},
        {"--mobile", &o.mobile},     {"--autopilot", &o.autopilot},
        {"--exit-after-race", &o.exitAfterRace}, {"--fullscreen", &o.fullscreen},
        {"--lobby", &o.lobby},       {"--real-time", &o.realTime},
    };
    // Handlers capture o by reference and live only for this call. Most store first and check
    // second: --ai 70 leaves 70 in o.ai and then returns false. A repeated option overwrites its
    // earlier value, except those that push_back, which gather every value in command-line order.
    // The lower limits of --ai and --laps keep -1 free to mean "not given", which StartRace relies
    // on: --ai 0 asks for no computer cars, while leaving it out keeps the track's own number.
    std::map<std::string, Handler> values = {
        {"--seconds", [&](const std::string& v) { return ToDouble(v, o.seconds); }},
        {"--after", [&](const std::string& v) { return ToDouble(v, o.after); }},
        {"--data-dir", [&](const std::string& v) { o.dataDir = v; return !v.empty(); }},
        {"--seed", [&](const std::string& v) {
             // The seed is an unsigned long long, wider than the range ToInt allows, so it is
             // parsed here with the same empty and trailing-text tests.
             char* end = nullptr;
             o.seed = std::strtoull(v.c_str(), &end, 10);
             // The default seed is 1, so the value alone could not tell --seed 1 from no --seed at
             // all.
             o.seedGiven = true;
             return !v.empty() && *end == '\0';
         }},
        {"--content", [&](const std::string& v) { o.contentDirs.push_back(v); return !v.empty(); }},
        {"--drive-test", [&](const std::string& v) { o.driveTest = v; return !v.empty(); }},
        {"--track-report", [&](const std::string& v) { o.trackReport = v; return !v.empty(); }},
        {"--input", [&](const std::string& v) { o.inputFile = v; return !v.empty(); }},
        {"--ui-script", [&](const std::string& v) { o.uiScript = v; return !v.empty(); }},
        {"--race", [&](const std::string& v) { o.race = v; return !v.empty(); }},
        {"--car", [&](const std::string& v) { o.car = v; return !v.empty(); }},
        {"--ai", [&](const std::string& v) { return ToInt(v, o.ai) && o.ai >= 0 && o.ai <= 64; }},
        {"--laps", [&](const std::string& v) { return ToInt(v, o.laps) && o.laps >= 1 && o.laps <= 100; }},
        {"--touch-scheme", [&](const std::string& v) {
             o.touchScheme = v;
             // The comparison is exact, including case: "Wheel" is refused.
             return v == "arrows" || v == "wheel" || v == "tilt";
         }},
        {"--list", [&](const std::string& v) { o.list = v; return v == "tracks" || v == "cars" || v == "bindings" || v == "records"; }},
        {"--bind", [&](const std::string& v) { o.bindings.push_back(v); return v.find('=') != std::string::npos; }},
        {"--online", [&](const std::string& v) { o.online = v; return !v.empty(); }},
        {"--region", [&](const std::string& v) { o.region = v; return !v.empty(); }},
        {"--region-server", [&](const std::string& v) {
             o.regionServers.push_back(v);
             return v.find('=') != std::string::npos && v.rfind(':') > v.find('=');
         }},
        {"--nick", [&](const std::string& v) { o.nick = v; return !v.empty(); }},
        {"--online-track", [&](const std::string& v) { o.onlineTrack = v; return !v.empty(); }},
        {"--start-players", [&](const std::string& v) { return ToInt(v, o.startPlayers) && o.startPlayers >= 1; }},
        {"--room-size", [&](const std::string& v) { return ToInt(v, o.roomSize) && o.roomSize >= 2 && o.roomSize <= 16; }},
        {"--online-races", [&](const std::string& v) { return ToInt(v, o.onlineRaces) && o.onlineRaces >= 1; }},
        {"--finish-seconds", [&](const std::string& v) { return ToInt(v, o.finishSeconds) && o.finishSeconds >= 0; }},
        {"--kept-seconds", [&](const std::string& v) { return ToInt(v, o.keptSeconds) && o.keptSeconds >= 0; }},
        {"--net-timeout-ms", [&](const std::string& v) { return ToInt(v, o.netTimeoutMs) && o.netTimeoutMs >= 200; }},
        {"--load-timeout", [&](const std::string& v) { return ToDouble(v, o.loadTimeout); }},
        {"--net-trace", [&](const std::string& v) { o.netTrace = v; return !v.empty(); }},
        {"--screenshot", [&](const std::string& v) { o.screenshot = v; return !v.empty(); }},
        {"--screenshots", [&](const std::string& v) { o.screenshotsDir = v; return !v.empty(); }},
        {"--width", [&](const std::string& v) { o.sizeGiven = true; return ToInt(v, o.width) && o.width >= 64; }},
        {"--height", [&](const std::string& v) { o.sizeGiven = true; return ToInt(v, o.height) && o.height >= 64; }},
        {"--log-level", [&](const std::string& v) {
             o.logLevel = v;
             return v == "info" || v == "warning" || v == "error";
         }},
    };
    // argv[0] is the program's name, so options start at 1. With no arguments the loop does not
    // run and the defaults stand.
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
        // Tested before i moves on, so the read of the next argument stays within argc.
        if (i + 1 >= argc) {
            error = "option " + a + " needs a value";
            return false;
        }
        // The next argument is taken as the value whatever it looks like, and ++i keeps the loop
        // from reading it again as an option. In "--race --laps 3" the track becomes "--laps", and
        // the 3 is then reported as an unknown option.
        std::string value = argv[++i];
        if (!v->second(value)) {
            error = "bad value '" + value + "' for " + a;
            return false;
        }
    }
    // Only single values have been checked by now. Whether a named track or car exists, or the
    // grid has room for the computer cars, is decided in StartRace, once content can be looked up.
    return true;
}
