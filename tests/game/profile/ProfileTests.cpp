/*
 * Exercises the player's saved progress: nickname, money, records, car colours, and the unlocking
 * of cars and tracks. PlayerProfile writes to PlayerPrefs under fixed keys or keys built from a
 * preset's name, and tests reopen the store to prove that a value was really saved. Presets decide
 * whether they are unlocked from the money, the bought mark and the completed tracks held there. A
 * purchase writes the money first and the mark second. OnMoneyChanged fires before the new amount
 * is stored, so a handler has to use its argument and not Money().
 */
#include <vector>

#include "ProfileFixture.h"
#include "engine/core/Random.h"
#include "engine/core/World.h"
#include "game/profile/C.h"
#include "game/profile/PlayerProfile.h"
#include "game/profile/TotalMoney.h"

namespace {

using GameBalance::CarColorPreset;
using GameBalance::CarPreset;
using GameBalance::TrackPreset;
using Unlock = LockedContent::UnlockType;

class Profile : public ProfileStore {
protected:
    void TearDown() override {
        // The event is static, and the handlers added by tests capture their locals by reference.
        PlayerProfile::OnMoneyChanged.Clear();
        ProfileStore::TearDown();
    }
    // Resources owns the new preset and hands back a plain pointer, valid until the record is
    // unloaded.
    TrackPreset* Track(const std::string& name) {
        return GameBalance::Resources::Add(std::make_unique<TrackPreset>(name));
    }
    CarPreset* Car(const std::string& name) {
        auto car = std::make_unique<CarPreset>(name);
        // Entries 1 and 2 share a colour and differ only in smoothness, so a search that ignored
        // smoothness would stop at the wrong one.
        car->m_AvailibleColors = {{Color(1, 0, 0, 1), 0.5f}, {Color(0, 0, 1, 1), 0.5f}, {Color(0, 0, 1, 1), 0.9f}};
        return GameBalance::Resources::Add(std::move(car));
    }
};

TEST_F(Profile, FreshProfileReadsDefaults) {
    EXPECT_EQ(PlayerProfile::Money(), 0);
    EXPECT_EQ(PlayerProfile::TotalScore(), 0);
    EXPECT_EQ(PlayerProfile::BestScore(), 0);
    EXPECT_EQ(PlayerProfile::BestScoreCar(), "--");
    EXPECT_EQ(PlayerProfile::RaceTime(), 0.0f);
    EXPECT_EQ(PlayerProfile::TotalDistance(), 0.0f);
    EXPECT_EQ(PlayerProfile::ServerToken(), "");
    TrackPreset* forest = Track("Forest");
    // A track without a record reads as 0, so a time of zero means that none has been set.
    EXPECT_EQ(PlayerProfile::GetRaceTimeForTrack(forest), 0.0f);
    EXPECT_EQ(PlayerProfile::GetBestLapForTrack(forest), 0.0f);
    EXPECT_FALSE(PlayerProfile::TrackIsComplited(forest));
    EXPECT_FALSE(PlayerProfile::ObjectIsBought(forest));
    EXPECT_EQ(PlayerProfile::GetCarColorIndex(Car("Sprinter")), 0);
}

TEST_F(Profile, NicknameIsCreatedOnceAndKept) {
    // A fixed seed makes the drawn name repeatable.
    Random::InitState(7);
    EXPECT_FALSE(PlayerPrefs::HasKey("nn"));
    std::string first = PlayerProfile::NickName();
    ASSERT_EQ(first.rfind("Player ", 0), 0u) << first;
    // "Player " is seven characters long, so the number starts at index 7.
    int n = std::stoi(first.substr(7));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 99998);
    EXPECT_EQ(PlayerPrefs::GetString("nn"), first) << "stored at the first read";

    Reopen();
    Random::InitState(99);  // a different draw would give a different name
    EXPECT_EQ(PlayerProfile::NickName(), first);
    PlayerProfile::SetNickName("");
    EXPECT_EQ(PlayerProfile::NickName(), first) << "an empty nickname is ignored";
    PlayerProfile::SetNickName("Ayrton");
    Reopen();
    EXPECT_EQ(PlayerProfile::NickName(), "Ayrton");
}

// Going from 0 to 250 reports (250, 0), repeating 250 reports nothing, and going to 100 reports
// (100, 250).
TEST_F(Profile, MoneyNotifiesBeforeStoringAndOnlyOnChange) {
    std::vector<std::pair<int, int>> seen;  // (argument, Money() inside the handler)
    PlayerProfile::OnMoneyChanged.Add([&](int amount) { seen.emplace_back(amount, PlayerProfile::Money()); });
    PlayerProfile::SetMoney(250);
    PlayerProfile::SetMoney(250);
    PlayerProfile::SetMoney(100);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(250, 0));
    EXPECT_EQ(seen[1], std::make_pair(100, 250));
    Reopen();
    EXPECT_EQ(PlayerProfile::Money(), 100);
}

// The price is 500: having exactly 500 is enough and leaves 0, 499 is refused and left untouched,
// and 800 leaves 300.
TEST_F(Profile, PurchaseNeedsThePriceExactly) {
    struct Case {
        int money;
        bool bought;
        int moneyAfter;
    };
    const Case cases[] = {{500, true, 0}, {499, false, 499}, {800, true, 300}};
    for (const Case& c : cases) {
        // Each case starts with no money and no bought marks from the previous one.
        PlayerPrefs::DeleteAll();
        // The amount is part of the name, so each case has its own record and its own bought key.
        CarPreset* car = Car("Sprinter" + std::to_string(c.money));
        car->Unlock = Unlock::UnlockByMoney;
        car->Price = 500;
        PlayerProfile::SetMoney(c.money);
        int notified = 0;
        // The handler is added after the starting money is set, so it counts only the purchase. It
        // captures locals of this round and must be removed before the next round calls SetMoney.
        auto token = PlayerProfile::OnMoneyChanged.Add([&](int) {
            ++notified;
            EXPECT_FALSE(PlayerProfile::ObjectIsBought(car)) << "money is written before the bought mark";
        });
        EXPECT_EQ(car->CanUnlock(), c.bought);
        EXPECT_EQ(car->TryUnlock(), c.bought) << c.money;
        PlayerProfile::OnMoneyChanged.Remove(token);
        EXPECT_EQ(notified, c.bought ? 1 : 0);
        // Reopening affects the store only; the car stays in Resources and reads its bought mark
        // afresh.
        Reopen();
        EXPECT_EQ(PlayerProfile::Money(), c.moneyAfter);
        EXPECT_EQ(car->IsUnlocked(), c.bought);
        EXPECT_EQ(PlayerPrefs::HasKey(car->Name() + "_Bought"), c.bought);
    }
}

TEST_F(Profile, UnlockKinds) {
    TrackPreset* first = Track("Forest");
    TrackPreset* second = Track("Canyon");
    second->Unlock = Unlock::UnlockByTrackComleted;
    second->CompleteTrackForUnlock = first;
    CarPreset* free = Car("Free");
    // With this much money, no refusal below can be due to the price.
    PlayerProfile::SetMoney(1000000);

    EXPECT_TRUE(free->IsUnlocked());
    EXPECT_FALSE(free->CanUnlock()) << "nothing to buy";
    EXPECT_FALSE(free->TryUnlock());
    EXPECT_EQ(PlayerProfile::Money(), 1000000);

    EXPECT_FALSE(second->IsUnlocked());
    EXPECT_FALSE(second->CanUnlock()) << "a track-locked track cannot be bought";
    // Completing the first track unlocks the second without a purchase. The second track's state
    // is worked out from the first one's mark.
    PlayerProfile::SetTrackAsComplited(first);
    Reopen();
    EXPECT_TRUE(second->IsUnlocked());
    // The key's spelling is part of the save format; changing it would lose progress already
    // stored.
    EXPECT_TRUE(PlayerPrefs::HasKey("Forest_Comleted"));

    second->CompleteTrackForUnlock.Reset();  // a missing track to complete never unlocks
    EXPECT_FALSE(second->IsUnlocked());
}

// The profile stores an index into the car's colour list, found by comparing whole entries.
TEST_F(Profile, ColourIndexByValue) {
    CarPreset* car = Car("Sprinter");
    PlayerProfile::SetCarColor(car, {Color(0, 0, 1, 1), 0.9f});  // same colour as entry 1, other smoothness
    Reopen();
    EXPECT_EQ(PlayerProfile::GetCarColorIndex(car), 2);
    ASSERT_TRUE(PlayerProfile::GetCarColor(car).has_value());
    EXPECT_EQ(PlayerProfile::GetCarColor(car)->Smoothness(), 0.9f);
    EXPECT_EQ(PlayerPrefs::GetInt("cci_Sprinter"), 2);

    // A colour that is not in the list is stored as -1, which reads back as no colour.
    PlayerProfile::SetCarColor(car, {Color(0, 1, 0, 1), 0.5f});
    EXPECT_EQ(PlayerProfile::GetCarColorIndex(car), -1);
    EXPECT_FALSE(PlayerProfile::GetCarColor(car).has_value());

    PlayerProfile::SetCarColor(car, {Color(0, 0, 1, 1), 0.9f});
    // The stored index 2 is now past a list of one entry. The range is checked on reading, so the
    // result is empty and not an invalid access.
    car->m_AvailibleColors.resize(1);  // the authored list got shorter
    EXPECT_FALSE(PlayerProfile::GetCarColor(car).has_value());
}

// The literal key names are checked because saved games depend on them, and per-track keys also
// depend on the preset's name.
TEST_F(Profile, RecordsLiveUnderTheirKeys) {
    TrackPreset* forest = Track("Forest");
    PlayerProfile::SetServerToken("eu");
    PlayerProfile::SetTotalScore(12000);
    PlayerProfile::SetBestScore(4000);
    PlayerProfile::SetBestScoreCar("Sprinter");
    // The times and distances here are exact in binary floating point, so they can be compared
    // with plain equality.
    PlayerProfile::SetRaceTime(321.5f);
    PlayerProfile::SetTotalDistance(9000.25f);
    PlayerProfile::SetRaceTimeForTrack(forest, 95.5f);
    PlayerProfile::SetBestLapForTrack(forest, 31.25f);
    PlayerProfile::SetObjectAsBought(forest);
    Reopen();
    EXPECT_EQ(PlayerPrefs::GetString("st"), "eu");
    EXPECT_EQ(PlayerPrefs::GetInt("TotalScore"), 12000);
    EXPECT_EQ(PlayerPrefs::GetInt("BestScore"), 4000);
    EXPECT_EQ(PlayerPrefs::GetString("BestScore_car"), "Sprinter");
    EXPECT_EQ(PlayerPrefs::GetFloat("TimeInRace"), 321.5f);
    EXPECT_EQ(PlayerPrefs::GetFloat("TotalDistance"), 9000.25f);
    EXPECT_EQ(PlayerPrefs::GetFloat("RaceTime_Forest"), 95.5f);
    EXPECT_EQ(PlayerPrefs::GetFloat("LapTime_Forest"), 31.25f);
    EXPECT_TRUE(PlayerPrefs::HasKey("Forest_Bought"));
    EXPECT_EQ(PlayerProfile::GetRaceTimeForTrack(forest), 95.5f);
    EXPECT_EQ(PlayerProfile::BestScoreCar(), "Sprinter");
}

TEST_F(Profile, TotalMoneyFollowsTheMoneyWhileItLives) {
    World world;
    PlayerProfile::SetMoney(40);
    std::string shown;
    GameObject* label = GameObject::Create("MoneyText");
    GameObject* go = GameObject::Create("TotalMoney");
    bool history = false;
    // The hook is static and captures a local, so it has to be reset before the test returns.
    TotalMoney::HasWindowsHistory = [&] { return history; };
    // The hook is wired before creation in a template; here the first text is read back.
    auto* money = go->AddComponent<TotalMoney>();
    // The component works out its text on creation, from the 40 set earlier, without waiting for a
    // change event.
    EXPECT_EQ(money->Text(), "$40");
    money->SetText = [&](const std::string& t) { shown = t; };
    money->TextObject = label;
    // The new text arrives through the money event during this call, with no frame needed. The
    // label's visibility is different: it is updated by the frames below, which ask the hook
    // again.
    PlayerProfile::SetMoney(1250);
    EXPECT_EQ(shown, "$1250");
    world.Frame(1.0f / 60.0f);
    EXPECT_FALSE(label->ActiveSelf()) << "hidden on the first menu page";
    history = true;
    world.Frame(1.0f / 60.0f);
    EXPECT_TRUE(label->ActiveSelf());

    // The frame after Destroy lets the removal finish. The event must then have no handlers, or a
    // later money change would reach a dead component.
    Destroy(go);
    world.Frame(1.0f / 60.0f);
    EXPECT_TRUE(PlayerProfile::OnMoneyChanged.Empty());
    TotalMoney::HasWindowsHistory = nullptr;
}

}  // namespace
