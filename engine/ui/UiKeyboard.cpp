/*
 * Builds a modal keyboard under the outermost canvas of a text field and turns key presses into
 * edits of that field. Open makes the panel, the preview and the keys, then records the result in
 * s_Open, which Current and Close read. A key's OnClick calls Press with its name from kRows, and
 * Press reaches the field through Target. Done and Cancel end the edit through the field's
 * EndEdit; Press and Cancel call Close themselves only when the field is gone.
 */
#include "engine/ui/UiKeyboard.h"

#include <algorithm>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiTheme.h"

namespace {

Ref<UiKeyboard> s_Open;

// An entry is at once the element's name under Panel, the argument of Press and the source of the
// caption, so a renamed key must also change in Caption, Press and Open. The first three rows hold
// 11 keys; the last holds 10 with a double-width Space, so the rows end at the same x.
const std::vector<std::string> kRows[] = {
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "-"},
    {"Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "_"},
    {"A", "S", "D", "F", "G", "H", "J", "K", "L", ".", "Backspace"},
    {"Shift", "Z", "X", "C", "V", "B", "N", "M", "Space", "Done"},
};

// Gives a key's label and, for plain characters, the text Press inserts: with upper false "Q"
// becomes "q", while "7" stays "7". Shift shows the case it switches to, so it reads "abc" while
// upper is true.
std::string Caption(const std::string& key, bool upper) {
    if (key == "Backspace") return "\u2190";
    if (key == "Shift") return upper ? "abc" : "ABC";
    if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z' && !upper) return std::string(1, static_cast<char>(key[0] - 'A' + 'a'));
    return key;
}

/// A key: back on it abandons the edit instead of leaving the screen.
class KeyButton : public Button {
public:
    Ref<UiKeyboard> Keyboard;
    bool OnCancel() override {
        if (UiKeyboard* k = Keyboard.Get()) k->Cancel();
        return true;
    }
};

}  // namespace

UiKeyboard* UiKeyboard::Current() { return s_Open.Get(); }

void UiKeyboard::Close() {
    UiKeyboard* k = s_Open.Get();
    if (!k) return;
    // Cleared before the teardown, so a Close reached from the steps below finds nothing open and
    // returns.
    s_Open.Reset();
    GameObject* go = k->GetGameObject();
    // Copied out now because the focus goes back to the field after the keyboard's object has been
    // destroyed.
    Ref<InputField> field = k->Target;
    go->SetActive(false);
    Destroy(go);
    if (InputField* f = field.Get(); f && f->IsActiveAndEnabled())
        if (EventSystem* es = EventSystem::Current()) es->SetSelected(f);
}

UiKeyboard* UiKeyboard::Open(InputField& field) {
    Close();
    RectTransform* rt = field.Rect();
    Canvas* canvas = rt ? rt->GetCanvas() : nullptr;
    if (!canvas) return nullptr;
    // Climbs to the outermost canvas, so the stretched modal root covers that whole canvas and not
    // just a nested one.
    while (Transform* p = canvas->GetTransform().Parent()) {
        Canvas* outer = p->GetGameObject()->GetComponentInParent<Canvas>();
        if (!outer) break;
        canvas = outer;
    }
    const UiTheme& theme = UiTheme::Current();
    RectTransform* root = UiFactory::CreateElement(&canvas->GetTransform(), "Keyboard");
    root->Stretch();
    root->GetGameObject()->AddComponent<UiModal>();
    UiKeyboard* kb = root->GetGameObject()->AddComponent<UiKeyboard>();
    kb->Target = &field;

    const float keyW = 96, keyH = 64, gap = 10;
    const float width = 11 * keyW + 10 * gap + 2 * theme.Padding;
    const float previewH = keyH;
    // The preview and the four rows are five blocks of 64 with four gaps between them: 5 * 64 + 4
    // * 10 = 360, plus padding at both ends.
    const float height = 4 * keyH + 4 * gap + previewH + 2 * theme.Padding;
    Image* panel = UiFactory::CreatePanel(&root->GetTransform(), "Panel", {0.5f, 0}, {0, 12}, {width, height});
    Color opaque = theme.Panel;
    opaque.a = 1.0f;
    panel->SetColor(opaque);
    Image* well = UiFactory::CreateImage(&panel->GetTransform(), "Preview", theme.PanelLight, {0.5f, 1}, {0, -theme.Padding},
                                         {width - 2 * theme.Padding, previewH});
    well->Rect()->Pivot = {0.5f, 1};
    well->ImageShape = Image::Shape::RoundedRect;
    well->CornerRadius = theme.CornerRadius;
    Text* preview = UiFactory::CreateText(&well->GetTransform(), "Text", "", theme.FontNormal);
    preview->GetComponent<RectTransform>()->Stretch(theme.Padding * 0.75f);
    preview->Alignment = TextAnchor::MiddleLeft;
    preview->BestFit = true;
    KeyButton* first = nullptr;
    for (int r = 0; r < 4; ++r) {
        float x = theme.Padding;
        for (const std::string& key : kRows[r]) {
            // Space takes two keys and the gap between them, 2 * 96 + 10 = 202.
            const float w = key == "Space" ? keyW * 2 + gap : keyW;
            // Offsets run from the panel's top-left with y up, so lower rows are more negative:
            // row 0 starts 64 + 10 = 74 below the padding, row 1 at 148.
            RectTransform* k = UiFactory::CreateElement(&panel->GetTransform(), key, {0, 1},
                                                        {x, -theme.Padding - previewH - gap - r * (keyH + gap)}, {w, keyH});
            k->Pivot = {0, 1};
            Image* bg = k->GetGameObject()->AddComponent<Image>();
            bg->ImageShape = Image::Shape::RoundedRect;
            bg->CornerRadius = theme.CornerRadius;
            KeyButton* b = k->GetGameObject()->AddComponent<KeyButton>();
            b->Keyboard = kb;
            b->Colors = theme.ButtonColors();
            b->TargetGraphic = bg;
            if (key == "Done") b->Colors.NormalColor = theme.Accent * 0.8f + Color{0, 0, 0, 0.2f};
            Text* t = UiFactory::CreateText(&k->GetTransform(), "Text", Caption(key, kb->Upper), theme.FontNormal);
            t->GetComponent<RectTransform>()->Stretch(4);
            t->BestFit = true;
            t->Style = FontStyle::Bold;
            b->OnClick += [kb, key] { kb->Press(key); };
            if (!first && key == "Q") first = b;
            x += w + gap;
        }
    }
    s_Open = kb;
    if (EventSystem* es = EventSystem::Current()) es->SetSelected(first);
    return kb;
}

// Relies on Open naming each key element after its kRows entry and placing it directly under
// Panel.
GameObject* UiKeyboard::Key(const std::string& key) const {
    Transform* t = GetTransform().Find("Panel/" + key);
    return t ? t->GetGameObject() : nullptr;
}

void UiKeyboard::LateUpdate() {
    const InputField* f = Target.Get();
    Transform* t = GetTransform().Find("Panel/Preview/Text");
    Text* preview = t ? t->GetGameObject()->GetComponent<Text>() : nullptr;
    if (!f || !preview) return;
    // The field's own text shows the caret while editing.
    const Text* shown = f->TextComponent.Get();
    preview->SetText(shown ? shown->GetText() : f->GetText());
}

void UiKeyboard::Relabel() {
    for (const auto& row : kRows)
        for (const std::string& key : row)
            if (GameObject* k = Key(key))
                if (Text* t = k->GetComponentInChildren<Text>()) t->SetText(Caption(key, Upper));
}

void UiKeyboard::Press(const std::string& key) {
    InputField* f = Target.Get();
    if (!f) {
        Close();
        return;
    }
    if (key == "Shift") {
        Upper = !Upper;
        Relabel();
    } else if (key == "Space") {
        f->Insert(" ");
    } else if (key == "Backspace") {
        std::string s = f->GetText();
        // Remove the last character (a UTF-8 sequence).
        size_t end = s.size();
        while (end > 0 && (static_cast<unsigned char>(s[end - 1]) & 0xC0) == 0x80) --end;
        // Here end is just past the lead byte. For "aé" (3 bytes) the loop stops at 2 and erase(1)
        // leaves "a"; an empty text stays empty.
        if (end > 0) s.erase(end - 1);
        f->SetText(s);
    } else if (key == "Done") {
        f->EndEdit(true);  // closes the keyboard
    } else {
        f->Insert(Caption(key, Upper));
    }
}

void UiKeyboard::Cancel() {
    if (InputField* f = Target.Get()) f->EndEdit(false);
    else Close();
}
