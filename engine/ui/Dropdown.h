#pragma once
// A choice from a list of texts. A click, a tap or submit opens the list over everything (a
// modal: nothing else takes input while it is open) with the current choice focused; choosing
// an item sets Value and raises OnValueChanged; back, Escape, controller B or a tap outside
// the list close it unchanged. Long lists scroll. CaptionText shows the current option.
#include <string>
#include <vector>

#include "engine/ui/Selectable.h"

class Text;
class GameObject;

class Dropdown : public Selectable {
public:
    Ref<Text> CaptionText;
    /// Rows shown before the list scrolls.
    int MaxVisibleRows = 7;
    Action<int> OnValueChanged;

    void Awake() override;
    void OnDisable() override;

    const std::vector<std::string>& Options() const { return m_Options; }
    void ClearOptions();
    void AddOptions(const std::vector<std::string>& options);
    /// -1 while there are no options.
    int Value() const { return m_Value; }
    /// Clamped to the options; raises OnValueChanged when it changes.
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    void RefreshShownValue();

    bool IsExpanded() const { return static_cast<bool>(m_List); }
    void Show();
    void Hide();
    /// The list's item `index` while open (automation and tests), else nullptr.
    GameObject* Item(int index) const;

    void OnPointerClick(PointerEventData& e) override;
    void OnSubmit() override;
    bool OnCancel() override;

private:
    std::vector<std::string> m_Options;
    int m_Value = -1;
    Ref<GameObject> m_List;
    std::vector<Ref<GameObject>> m_Items;
};
