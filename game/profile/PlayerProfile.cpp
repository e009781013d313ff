/*
 * Translates each question about the player into a store lookup. Per-asset keys are built from the
 * asset's Name() on every call, so renaming an asset cuts it off from its saved records. Colours
 * are saved as positions in the car's list and turned back into presets on reading, which makes
 * the order of that list part of the saved data. The score, time and distance setters store what
 * they are given without comparing it to the old value, so the caller decides what counts as a
 * record.
 */
#include "game/profile/PlayerProfile.h"

#include "engine/core/Format.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "game/config/ActionExtentions.h"
#include "game/profile/C.h"

std::string PlayerProfile::Key(const char* first, const std::string& second) {
    return Format("{0}_{1}", first, second);
}

namespace {
// Reads the name through the pointer without a test; the callers check for null first.
std::string NameFirst(const Object* o, const char* suffix) { return Format("{0}_{1}", o->Name(), suffix); }
}  // namespace

std::string PlayerProfile::NickName() {
    // The generated name is stored at once, because otherwise each read would draw a new number
    // and the player's name would keep changing.
    if (!PlayerPrefs::HasKey(C::NickName))
        PlayerPrefs::SetString(C::NickName, Format("Player {0}", Random::Range(0, 99999)));
    return PlayerPrefs::GetString(C::NickName);
}

void PlayerProfile::SetNickName(const std::string& name) {
    if (!name.empty()) PlayerPrefs::SetString(C::NickName, name);
}

std::string PlayerProfile::ServerToken() { return PlayerPrefs::GetString(C::ServerToken, ""); }
void PlayerProfile::SetServerToken(const std::string& token) { PlayerPrefs::SetString(C::ServerToken, token); }

int PlayerProfile::Money() { return PlayerPrefs::GetInt(C::Money, 0); }

void PlayerProfile::SetMoney(int money) {
    // A missing entry counts as 0, so setting 0 on a new profile neither raises the event nor
    // writes the key.
    if (money == Money()) return;
    // Handlers should use the argument: going from 500 to 300, Money() still returns 500 here. An
    // amount set by a handler would be overwritten by the next line.
    ActionExtentions::SafeInvoke(OnMoneyChanged, money);
    PlayerPrefs::SetInt(C::Money, money);
}

int PlayerProfile::TotalScore() { return PlayerPrefs::GetInt(C::TotalScorePrefName, 0); }
void PlayerProfile::SetTotalScore(int score) { PlayerPrefs::SetInt(C::TotalScorePrefName, score); }
int PlayerProfile::BestScore() { return PlayerPrefs::GetInt(C::BestScorePrefName, 0); }
void PlayerProfile::SetBestScore(int score) { PlayerPrefs::SetInt(C::BestScorePrefName, score); }
std::string PlayerProfile::BestScoreCar() {
    return PlayerPrefs::GetString(Key(C::BestScorePrefName, C::BestScoreCarSuffix), "--");
}
void PlayerProfile::SetBestScoreCar(const std::string& car) {
    PlayerPrefs::SetString(Key(C::BestScorePrefName, C::BestScoreCarSuffix), car);
}
float PlayerProfile::RaceTime() { return PlayerPrefs::GetFloat(C::TimeInRacePrefName, 0.0f); }
void PlayerProfile::SetRaceTime(float seconds) { PlayerPrefs::SetFloat(C::TimeInRacePrefName, seconds); }
float PlayerProfile::TotalDistance() { return PlayerPrefs::GetFloat(C::TotalDistance, 0.0f); }
void PlayerProfile::SetTotalDistance(float metres) { PlayerPrefs::SetFloat(C::TotalDistance, metres); }

float PlayerProfile::GetRaceTimeForTrack(const GameBalance::TrackPreset* track) {
    // Callers comparing times must treat 0 separately, since no real time is below it.
    return track ? PlayerPrefs::GetFloat(Key(C::BestRaceTimePrefName, track->Name()), 0.0f) : 0.0f;
}
void PlayerProfile::SetRaceTimeForTrack(const GameBalance::TrackPreset* track, float seconds) {
    if (track) PlayerPrefs::SetFloat(Key(C::BestRaceTimePrefName, track->Name()), seconds);
}
float PlayerProfile::GetBestLapForTrack(const GameBalance::TrackPreset* track) {
    return track ? PlayerPrefs::GetFloat(Key(C::BestLapTimePrefName, track->Name()), 0.0f) : 0.0f;
}
void PlayerProfile::SetBestLapForTrack(const GameBalance::TrackPreset* track, float seconds) {
    if (track) PlayerPrefs::SetFloat(Key(C::BestLapTimePrefName, track->Name()), seconds);
}

void PlayerProfile::SetObjectAsBought(const LockedContent* content) {
    // The 0 is a placeholder and does not mean "not bought": ObjectIsBought() only looks for the
    // key.
    if (content) PlayerPrefs::SetInt(NameFirst(content, C::Bought), 0);
}
bool PlayerProfile::ObjectIsBought(const LockedContent* content) {
    return content && PlayerPrefs::HasKey(NameFirst(content, C::Bought));
}
void PlayerProfile::SetTrackAsComplited(const GameBalance::TrackPreset* track) {
    if (track) PlayerPrefs::SetInt(NameFirst(track, C::Comleted), 0);
}
bool PlayerProfile::TrackIsComplited(const GameBalance::TrackPreset* track) {
    // A null track is never complete, so content that waits for a track but has none set stays
    // locked.
    return track && PlayerPrefs::HasKey(NameFirst(track, C::Comleted));
}

int PlayerProfile::GetCarColorIndex(const GameBalance::CarPreset* car) {
    return car ? PlayerPrefs::GetInt(Key(C::CarColorIndex, car->Name()), 0) : 0;
}

void PlayerProfile::SetCarColor(const GameBalance::CarPreset* car, const GameBalance::CarColorPreset& color) {
    if (!car) return;
    const auto& colors = car->AvailibleColors();
    int index = -1;
    for (size_t i = 0; i < colors.size(); ++i) {
        // The first match wins, so a colour listed twice is stored under its lower position.
        if (colors[i] == color) {
            index = static_cast<int>(i);
            break;
        }
    }
    PlayerPrefs::SetInt(Key(C::CarColorIndex, car->Name()), index);
}

std::optional<GameBalance::CarColorPreset> PlayerProfile::GetCarColor(const GameBalance::CarPreset* car) {
    if (!car) return std::nullopt;
    int index = GetCarColorIndex(car);
    const auto& colors = car->AvailibleColors();
    // Covers both the stored -1 and a list that has become shorter: index 4 with 3 colours left
    // gives no colour. The check comes before the cast, which would turn -1 into a huge position.
    if (index < 0 || index >= static_cast<int>(colors.size())) return std::nullopt;
    return colors[static_cast<size_t>(index)];
}
