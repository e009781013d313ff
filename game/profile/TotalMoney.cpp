/*
 * Keeps a money label in step with the profile by subscribing to its change event, and shows the
 * label only while HasWindowsHistory is set and returns true.
 */
#include "game/profile/TotalMoney.h"

#include "engine/core/Format.h"
#include "game/profile/PlayerProfile.h"

void TotalMoney::Awake() {
    m_Token = PlayerProfile::OnMoneyChanged.Add([this](int amount) { SetMoney(amount); });
    SetMoney(PlayerProfile::Money());
}

void TotalMoney::SetMoney(int amount) {
    m_Text = Format("${0}", amount);
    if (SetText) SetText(m_Text);
}

void TotalMoney::Update() {
    GameObject* text = TextObject.Get();
    if (!text) return;
    bool show = HasWindowsHistory && HasWindowsHistory();
    if (text->ActiveSelf() != show) text->SetActive(show);
}

void TotalMoney::OnDestroy() {
    // The handler captures this, so it must not outlive the component.
    PlayerProfile::OnMoneyChanged.Remove(m_Token);
    m_Token = 0;
}
