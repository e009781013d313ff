#pragma once
// Every key the game stores or sends: the preferences-store keys of the player profile and of
// the game options, and the network vocabulary of online play (room and player properties,
// event codes, remote call names). Keys are case-sensitive and spelled as stored ("Comleted").
// Composite profile keys are "{0}_{1}": per-track records and the colour index put the constant
// first and the asset name second ("RaceTime_Forest", "cci_Sprinter"); unlock marks put the
// asset name first ("Forest_Bought", "Forest_Comleted").
#include <cstdint>

class C {
public:
    // ---- player profile (preferences store) ----
    static constexpr const char* NickName = "nn";               ///< text
    static constexpr const char* ServerToken = "st";            ///< text, region token
    static constexpr const char* Money = "Money";               ///< integer
    static constexpr const char* TotalScorePrefName = "TotalScore";  ///< integer, career drift score
    static constexpr const char* BestScorePrefName = "BestScore";    ///< integer, best single drift
    /// Second part of "BestScore_car" (text: car of the best drift).
    static constexpr const char* BestScoreCarSuffix = "car";
    static constexpr const char* TimeInRacePrefName = "TimeInRace";  ///< float, seconds
    static constexpr const char* TotalDistance = "TotalDistance";    ///< float, metres
    static constexpr const char* BestRaceTimePrefName = "RaceTime";  ///< + "_" + track: float, seconds
    static constexpr const char* BestLapTimePrefName = "LapTime";    ///< + "_" + track: float, seconds
    static constexpr const char* CarColorIndex = "cci";  ///< profile: + "_" + car; network: player property
    static constexpr const char* Bought = "Bought";      ///< name + "_" + this: presence counts
    static constexpr const char* Comleted = "Comleted";  ///< track + "_" + this: presence counts

    // ---- game options (preferences store) ----
    static constexpr const char* ControlPrefName = "Control";          ///< integer, a ControlType
    static constexpr const char* CameraIndexPrefName = "CameraIndex";  ///< integer
    static constexpr const char* QualityPrefName = "Quality";          ///< integer, quality level
    static constexpr const char* MutePrefName = "Mute";                ///< integer, 1 = muted
    static constexpr const char* EnableAIName = "EnableAI";            ///< integer, 1 = on (default)

    // ---- room custom properties ----
    static constexpr const char* RandomRoom = "rr";   ///< bool, always true; presence counts
    static constexpr const char* RoomCreator = "rc";  ///< text, nickname of the current host
    static constexpr const char* TrackName = "tn";    ///< text, asset name of the next track
                                                      ///< (also the player's track vote)
    // ---- player custom properties ----
    static constexpr const char* CarName = "cn";      ///< text, CarCaption of the player's car
    // CarColorIndex "cci": 32-bit integer, index into the car's AvailibleColors
    static constexpr const char* IsReady = "ir";      ///< bool
    static constexpr const char* IsLoaded = "il";     ///< bool
    static constexpr const char* PlayerPing = "pt";   ///< 32-bit integer, milliseconds

    // ---- events (codes) and remote calls ----
    static constexpr uint8_t StartRaceEvent = 0;    ///< no content
    static constexpr uint8_t CarFinishedEvent = 1;  ///< int32: network view id of the car
    static constexpr const char* UpdateTotalScore = "UpdateTotalScore";  ///< float: total drift score
    static constexpr const char* RPCOnFinishRace = "RPCOnFinishRace";    ///< float: race time, s
};
