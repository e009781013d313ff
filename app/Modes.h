#pragma once
// The parts of racer's start-up that each subsystem provides, one file each in app/.
#include <string>

#include "app/Options.h"

class World;
namespace GameBalance {
class TrackPreset;
class CarPreset;
}  // namespace GameBalance

/// Loads the settings records and the cars and tracks (shipped, then --content folders) and
/// registers the scene builders and templates made from them. On a broken data file returns
/// false with a message naming the file, the field and the reason.  (ContentBoot.cpp)
bool BootContent(const Options& options, std::string& error);

/// The loaded track whose name or scene name is `name`, the car whose name is `name`; null when
/// there is none.  (RaceMode.cpp)
GameBalance::TrackPreset* FindTrack(const std::string& name);
GameBalance::CarPreset* FindCar(const std::string& name);

/// --list tracks|cars. Returns the exit status.  (RaceMode.cpp)
int RunList(const Options& options);
/// --drive-test: drives each car on the test ground and prints its figures.  (DriveTestMode.cpp)
int RunDriveTest(const Options& options);
/// --track-report: the speed zones of a track and each car's limit lap on it.  (TrackReportMode.cpp)
int RunTrackReport(const Options& options);
/// --race: sets the launch parameters and queues the race scenes. Returns false (with a
/// message) when the track or car is unknown.  (RaceMode.cpp)
bool StartRace(const Options& options, std::string& error);
/// --bind ACTION=keys=K1,K2;buttons=B1: stores each binding; false with a message on a bad one.
/// (BindingsMode.cpp)
bool ApplyBindings(const Options& options, std::string& error);
/// --list bindings: every action with its keys and controller buttons.  (BindingsMode.cpp)
int RunListBindings(const Options& options);

/// --online and its settings: region servers, nickname, countdowns, time-outs; installs the
/// online race. False (with a message) on a bad value.  (OnlineMode.cpp)
bool ConfigureOnline(const Options& options, std::string& error);
/// --online STEPS: the headless online player (lobby, room, races).  (OnlineMode.cpp)
bool StartOnline(const Options& options, std::string& error);

/// --lobby: the online lobby window; online races come back to it.  (OnlineMode.cpp)
bool StartLobby(const Options& options, std::string& error);

/// The first scene when no mode is given: the start screen.  (RaceMode.cpp)
void StartDefaultScene(const Options& options);

/// Runs frames until the game quits or --seconds / --screenshot end it; returns the exit
/// status. Headless: a virtual clock of 60 frames a second. Windowed: SDL2 + OpenGL.  (Loop.cpp)
int RunLoop(const Options& options, World& world);
