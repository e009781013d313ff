// The unlock rules of cars and tracks, decided from the player profile.
#include "game/config/LockedContent.h"

#include "game/config/TrackPreset.h"
#include "game/profile/PlayerProfile.h"

bool LockedContent::IsUnlocked() const {
    switch (Unlock) {
        case UnlockType::Unlocked: return true;
        case UnlockType::UnlockByMoney: return PlayerProfile::ObjectIsBought(this);
        case UnlockType::UnlockByTrackComleted: return PlayerProfile::TrackIsComplited(GetCompleteTrackForUnlock());
    }
    // Reached when Unlock holds a value that no case handles; such content counts as locked.
    return false;
}

bool LockedContent::CanUnlock() const {
    return Unlock == UnlockType::UnlockByMoney && PlayerProfile::Money() >= Price;
}

bool LockedContent::TryUnlock() {
    if (!CanUnlock()) return false;
    PlayerProfile::SetMoney(PlayerProfile::Money() - Price);  // raises OnMoneyChanged first
    // The OnMoneyChanged handlers have already run by now, so inside them IsUnlocked() does not
    // yet see this purchase.
    PlayerProfile::SetObjectAsBought(this);
    return true;
}
