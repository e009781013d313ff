#pragma once
// The player profile: everything the game remembers about the player between runs. Every read
// goes to the preferences store (no cache); keys are those of C.h. Records are named by their
// asset name. A null record reads as "no entry" and writing for it does nothing.
#include <optional>
#include <string>

#include "engine/core/Action.h"
#include "game/config/CarPreset.h"
#include "game/config/TrackPreset.h"

class PlayerProfile {
public:
    /// Raised with the new amount before the amount is stored, so a handler reading Money()
    /// still sees the old value. Not raised when the amount does not change.
    static inline Action<int> OnMoneyChanged;

    /// The "nn" entry; the first read without one stores "Player n" (n uniform in 0..99998).
    static std::string NickName();
    /// Stores the nickname; an empty text is ignored.
    static void SetNickName(const std::string& name);
    static std::string ServerToken();
    static void SetServerToken(const std::string& token);

    static int Money();
    static void SetMoney(int money);
    static int TotalScore();
    static void SetTotalScore(int score);
    static int BestScore();
    static void SetBestScore(int score);
    /// Car of the best drift, "--" when none.
    static std::string BestScoreCar();
    static void SetBestScoreCar(const std::string& car);
    /// Career time spent racing, seconds.
    static float RaceTime();
    static void SetRaceTime(float seconds);
    /// Career distance driven, metres.
    static float TotalDistance();
    static void SetTotalDistance(float metres);

    /// Best total race time on a track, seconds; 0 means no record.
    static float GetRaceTimeForTrack(const GameBalance::TrackPreset* track);
    static void SetRaceTimeForTrack(const GameBalance::TrackPreset* track, float seconds);
    /// Best lap on a track, seconds; 0 means no record.
    static float GetBestLapForTrack(const GameBalance::TrackPreset* track);
    static void SetBestLapForTrack(const GameBalance::TrackPreset* track, float seconds);

    static void SetObjectAsBought(const LockedContent* content);
    static bool ObjectIsBought(const LockedContent* content);
    static void SetTrackAsComplited(const GameBalance::TrackPreset* track);
    static bool TrackIsComplited(const GameBalance::TrackPreset* track);

    /// Index into the car's AvailibleColors; 0 when absent, -1 for a colour that was not in the list.
    static int GetCarColorIndex(const GameBalance::CarPreset* car);
    /// Stores the position of `color` in the car's list (value equality of colour and
    /// smoothness), or -1 when it is not there.
    static void SetCarColor(const GameBalance::CarPreset* car, const GameBalance::CarColorPreset& color);
    /// The car's chosen colour; empty when the stored index is outside the car's current list.
    static std::optional<GameBalance::CarColorPreset> GetCarColor(const GameBalance::CarPreset* car);

    /// The stored keys, for tools and tests ("RaceTime_Forest", "Forest_Bought", ...).
    static std::string Key(const char* first, const std::string& second);
};
