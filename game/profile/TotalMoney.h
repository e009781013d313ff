#pragma once
// Shows the player's money as "$<amount>" on a menu text. The text element belongs to the
// interface toolkit: SetText is the hook that writes it, TextObject the element's scene object,
// which is shown only while the window stack has a history (not on the first menu page).
#include <functional>
#include <string>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

class TotalMoney : public Component {
public:
    /// Writes the text element (set when the component is wired to its text).
    std::function<void(const std::string&)> SetText;
    /// The text element's scene object.
    Ref<GameObject> TextObject;
    /// WindowsController::HasWindowsHistory, set by the window stack; unset reads as false.
    static inline std::function<bool()> HasWindowsHistory;

    void Awake() override;
    void Update() override;
    void OnDestroy() override;

    /// The text becomes "$<amount>".
    void SetMoney(int amount);
    /// The last text written.
    const std::string& Text() const { return m_Text; }

private:
    std::string m_Text;
    uint64_t m_Token = 0;
};
