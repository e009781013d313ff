/*
 * Implements the controls and builder functions that the menu screens are put together from.
 * Pointer, submit and direction input on a stepper all end in Step, which wraps the index, redraws
 * the text, plays the click and only then tells the listeners; SetIndex clamps instead and stays
 * silent. The polyline works out its fit afresh on each paint. The builders place elements by
 * their centres, which holds only after CenterPivots has run over the finished tree.
 */
#include "game/ui/menus/MenuKit.h"

#include <algorithm>
#include <map>

#include "engine/core/GameObject.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"
#include "game/ui/menus/Pictures.h"
#include "game/ui/menus/SoundControllerInUI.h"

// ---- OptionStepper ----

void OptionStepper::SetIndex(int index) {
    // With three options, 7 becomes 2 and -1 becomes 0. An empty list gives index 0, so fill
    // Options before calling this.
    const int n = static_cast<int>(Options.size());
    m_Index = n > 0 ? std::clamp(index, 0, n - 1) : 0;
    Refresh();
}

void OptionStepper::Step(int delta) {
    const int n = static_cast<int>(Options.size());
    if (n == 0 || !IsInteractable()) return;
    // The second modulo handles negative sums, since % keeps the sign in C++: from index 0 of 3, a
    // step of -1 gives -1, then 2. The check above keeps n from being zero here.
    m_Index = ((m_Index + delta) % n + n) % n;
    Refresh();
    SoundControllerInUI::PlayNamed(ClipNames::UiClick);
    OnChanged.Invoke(m_Index);
}

void OptionStepper::Refresh() {
    if (Text* t = ValueText.Get())
        t->SetText(Options.empty() ? std::string("-") : "<   " + Options[static_cast<size_t>(m_Index)] + "   >");
}

void OptionStepper::OnPointerClick(PointerEventData& e) {
    RectTransform* rt = Rect();
    const float x = rt ? rt->ScreenToLocal(e.Position).x : 0.0f;
    const UiRect r = rt ? rt->Rect() : UiRect{};
    // For a rect running from -154 to 154 the border lies near -51. Without a RectTransform both
    // sides are 0 and the click steps forward.
    Step(x < r.x + r.width / 3.0f ? -1 : 1);
}

void OptionStepper::OnSubmit() { Step(1); }

bool OptionStepper::OnMove(MoveDirection dir) {
    if (dir == MoveDirection::Left) {
        Step(-1);
        return true;
    }
    if (dir == MoveDirection::Right) {
        Step(1);
        return true;
    }
    return false;
}

// ---- PolylineGraphic ----

void PolylineGraphic::OnPaint(UiPainter& painter, const UiRect& rect, const UiAffine& toScreen, float scale) {
    if (Points.size() < 2) return;
    Vector2 lo = Points.front(), hi = Points.front();
    for (const Vector2& p : Points) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
    }
    // The start dot has a radius of 1.8 times the thickness, so a margin of twice the thickness
    // keeps it inside the rect even on an outermost point.
    const float margin = Thickness * 2.0f;
    const float sx = (rect.width - 2 * margin) / std::max(hi.x - lo.x, 1e-6f);
    const float sy = (rect.height - 2 * margin) / std::max(hi.y - lo.y, 1e-6f);
    // Points spanning 200 x 100 in a 380 x 280 rect at thickness 4 give sx = 364 / 200 = 1.82 and
    // sy = 264 / 100 = 2.64. The smaller one fits both ways, and the offset centres the 182 units
    // of height.
    const float s = std::min(sx, sy);
    const Vector2 offset{rect.x + (rect.width - (hi.x - lo.x) * s) * 0.5f, rect.y + (rect.height - (hi.y - lo.y) * s) * 0.5f};
    std::vector<Vector2> screen;
    screen.reserve(Points.size());
    for (const Vector2& p : Points) screen.push_back(toScreen.Apply(offset + (p - lo) * s));
    const Color c = DrawColor();
    // Measured in the points' own units: a 200 x 100 outline counts as closed when its ends are
    // less than about 11 apart.
    const bool closed = Vector2::Distance(Points.front(), Points.back()) < (hi - lo).Magnitude() * 0.05f;
    painter.Polyline(screen, c, Thickness * scale, closed);
    Color start = StartColor;
    start.a *= c.a;
    painter.CircleFilled(screen.front(), Thickness * scale * 1.8f, start);
}

// ---- MenuKit ----

namespace MenuKit {

std::shared_ptr<UiTexture> ToTexture(const Picture& picture) {
    auto tex = std::make_shared<UiTexture>(picture.Width, picture.Height);
    tex->Pixels() = picture.Pixels;
    tex->Touch();
    return tex;
}

std::shared_ptr<UiTexture> Icon(const std::string& name) {
    static std::map<std::string, std::shared_ptr<UiTexture>> icons;
    auto it = icons.find(name);
    if (it != icons.end()) return it->second;
    constexpr int kSize = 128;
    // Any name other than Lock and Money goes to Pictures::Regime, and its result is cached under
    // that name too.
    Picture p = name == "Lock"    ? Pictures::Lock(kSize)
                : name == "Money" ? Pictures::Money(kSize)
                                  : Pictures::Regime(name, kSize);
    return icons[name] = ToTexture(p);
}

Text* Title(Transform* parent, const std::string& text, float y) {
    const UiTheme& t = UiTheme::Current();
    Text* title = UiFactory::CreateText(parent, "Title", text, t.FontLarge, {0.5f, 1.0f}, {0, y}, {600, 48});
    title->Style = FontStyle::Bold;
    title->BestFit = true;
    return title;
}

Text* Label(Transform* parent, const std::string& name, const std::string& text, Vector2 anchor, Vector2 position,
            Vector2 size, float fontSize, TextAnchor align) {
    Text* t = UiFactory::CreateText(parent, name, text, fontSize > 0 ? fontSize : UiTheme::Current().FontNormal, anchor,
                                    position, size);
    t->Alignment = align;
    t->BestFit = true;
    return t;
}

Button* MakeButton(Transform* parent, const std::string& name, const std::string& caption, Vector2 anchor,
                   Vector2 position, Vector2 size) {
    return UiFactory::CreateButton(parent, name, caption, anchor, position, size);
}

OptionStepper* Stepper(Transform* parent, const std::string& name, const std::string& caption,
                       const std::vector<std::string>& options, Vector2 position, float width) {
    const UiTheme& theme = UiTheme::Current();
    // At width 640 the caption takes 0 to 256 and the value box 288 to 640, counted from the left
    // edge of the row.
    RectTransform* row = UiFactory::CreateElement(parent, name + "Row", {0.5f, 1.0f}, position, {width, 48});
    Label(&row->GetTransform(), "Caption", caption, {0.0f, 0.5f}, {width * 0.2f, 0}, {width * 0.4f, 44});
    Image* img = UiFactory::CreateImage(&row->GetTransform(), name, Color::White(), {1.0f, 0.5f}, {-width * 0.275f, 0},
                                        {width * 0.55f, 44});
    img->ImageShape = Image::Shape::RoundedRect;
    img->CornerRadius = theme.CornerRadius;
    auto* s = img->GetGameObject()->AddComponent<OptionStepper>();
    s->Colors = theme.ButtonColors();
    s->TargetGraphic = img;
    Text* value = UiFactory::CreateText(&img->GetTransform(), "Value", "", theme.FontNormal);
    value->GetComponent<RectTransform>()->Stretch(6.0f);
    value->BestFit = true;
    s->ValueText = value;
    s->Options = options;
    // Comes after Options and ValueText are set, as it writes the first caption into the text.
    s->SetIndex(0);
    return s;
}

Image* IconImage(Transform* parent, const std::string& name, const std::string& icon, Vector2 anchor, Vector2 position,
                 float size) {
    Image* img = UiFactory::CreateImage(parent, name, Color::White(), anchor, position, {size, size});
    img->Texture = Icon(icon);
    img->PreserveAspect = true;
    img->RaycastTarget = false;
    return img;
}

void CenterPivots(Transform* root) {
    if (!root) return;
    for (RectTransform* rt : root->GetGameObject()->GetComponentsInChildren<RectTransform>(true))
        if (rt->AnchorMin == rt->AnchorMax) rt->Pivot = {0.5f, 0.5f};
}

void Stretch(Component* element, float margin) {
    if (auto* rt = element->GetGameObject()->GetComponent<RectTransform>()) rt->Stretch(margin);
}

}  // namespace MenuKit
