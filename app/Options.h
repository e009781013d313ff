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
    std::string touchScheme;      ///< --touch-scheme arrows|wheel|tilt (stored in the options)
    std::vector<std::string> contentDirs;  ///< --content DIR (repeatable): extra cars and tracks

    std::string driveTest;  ///< --drive-test CAR|all
    std::string inputFile;  ///< --input FILE: scripted input to replay
    std::string uiScript;   ///< --ui-script FILE: automation commands for the interface

    std::string trackReport;  ///< --track-report TRACK
    std::string race;      ///< --race TRACK
    std::string car;       ///< --car CAR
    int ai = -1;           ///< --ai N computer cars
    int laps = -1;         ///< --laps N
    bool autopilot = false;
    bool exitAfterRace = false;
    std::string list;      ///< --list tracks|cars|bindings|records
    std::vector<std::string> bindings;  ///< --bind ACTION=keys=...;buttons=... (repeatable)

    // Online play (headless online player, tests and load runs).
    bool lobby = false;        ///< --lobby: open the online lobby window
    bool realTime = false;     ///< --real-time: headless frames paced to the clock
    std::string online;        ///< --online STEPS: create, list, random, leave (comma-separated)
    std::string region;        ///< --region TOKEN: the region to play in (stored in the profile)
    std::vector<std::string> regionServers;  ///< --region-server TOKEN=HOST:PORT (repeatable)
    std::string nick;          ///< --nick NAME: the player's nickname (stored in the profile)
    std::string onlineTrack;   ///< --online-track TRACK: the room's track (master)
    int startPlayers = -1;     ///< --start-players N: the master starts with N players ready
    int roomSize = -1;         ///< --room-size N: player limit of rooms this game creates
    int onlineRaces = 1;       ///< --online-races N: races before leaving the room
    int finishSeconds = -1;    ///< --finish-seconds N: the finish countdown
    int keptSeconds = -1;      ///< --kept-seconds N: places kept in rooms this game creates
    int netTimeoutMs = -1;     ///< --net-timeout-ms N: no sign of the server for this long: lost
    double loadTimeout = -1.0; ///< --load-timeout S: longest wait for players to load
    std::string netTrace;      ///< --net-trace FILE: positions of every car, 10 per second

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
