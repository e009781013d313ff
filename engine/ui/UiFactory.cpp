#include "engine/ui/UiFactory.h"

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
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
    EventSystem::Ensure();
    return c;
}

RectTransform* CreateElement(Transform* parent, const std::string& name, Vector2 anchor, Vector2 position, Vector2 size) {
    GameObject* go = GameObject::Create(name, parent);
    RectTransform* rt = go->AddComponent<RectTransform>();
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
    Image* img = CreateImage(parent, name, Color::White(), anchor, position, size);
    img->ImageShape = Image::Shape::RoundedRect;
    img->CornerRadius = theme.CornerRadius;
    GameObject* go = img->GetGameObject();
    Button* b = go->AddComponent<Button>();
    b->Colors = theme.ButtonColors();
    b->TargetGraphic = img;
    Text* t = CreateText(&go->GetTransform(), "Text", caption, theme.FontNormal);
    t->GetComponent<RectTransform>()->Stretch(theme.Padding * 0.5f);
    t->BestFit = true;
    t->Style = FontStyle::Bold;
    return b;
}

Text* ButtonCaption(Button* button) {
    if (!button) return nullptr;
    Transform* t = button->GetTransform().Find("Text");
    return t ? t->GetGameObject()->GetComponent<Text>() : nullptr;
}

}  // namespace UiFactory
