/*
 * Keeps the option texts and the index of the chosen one, and builds the pop-up list from scratch
 * each time it opens. Show puts a full-screen modal under the outermost canvas with one row per
 * option; a row's click goes through SetValue and then Hide, while back and the backdrop go
 * straight to Hide. m_List doubles as the open flag: it is set once the list is built and cleared
 * first on closing. Changes to the options or the index end in RefreshShownValue, so the caption
 * follows m_Value, which is -1 exactly while there are no options.
 */
#include "engine/ui/Dropdown.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"

namespace {

/// One row of an open list: back closes the list instead of leaving the screen.
class DropdownItem : public Button {
public:
    Ref<Dropdown> Owner;
    // Returns true even when the owner is gone, so the press is used up here and RequestBack does
    // not go on to raise BackRequested.
    bool OnCancel() override {
        if (Dropdown* d = Owner.Get()) d->Hide();
        return true;
    }
};

/// The full-screen catch behind an open list: a tap outside closes it.
class DropdownBlocker : public Selectable {
public:
    Ref<Dropdown> Owner;
    void OnPointerClick(PointerEventData&) override {
        if (Dropdown* d = Owner.Get()) d->Hide();
    }
};

}  // namespace

void Dropdown::Awake() {
    Selectable::Awake();
    RefreshShownValue();
}

void Dropdown::OnDisable() {
    // The list hangs under the canvas, not under this object, so switching the drop-down off would
    // not take the modal with it.
    Hide();
    Selectable::OnDisable();
}

void Dropdown::ClearOptions() {
    m_Options.clear();
    m_Value = -1;
    RefreshShownValue();
}

void Dropdown::AddOptions(const std::vector<std::string>& options) {
    m_Options.insert(m_Options.end(), options.begin(), options.end());
    // The first options added select index 0 without raising OnValueChanged; later additions leave
    // the current choice alone.
    if (m_Value < 0 && !m_Options.empty()) m_Value = 0;
    RefreshShownValue();
}

void Dropdown::SetValueWithoutNotify(int index) {
    // The empty case is split off because std::clamp needs low <= high, and the upper bound would
    // be -1. With 3 options, 7 becomes 2 and -4 becomes 0.
    m_Value = m_Options.empty() ? -1 : std::clamp(index, 0, static_cast<int>(m_Options.size()) - 1);
    RefreshShownValue();
}

void Dropdown::SetValue(int index) {
    const int old = m_Value;
    SetValueWithoutNotify(index);
    if (m_Value != old) OnValueChanged.Invoke(m_Value);
}

void Dropdown::RefreshShownValue() {
    if (Text* t = CaptionText.Get()) t->SetText(m_Value >= 0 ? m_Options[static_cast<size_t>(m_Value)] : "");
}

void Dropdown::OnPointerClick(PointerEventData&) {
    if (IsExpanded()) Hide();
    else Show();
}

void Dropdown::OnSubmit() { Show(); }

bool Dropdown::OnCancel() {
    if (!IsExpanded()) return false;
    Hide();
    return true;
}

GameObject* Dropdown::Item(int index) const {
    if (index < 0 || index >= static_cast<int>(m_Items.size())) return nullptr;
    return m_Items[static_cast<size_t>(index)].Get();
}

void Dropdown::Show() {
    // Having options also means m_Value is a valid index, so exactly one row below is the chosen
    // one.
    if (IsExpanded() || !IsInteractable() || m_Options.empty()) return;
    RectTransform* self = Rect();
    Canvas* canvas = self ? self->GetCanvas() : nullptr;
    if (!canvas) return;
    // The root canvas, so the list draws over every window of it.
    while (Transform* p = canvas->GetTransform().Parent()) {
        Canvas* outer = p->GetGameObject()->GetComponentInParent<Canvas>();
        if (!outer) break;
        canvas = outer;
    }
    const UiTheme& theme = UiTheme::Current();
    const float scale = canvas->ScaleFactor();
    const UiRect at = self->ScreenRect();
    const Vector2 size = canvas->Size();

    RectTransform* list = UiFactory::CreateElement(&canvas->GetTransform(), GetGameObject()->Name() + " List");
    list->Stretch();
    list->GetGameObject()->AddComponent<UiModal>();
    Image* blocker = list->GetGameObject()->AddComponent<Image>();
    blocker->SetColor({0, 0, 0, 0.25f});
    auto* catcher = list->GetGameObject()->AddComponent<DropdownBlocker>();
    catcher->Owner = this;
    // Mode None keeps the backdrop from taking the focus, and without a target graphic UpdateTints
    // passes it over, so the dim colour stays as set above.
    catcher->Nav.Mode = NavigationMode::None;
    catcher->Colors.FadeDuration = 0;
    catcher->TargetGraphic = nullptr;

    const float rowH = std::max(theme.ButtonHeight * 0.8f, at.height / scale);
    const int rows = std::min(static_cast<int>(m_Options.size()), std::max(1, MaxVisibleRows));
    const float pad = theme.Spacing * 0.75f;  // room for the focus ring between rows
    // Gaps between the rows plus one pad at each end: 3 rows of 40 with a pad of 8 give 120 + 16 +
    // 16 = 152.
    const float h = rows * rowH + (rows - 1) * pad + 2 * pad;
    const float w = at.width / scale;
    // Keeps the panel on the canvas: 300 wide at x 1100 on a 1280 canvas moves left to 980. The
    // inner max keeps the clamp range valid when the panel is wider than the canvas.
    const float left = std::clamp(at.x / scale, 0.0f, std::max(0.0f, size.x - w));
    float top = at.y / scale;                        // below the drop-down
    if (top - h < 0) top = std::min(size.y, at.yMax() / scale + h);  // no room below: above it
    Image* panel = UiFactory::CreatePanel(&list->GetTransform(), "Panel", {0, 0}, {}, {w, h});
    // With the anchor at the canvas's lower left corner and the pivot at the panel's top left, the
    // position is simply (left, top).
    panel->Rect()->Pivot = {0, 1};
    panel->Rect()->SetAnchoredPosition({left, top});
    Color opaque = theme.Panel;
    opaque.a = 1.0f;
    panel->SetColor(opaque);
    panel->GetGameObject()->AddComponent<RectMask>();
    ScrollRect* scroll = panel->GetGameObject()->AddComponent<ScrollRect>();
    RectTransform* content = UiFactory::CreateElement(&panel->GetTransform(), "Content", {0, 1}, {}, {w, 0});
    content->Pivot = {0, 1};
    LayoutGroup* layout = content->GetGameObject()->AddComponent<LayoutGroup>();
    layout->Spacing = pad;
    layout->Padding = pad;
    layout->FitContent = true;
    scroll->Content = content;

    m_Items.clear();
    DropdownItem* current = nullptr;
    for (size_t i = 0; i < m_Options.size(); ++i) {
        RectTransform* row = UiFactory::CreateElement(&content->GetTransform(), "Item " + std::to_string(i), {0.5f, 1}, {},
                                                      {w, rowH});
        Image* bg = row->GetGameObject()->AddComponent<Image>();
        bg->ImageShape = Image::Shape::RoundedRect;
        bg->CornerRadius = theme.CornerRadius;
        auto* item = row->GetGameObject()->AddComponent<DropdownItem>();
        item->Owner = this;
        item->Colors = theme.ButtonColors();
        item->TargetGraphic = bg;
        const bool chosen = static_cast<int>(i) == m_Value;
        Text* t = UiFactory::CreateText(&row->GetTransform(), "Text", (chosen ? "\u2713 " : "") + m_Options[i],
                                        theme.FontNormal);
        t->GetComponent<RectTransform>()->Stretch(theme.Padding * 0.5f);
        t->BestFit = true;
        if (chosen) t->SetColor(theme.Accent);
        const int index = static_cast<int>(i);
        // OnValueChanged listeners run while the list is still open. If one of them calls Hide,
        // the second call finds m_List empty and returns.
        item->OnClick += [this, index] {
            SetValue(index);
            Hide();
        };
        if (chosen) current = item;
        m_Items.emplace_back(row->GetGameObject());
    }
    layout->Apply();
    m_List = list->GetGameObject();
    if (EventSystem* es = EventSystem::Current()) es->SetSelected(current);
}

void Dropdown::Hide() {
    GameObject* list = m_List.Get();
    if (!list) return;
    // Cleared before the calls below, so a Hide reached from their callbacks returns at once.
    m_List.Reset();
    m_Items.clear();
    // An inactive object fails InInputScope, so the rows stop taking input now, whenever the
    // destroy takes effect.
    list->SetActive(false);
    Destroy(list);
    // The focus comes back only to a drop-down that can still use it, not to one that is switched
    // off.
    if (EventSystem* es = EventSystem::Current(); es && IsActiveAndEnabled()) es->SetSelected(this);
}
