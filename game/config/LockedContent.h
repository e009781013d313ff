#pragma once
// Content that must be earned: the base of car and track presets. Whether it is unlocked is
// decided from the player profile; IsUnlocked, CanUnlock and TryUnlock live with the profile
// (game/profile/LockedContent.cpp), which is the part that knows money and marks.
#include <cstdint>

#include "game/config/DataAsset.h"

namespace GameBalance {
class TrackPreset;
}

class LockedContent : public DataAsset {
public:
    enum class UnlockType : int32_t {
        Unlocked = 0,               ///< always available
        UnlockByMoney = 1,          ///< available once bought for Price
        UnlockByTrackComleted = 2,  ///< available once CompleteTrackForUnlock has been completed
    };

    using DataAsset::DataAsset;

    UnlockType GetUnlockType() const { return Unlock; }
    int GetPrice() const { return Price; }
    /// The track to complete, or nullptr when empty or destroyed.
    GameBalance::TrackPreset* GetCompleteTrackForUnlock() const { return CompleteTrackForUnlock.Get(); }

    /// Unlocked: true; UnlockByMoney: bought; UnlockByTrackComleted: that track completed.
    bool IsUnlocked() const;
    /// True only for UnlockByMoney content while the player's money is at least Price.
    bool CanUnlock() const;
    /// When CanUnlock: takes Price from the money, marks the content bought, returns true.
    bool TryUnlock();

    // Authored (written by the content loader and by tests).
    UnlockType Unlock = UnlockType::Unlocked;
    int Price = 0;  ///< money
    Ref<GameBalance::TrackPreset> CompleteTrackForUnlock;
};
