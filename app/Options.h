#pragma once
// Command line of racer. Every option of every mode is parsed here, in one place.
#include <string>
#include <vector>

struct Options {
    bool help = false;
    bool version = false;
    bool headless = false;        ///< no window, no audio device, virtual clock
    double seconds = -1.0;        ///< --seconds N: run N seconds of game time, then exit 0
    std::string dataDir;          ///< --data-dir DIR: folder of the preferences store
    unsigned long long seed = 1;  ///< --seed N: the random seed of the run
    bool seedGiven = false;       ///< --seed was on the command line
    bool mobile = false;          ///< --mobile: report a mobile platform (touch layout, 30 fps)
    std::vector<std::string> contentDirs;  ///< --content DIR (repeatable): extra cars and tracks

    std::string driveTest;  ///< --drive-test CAR|all
    std::string inputFile;  ///< --input FILE: scripted input to replay

    std::string race;      ///< --race TRACK
    std::string car;       ///< --car CAR
    int ai = -1;           ///< --ai N computer cars
    int laps = -1;         ///< --laps N
    bool autopilot = false;
    bool exitAfterRace = false;
    std::string list;      ///< --list tracks|cars|bindings
    std::vector<std::string> bindings;  ///< --bind ACTION=keys=...;buttons=... (repeatable)

    std::string screenshot;  ///< --screenshot FILE
    std::string screenshotsDir;  ///< --screenshots DIR: a PNG of every menu screen
    double after = -1.0;     ///< --after SECONDS of game time before the screenshot

    int width = 1280;
    int height = 720;
    bool sizeGiven = false;  ///< --width or --height was on the command line
    bool fullscreen = false;
    std::string logLevel;  ///< --log-level info|warning|error
};

/// Parses argv. On a bad command line returns false with a message naming the option.
bool ParseOptions(int argc, char** argv, Options& out, std::string& error);
std::string UsageText();
