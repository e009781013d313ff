// Toggle, slider, drop-down, text entry and scroll list, each driven by pointer and by keys.
#include "UiFixture.h"
#include "engine/ui/Dropdown.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"
#include "engine/ui/UiKeyboard.h"

// The button-less widget gets focus from the click itself, so the Return that follows needs no
// SetSelected. The click gives true and the key gives false, which are the two entries expected in
// seen.
TEST_F(UiTest, ToggleFlipsByClickAndSubmitAndShowsItsMark) {
    Toggle* t = UiFactory::CreateToggle(root, "Mute", "Mute sound", {0, 0}, {100, 100});
    std::vector<bool> seen;
    t->OnValueChanged += [&](bool v) { seen.push_back(v); };
    Frame();
    ClickAt({120, 124});
    EXPECT_TRUE(t->IsOn());
    EXPECT_TRUE(t->Checkmark->Enabled());
    input->TapKey(KeyCode::Return);
    Frame();
    EXPECT_FALSE(t->IsOn());
    EXPECT_FALSE(t->Checkmark->Enabled());
    // The silent setter must come first: it brings the toggle to on, so SetIsOn(true) finds its
    // value already there. Had either call notified, seen would hold a third entry.
    t->SetIsOnWithoutNotify(true);
    t->SetIsOn(true);  // no change, no notification
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
}

// Places a 0 to 10 slider at x 100 with a width of 432. Half a handle (16) is lost at each end,
// which leaves 400 pixels of travel, so one whole step is 40 pixels.
TEST_F(UiTest, SliderFollowsThePointerAndStepsWithKeys) {
    Slider* s = UiFactory::CreateSlider(root, "Volume", 0, 10, {0, 0}, {100, 100}, {432, 40});
    s->WholeNumbers = true;
    Button* below = MakeButton("Below", {100, 0});
    Frame();
    // The handle travels the width less its own size (32): from x 116 to 516.
    input->MoveMouse({116 + 400 * 0.75f, 120});
    Frame();
    input->PressMouse(0);
    Frame();
    EXPECT_EQ(s->Value(), 8);  // 7.5, whole numbers: 8
    // 80 of the 400 pixels give 2. The pointer also shifts 5 pixels in y, and the drag goes on
    // while the button is held.
    input->MoveMouse({116 + 400 * 0.2f, 125});
    Frame();
    EXPECT_EQ(s->Value(), 2);
    input->MoveMouse({2000, 125});  // past the end, still held
    Frame();
    EXPECT_EQ(s->Value(), 10);
    input->ReleaseMouse(0);
    Frame();
    // At the maximum the handle's centre lies half its size inside the right edge: 100 + 432 - 16
    // = 516.
    EXPECT_NEAR(s->HandleRect->ScreenRect().Center().x, 516, 0.5f);
    EXPECT_NEAR(s->FillRect->ScreenRect().width, 432 - 32, 0.5f);

    // Two presses take the value from 10 through 9 to 8, so a key press is one whole step here.
    // Each tap gets its own frame so that both are counted.
    Events().SetSelected(s);
    input->TapKey(KeyCode::LeftArrow);
    Frame();
    input->TapKey(KeyCode::LeftArrow);
    Frame();
    EXPECT_EQ(s->Value(), 8);
    EXPECT_EQ(Events().CurrentSelected(), s);  // left / right belong to the slider
    input->TapKey(KeyCode::DownArrow);
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), below);
    // NaN fails every ordered comparison and could slip through a plain clamp. The slider must end
    // on a real number, here its minimum.
    s->SetValue(std::nanf(""));
    EXPECT_EQ(s->Value(), 0);
}

// Runs the list through its three ways of closing: a tap outside, Escape and a chosen option. Only
// the last may change the value or notify.
TEST_F(UiTest, DropdownOpensAModalListAndBackClosesItUnchanged) {
    Dropdown* d = UiFactory::CreateDropdown(root, "Quality", {"Low", "Medium", "High"}, {0, 0}, {100, 400});
    Button* other = MakeButton("Other", {600, 400});
    int backs = 0, otherClicks = 0;
    std::vector<int> changes;
    Events().BackRequested += [&] { ++backs; };
    other->OnClick += [&] { ++otherClicks; };
    d->OnValueChanged += [&](int v) { changes.push_back(v); };
    Frame();
    Events().SetSelected(d);
    input->TapKey(KeyCode::Return);
    Frame();
    // A fatal check, because the next line reads the item object of the open list.
    ASSERT_TRUE(d->IsExpanded());
    EXPECT_EQ(Events().CurrentSelected()->GetGameObject(), d->Item(0));  // the current option
    // Nothing else takes input while the list is open.
    ClickAt({700, 430});
    // The tap landed in the middle of Other (600 to 800 by 400 to 460), so a count of 0 shows that
    // the open list kept the click from it.
    EXPECT_EQ(otherClicks, 0);
    EXPECT_FALSE(d->IsExpanded());  // the tap outside closed it
    EXPECT_TRUE(changes.empty());

    // The focus is not set again here: this Return relies on it being back on the drop-down after
    // the tap outside.
    input->TapKey(KeyCode::Return);
    Frame();
    input->TapKey(KeyCode::DownArrow);
    Frame();
    input->TapKey(KeyCode::DownArrow);
    Frame();
    input->TapKey(KeyCode::Escape);  // back closes the list, not the screen
    Frame(2);
    EXPECT_FALSE(d->IsExpanded());
    EXPECT_EQ(backs, 0);
    // Two Downs had moved the focus to the third option. Moving through the list is not choosing,
    // so the value is still 0.
    EXPECT_EQ(d->Value(), 0);
    EXPECT_EQ(Events().CurrentSelected(), d);

    input->TapKey(KeyCode::Return);
    Frame();
    input->TapKey(KeyCode::DownArrow);
    Frame();
    input->TapKey(KeyCode::DownArrow);
    Frame();
    // The same path as before, but ended with Return: from option 0 two Downs reach index 2,
    // "High". There is one notification for the choice and none for the option passed on the way.
    input->TapKey(KeyCode::Return);
    Frame(2);
    EXPECT_FALSE(d->IsExpanded());
    EXPECT_EQ(d->Value(), 2);
    EXPECT_EQ(d->CaptionText->GetText(), "High");
    EXPECT_EQ(changes, (std::vector<int>{2}));

    std::string error;
    // The driver finds the widget by object name and the option by its label. An unknown label
    // returns false and puts the reason in error.
    EXPECT_TRUE(UiDriver::SetValue("Quality", "Medium", error)) << error;
    EXPECT_EQ(d->Value(), 1);
    EXPECT_FALSE(UiDriver::SetValue("Quality", "Ultra", error));
    EXPECT_NE(error.find("no option"), std::string::npos);
    d->ClearOptions();
    // With no options left there is no valid index, so code that uses Value() as an index has to
    // allow for -1.
    EXPECT_EQ(d->Value(), -1);
    d->Show();  // an empty list does not open
    EXPECT_FALSE(d->IsExpanded());
}

TEST_F(UiTest, InputFieldTakesTypedTextAndRefusesControlCharacters) {
    InputField* f = UiFactory::CreateInputField(root, "Nick", "Your name", {0, 0}, {100, 400});
    // The limit counts characters, not bytes, which matters for text such as "Zoë".
    f->CharacterLimit = 8;
    Button* other = MakeButton("Other", {100, 300});
    std::vector<std::string> ended;
    f->OnEndEdit += [&](const std::string& s) { ended.push_back(s); };
    Frame();
    EXPECT_TRUE(f->Placeholder->Enabled());
    ClickAt({150, 420});
    ASSERT_TRUE(f->IsEditing());
    EXPECT_TRUE(Events().KeyboardCaptured());  // the game's own key reads stand aside
    // The escape and newline arrive here as text, not as key presses, so they are dropped without
    // ending the edit.
    input->TypeText("Zoë\x01\x1b\n");
    Frame();
    EXPECT_EQ(f->GetText(), "Zoë");
    input->TapKey(KeyCode::DownArrow);  // keys belong to the field while editing
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), f);
    input->TapKey(KeyCode::Backspace);
    Frame();
    EXPECT_EQ(f->GetText(), "Zo");  // one character, two bytes
    // "Zo" plus eleven typed characters would make 13. The first six fit under the limit of 8 and
    // the rest is discarded.
    input->TypeText("racer-12345");
    Frame();
    EXPECT_EQ(f->GetText(), "Zoracer-");  // eight characters
    input->TapKey(KeyCode::Return);
    Frame();
    EXPECT_FALSE(f->IsEditing());
    EXPECT_EQ(ended, (std::vector<std::string>{"Zoracer-"}));
    EXPECT_EQ(UiDriver::ReadText("Nick"), "Zoracer-");

    // Escape abandons an edit and puts the text back.
    input->TapKey(KeyCode::Return);
    // The field kept the focus after the commit, so Return now begins a new edit instead of ending
    // one.
    Frame();
    ASSERT_TRUE(f->IsEditing());
    input->TypeText("xx");
    Frame();
    input->TapKey(KeyCode::Escape);
    Frame();
    EXPECT_FALSE(f->IsEditing());
    EXPECT_EQ(f->GetText(), "Zoracer-");
    // Once editing is over, the arrow keys move the focus again; during the edit above the same
    // key left it on the field.
    input->TapKey(KeyCode::DownArrow);
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), other);

    std::string error;
    // Cleared first, so the expected text does not depend on what the earlier edits left behind.
    f->SetText("");
    EXPECT_TRUE(UiDriver::Type("Nick", "Ann\tLee", error)) << error;
    EXPECT_EQ(f->GetText(), "AnnLee");
    EXPECT_FALSE(UiDriver::Type("Other", "x", error));
    f->Content = InputField::ContentType::IntegerNumber;
    // A minus counts only at the front: the leading one stays, the letter and the second minus go,
    // and "-123" remains.
    EXPECT_EQ(f->Filter("-12a-3"), "-123");
}

TEST_F(UiTest, ScrollListKeepsTheFocusInViewAndScrollsByWheelAndFinger) {
    ScrollRect* list = UiFactory::CreateScrollList(root, "List", {0, 0}, {100, 100}, {300, 300});
    std::vector<Button*> rows;
    int clicks = 0;
    for (int i = 0; i < 20; ++i) {
        // The rows are all created at the same position; the list's content has to stack them.
        // Twenty rows of 60 need 1200 units, four times the height of the view.
        Button* b = MakeButton("Row " + std::to_string(i), {}, {300, 60}, &list->Content->GetTransform());
        b->OnClick += [&] { ++clicks; };
        rows.push_back(b);
    }
    Frame(2);
    EXPECT_EQ(Events().CurrentSelected(), rows[0]);
    EXPECT_NEAR(list->VerticalNormalizedPosition(), 1.0f, 1e-4f);
    for (int i = 0; i < 10; ++i) {
        input->TapKey(KeyCode::DownArrow);
        Frame();
    }
    // Row 10 starts at least 600 units down the content, outside a 300 unit view, so it can only
    // be visible if moving the focus scrolled the list.
    EXPECT_EQ(Events().CurrentSelected(), rows[10]);
    const UiRect view = list->GetComponent<RectTransform>()->ScreenRect();
    const UiRect row = rows[10]->Rect()->ScreenRect();
    EXPECT_GE(row.y, view.y);
    EXPECT_LE(row.yMax(), view.yMax());

    // Position 1 is the top and smaller values lie further down, so starting at 1 lets the wheel
    // show its effect as a drop.
    list->SetVerticalNormalizedPosition(1);
    input->MoveMouse({250, 250});
    input->ScrollMouse({0, -2});  // towards the player: further down the list
    Frame();
    EXPECT_LT(list->VerticalNormalizedPosition(), 1.0f);

    // A finger drag scrolls and does not press the row it started on.
    Application::SetMobilePlatform(true);
    list->SetVerticalNormalizedPosition(1);
    // Takes the focus off row 10, so the drag starts without a focused row to be kept in view.
    Events().SetSelected(nullptr);
    Frame();
    input->TouchEvent(1, TouchPhase::Began, {250, 150});
    Frame();
    for (int i = 1; i <= 10; ++i) {
        // Ten moves of 15 pixels add up to 150, well past the 12 pixel threshold at which a touch
        // becomes a drag.
        input->TouchEvent(1, TouchPhase::Moved, {250, 150 + i * 15.0f});
        Frame();
    }
    input->TouchEvent(1, TouchPhase::Ended, {250, 300});
    Frame();
    EXPECT_EQ(clicks, 0);
    EXPECT_NEAR(list->Content->AnchoredPosition().y, 150 - 12, 16);  // moved with the finger (less the threshold)
    // A tap still presses.
    input->TouchEvent(2, TouchPhase::Began, {250, 350});
    Frame();
    input->TouchEvent(2, TouchPhase::Ended, {250, 350});
    Frame();
    // All rows share one counter, so it does not matter which row lies under the finger. The drag
    // left it at 0, so this is the tap alone.
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, AControllerTypesWithTheOnScreenKeyboard) {
    InputField* f = UiFactory::CreateInputField(root, "Nick", "Your name", {0, 0}, {100, 600});
    Frame();
    input->ConnectController(0);
    Events().SetSelected(f);
    input->TapButton(0, ControllerButton::A);
    Frame();
    UiKeyboard* kb = UiKeyboard::Current();
    // Fatal, since kb is dereferenced below. Done closes this keyboard, so kb must not be used
    // after that; the second half asks Current() again.
    ASSERT_NE(kb, nullptr);
    EXPECT_TRUE(f->UsesOnScreenKeyboard());
    EXPECT_EQ(Events().CurrentSelected()->GetGameObject(), kb->Key("Q"));
    auto press = [&](ControllerButton b) {
        input->TapButton(0, b);
        Frame();
    };
    press(ControllerButton::DPadRight);
    press(ControllerButton::DPadRight);
    press(ControllerButton::A);                 // "E"
    press(ControllerButton::DPadUp);            // the digit row
    press(ControllerButton::A);                 // "3"
    EXPECT_EQ(f->GetText(), "E3");
    std::string error;
    ASSERT_TRUE(UiDriver::Click(UiDriver::PathOf(kb->Key("Backspace")), error)) << error;
    // The keyboard opened in upper case, as "E" showed. Shift switches that off, so the next key
    // gives "a" after Backspace has removed the 3.
    ASSERT_TRUE(UiDriver::Click(UiDriver::PathOf(kb->Key("Shift")), error)) << error;
    ASSERT_TRUE(UiDriver::Click(UiDriver::PathOf(kb->Key("A")), error)) << error;
    EXPECT_EQ(f->GetText(), "Ea");
    ASSERT_TRUE(UiDriver::Submit(UiDriver::PathOf(kb->Key("Done")), error)) << error;
    Frame();
    EXPECT_FALSE(f->IsEditing());
    EXPECT_EQ(UiKeyboard::Current(), nullptr);
    EXPECT_EQ(Events().CurrentSelected(), f);
    EXPECT_EQ(f->GetText(), "Ea");

    // Back (B) on the keyboard abandons the edit and does not leave the screen.
    int backs = 0;
    Events().BackRequested += [&] { ++backs; };
    press(ControllerButton::A);
    ASSERT_NE(UiKeyboard::Current(), nullptr);
    press(ControllerButton::A);  // "Q"
    // The "Q" was already typed, so B has to restore the text from before this edit, "Ea", as well
    // as close the keyboard.
    press(ControllerButton::B);
    Frame();
    EXPECT_EQ(UiKeyboard::Current(), nullptr);
    EXPECT_EQ(f->GetText(), "Ea");
    EXPECT_EQ(backs, 0);
}
