/*
 * Assembles complete controls out of game objects, images and texts, styled from the current
 * UiTheme. The builders are layered: CreateElement makes and places the object, CreateImage and
 * CreateText add a graphic to it, and the control builders combine these, add the control
 * component and wire its references to the parts. Theme values are copied in at build time.
 * Placement from the arguments comes first, and builders that need a stretched part override its
 * anchors, pivot and size afterwards.
 */
#include "engine/ui/UiFactory.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiTheme.h"

namespace UiFactory {

Canvas* CreateCanvas(const std::string& name, int sortOrder, Transform* parent) {
    GameObject* go = GameObject::Create(name, parent);
    go->AddComponent<RectTransform>();
    Canvas* c = go->AddComponent<Canvas>();
    c->SortOrder = sortOrder;
    // Makes sure input has an event system as soon as there is a canvas, so screens need not
    // create one themselves.
    EventSystem::Ensure();
    return c;
}

RectTransform* CreateElement(Transform* parent, const std::string& name, Vector2 anchor, Vector2 position, Vector2 size) {
    GameObject* go = GameObject::Create(name, parent);
    RectTransform* rt = go->AddComponent<RectTransform>();
    // Place sets the anchors, pivot, position and size in one go, so a caller that wants different
    // anchors must change them after this call, not before.
    rt->Place(anchor, position, size);
    return rt;
}

Image* CreateImage(Transform* parent, const std::string& name, Color color, Vector2 anchor, Vector2 position, Vector2 size) {
    RectTransform* rt = CreateElement(parent, name, anchor, position, size);
    Image* img = rt->GetGameObject()->AddComponent<Image>();
    img->SetColor(color);
    return img;
}

Image* CreatePanel(Transform* parent, const std::string& name, Vector2 anchor, Vector2 position, Vector2 size) {
    const UiTheme& t = UiTheme::Current();
    Image* img = CreateImage(parent, name, t.Panel, anchor, position, size);
    img->ImageShape = Image::Shape::RoundedRect;
    // Panels are rounder than buttons: a theme radius of 8 gives 12 here.
    img->CornerRadius = t.CornerRadius * 1.5f;
    return img;
}

Text* CreateText(Transform* parent, const std::string& name, const std::string& text, float fontSize, Vector2 anchor,
                 Vector2 position, Vector2 size) {
    RectTransform* rt = CreateElement(parent, name, anchor, position, size);
    Text* t = rt->GetGameObject()->AddComponent<Text>();
    t->SetText(text);
    t->FontSize = fontSize;
    t->SetColor(UiTheme::Current().TextColor);
    return t;
}

Button* CreateButton(Transform* parent, const std::string& name, const std::string& caption, Vector2 anchor,
                     Vector2 position, Vector2 size) {
    const UiTheme& theme = UiTheme::Current();
    // The image is created white and its theme colours go to the button's Colors, with
    // TargetGraphic naming this image as the one they apply to.
    Image* img = CreateImage(parent, name, Color::White(), anchor, position, size);
    img->ImageShape = Image::Shape::RoundedRect;
    img->CornerRadius = theme.CornerRadius;
    GameObject* go = img->GetGameObject();
    Button* b = go->AddComponent<Button>();
    b->Colors = theme.ButtonColors();
    b->TargetGraphic = img;
    // ButtonCaption finds this child by the name "Text", so the two must be changed together.
    Text* t = CreateText(&go->GetTransform(), "Text", caption, theme.FontNormal);
    // Stretch replaces the default placement from CreateText, so the caption follows the button's
    // size with half the theme padding around it.
    t->GetComponent<RectTransform>()->Stretch(theme.Padding * 0.5f);
    t->BestFit = true;
    t->Style = FontStyle::Bold;
    return b;
}

// Returns null for a null button, for one without a child named "Text" and for a child that has no
// Text component, so callers must check the result.
Text* ButtonCaption(Button* button) {
    if (!button) return nullptr;
    Transform* t = button->GetTransform().Find("Text");
    return t ? t->GetGameObject()->GetComponent<Text>() : nullptr;
}

Toggle* CreateToggle(Transform* parent, const std::string& name, const std::string& label, Vector2 anchor, Vector2 position,
                     Vector2 size) {
    const UiTheme& theme = UiTheme::Current();
    // A fully transparent image covers the whole element, so a click on the label or in the gap
    // beside the box also reaches the toggle.
    Image* hit = CreateImage(parent, name, Color::Clear(), anchor, position, size);
    GameObject* go = hit->GetGameObject();
    // The box is as tall as the element but at most 40 units. At the default height of 48 it is 40
    // wide and high, and the checkmark inside it is 22.
    const float boxSize = std::min(size.y, 40.0f);
    Image* box = CreateImage(&go->GetTransform(), "Box", Color::White(), {0, 0.5f}, {0, 0}, {boxSize, boxSize});
    box->ImageShape = Image::Shape::RoundedRect;
    box->CornerRadius = theme.CornerRadius * 0.75f;
    Image* check = CreateImage(&box->GetTransform(), "Checkmark", theme.Accent, {0.5f, 0.5f}, {}, {boxSize * 0.55f, boxSize * 0.55f});
    check->ImageShape = Image::Shape::RoundedRect;
    check->CornerRadius = theme.CornerRadius * 0.4f;
    check->RaycastTarget = false;
    Text* t = CreateText(&go->GetTransform(), "Label", label, theme.FontNormal, {0, 0.5f}, {}, {size.x - boxSize - theme.Spacing, size.y});
    RectTransform* lr = t->GetComponent<RectTransform>();
    // The label is stretched over the element and then narrowed and shifted right by the box width
    // plus the spacing. With a box of 40 and a spacing of 10 it starts at 50 and ends at the right
    // edge, and it keeps doing so when the element is resized.
    lr->AnchorMin = {0, 0};
    lr->AnchorMax = {1, 1};
    lr->Pivot = {0, 0.5f};
    lr->SizeDelta = {-(boxSize + theme.Spacing), 0};
    lr->SetAnchoredPosition({boxSize + theme.Spacing, 0});
    t->Alignment = TextAnchor::MiddleLeft;
    t->BestFit = true;
    Toggle* toggle = go->AddComponent<Toggle>();
    toggle->Colors = theme.ButtonColors();
    toggle->TargetGraphic = box;
    toggle->Checkmark = check;
    // Brings the checkmark in line with the off state without raising OnValueChanged, and must
    // come after Checkmark is assigned.
    toggle->SetIsOnWithoutNotify(false);
    return toggle;
}

Slider* CreateSlider(Transform* parent, const std::string& name, float minValue, float maxValue, Vector2 anchor,
                     Vector2 position, Vector2 size) {
    const UiTheme& theme = UiTheme::Current();
    // The transparent image takes the pointer for the whole slider, while the track, fill and knob
    // are switched off as raycast targets so that they do not compete with it.
    Image* hit = CreateImage(parent, name, Color::Clear(), anchor, position, size);
    GameObject* go = hit->GetGameObject();
    // The knob is at most 32 units wide, and the track and the handle area are both shortened by
    // that width. At the default 360 by 40 they are 328 long, so the knob's centre stops 16 units
    // from each end and its edge never leaves the element.
    const float handle = std::min(size.y, 32.0f);
    Image* track = CreateImage(&go->GetTransform(), "Track", theme.PanelLight, {0.5f, 0.5f}, {}, {0, 10});
    RectTransform* tr = track->Rect();
    tr->AnchorMin = {0, 0.5f};
    tr->AnchorMax = {1, 0.5f};
    tr->SizeDelta = {-handle, 10};
    track->ImageShape = Image::Shape::RoundedRect;
    track->CornerRadius = 5;
    track->RaycastTarget = false;
    Image* fill = CreateImage(&track->GetTransform(), "Fill", theme.Accent);
    fill->Rect()->Stretch();
    fill->ImageShape = Image::Shape::RoundedRect;
    fill->CornerRadius = 5;
    fill->RaycastTarget = false;
    // The handle moves along the track's length.
    RectTransform* area = CreateElement(&go->GetTransform(), "Handle Area");
    area->AnchorMin = {0, 0};
    area->AnchorMax = {1, 1};
    area->SizeDelta = {-handle, 0};
    Image* knob = CreateImage(&area->GetTransform(), "Handle", Color::White(), {0.5f, 0.5f}, {}, {handle, handle});
    knob->ImageShape = Image::Shape::Circle;
    knob->RaycastTarget = false;
    Slider* slider = go->AddComponent<Slider>();
    slider->Colors = theme.ButtonColors();
    // The theme's button colours are replaced for the normal, highlighted and selected states, so
    // the knob is light and turns white when highlighted or selected.
    slider->Colors.NormalColor = {0.85f, 0.87f, 0.92f, 1};
    slider->Colors.HighlightedColor = slider->Colors.SelectedColor = Color::White();
    slider->TargetGraphic = knob;
    // The range and both rects are set before the first value, so that the value is applied to a
    // slider that is already wired up.
    slider->MinValue = minValue;
    slider->MaxValue = maxValue;
    slider->FillRect = fill->Rect();
    slider->HandleRect = knob->Rect();
    slider->SetValueWithoutNotify(minValue);
    return slider;
}

Dropdown* CreateDropdown(Transform* parent, const std::string& name, const std::vector<std::string>& options,
                         Vector2 anchor, Vector2 position, Vector2 size) {
    const UiTheme& theme = UiTheme::Current();
    Image* bg = CreateImage(parent, name, Color::White(), anchor, position, size);
    bg->ImageShape = Image::Shape::RoundedRect;
    bg->CornerRadius = theme.CornerRadius;
    GameObject* go = bg->GetGameObject();
    Text* label = CreateText(&go->GetTransform(), "Label", "", theme.FontNormal);
    RectTransform* lr = label->GetComponent<RectTransform>();
    lr->Stretch();
    // Narrowing a centred label insets both sides equally, and the shift of 16 to the left moves
    // the spare room to the arrow's side. With a padding of 12 the label is 56 units narrower than
    // the element, with 12 free on the left and 44 on the right.
    lr->SizeDelta = {-(theme.Padding * 2 + 32), -8};
    lr->SetAnchoredPosition({-16, 0});
    label->Alignment = TextAnchor::MiddleLeft;
    label->BestFit = true;
    Text* arrow = CreateText(&go->GetTransform(), "Arrow", "▼", theme.FontSmall, {1, 0.5f}, {-theme.Padding, 0}, {24, 24});
    // Pivoting on the right edge keeps the 24-unit arrow inside the element, one padding from its
    // right side, which leaves 8 units between it and the label.
    arrow->GetComponent<RectTransform>()->Pivot = {1, 0.5f};
    arrow->SetColor(theme.TextDim);
    arrow->BestFit = true;
    Dropdown* d = go->AddComponent<Dropdown>();
    d->Colors = theme.ButtonColors();
    d->TargetGraphic = bg;
    d->CaptionText = label;
    d->AddOptions(options);
    return d;
}

InputField* CreateInputField(Transform* parent, const std::string& name, const std::string& placeholder, Vector2 anchor,
                             Vector2 position, Vector2 size) {
    const UiTheme& theme = UiTheme::Current();
    Image* bg = CreateImage(parent, name, Color::White(), anchor, position, size);
    bg->ImageShape = Image::Shape::RoundedRect;
    bg->CornerRadius = theme.CornerRadius;
    GameObject* go = bg->GetGameObject();
    // The placeholder and the typed text share one layout, so the hint sits exactly where the
    // typing appears. The lambda captures by reference and is used only inside this function.
    auto makeText = [&](const std::string& n, const std::string& s, Color c) {
        Text* t = CreateText(&go->GetTransform(), n, s, theme.FontNormal);
        t->GetComponent<RectTransform>()->Stretch(theme.Padding * 0.75f);
        t->Alignment = TextAnchor::MiddleLeft;
        t->BestFit = true;
        t->SetColor(c);
        return t;
    };
    Text* ph = makeText("Placeholder", placeholder, theme.TextDim);
    Text* text = makeText("Text", "", theme.TextColor);
    InputField* f = go->AddComponent<InputField>();
    ColorBlock colors = theme.ButtonColors();
    // Only the normal colour differs from a button, which sets a resting text field apart from
    // something to press.
    colors.NormalColor = theme.PanelLight;
    f->Colors = colors;
    f->TargetGraphic = bg;
    f->TextComponent = text;
    f->Placeholder = ph;
    // Comes last because both text references must be in place when the field first shows its
    // text.
    f->SetTextWithoutNotify("");
    return f;
}

ScrollRect* CreateScrollList(Transform* parent, const std::string& name, Vector2 anchor, Vector2 position, Vector2 size) {
    // The background is transparent but spans the whole list, so the gaps between rows also belong
    // to the scroll area.
    Image* bg = CreateImage(parent, name, Color::Clear(), anchor, position, size);
    GameObject* go = bg->GetGameObject();
    go->AddComponent<RectMask>();
    RectTransform* content = CreateElement(&go->GetTransform(), "Content", {0, 1}, {}, {0, 0});
    // The content is anchored to the top edge at full width and pivots on its top left corner. It
    // starts with no height, and as FitContent makes it taller the top stays in place and it grows
    // downwards.
    content->AnchorMin = {0, 1};
    content->AnchorMax = {1, 1};
    content->Pivot = {0, 1};
    content->SizeDelta = {0, 0};
    LayoutGroup* layout = content->GetGameObject()->AddComponent<LayoutGroup>();
    layout->Spacing = UiTheme::Current().Spacing;
    layout->FitContent = true;
    ScrollRect* scroll = go->AddComponent<ScrollRect>();
    scroll->Content = content;
    return scroll;
}

}  // namespace UiFactory
