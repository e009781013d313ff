// Pointer events: mouse and touches end in the same widget calls, front to back, with the
// pressed state, blockers, groups and modals respected.
#include "UiFixture.h"

namespace {

/// Records the calls a press-aware button receives (what the touch pedals build on).
class RecordingButton : public Button {
public:
    int downs = 0, ups = 0, clicks = 0;
    void OnPointerDown(PointerEventData& e) override {
        Button::OnPointerDown(e);
        ++downs;
    }
    void OnPointerUp(PointerEventData& e) override {
        Button::OnPointerUp(e);
        ++ups;
    }
    void OnPointerClick(PointerEventData& e) override {
        Button::OnPointerClick(e);
        ++clicks;
    }
};

RecordingButton* MakeRecording(Transform* parent, const std::string& name, Vector2 pos, Vector2 size = {200, 60}) {
    RectTransform* rt = UiFactory::CreateElement(parent, name, {0, 0}, pos, size);
    rt->GetGameObject()->AddComponent<Image>();
    return rt->GetGameObject()->AddComponent<RecordingButton>();
}

}  // namespace

TEST_F(UiTest, MouseClickRaisesOnClickAndPressedStateFollowsThePointer) {
    Button* b = MakeButton("Play", {100, 100});
    int clicks = 0;
    b->OnClick += [&] { ++clicks; };
    ClickAt({150, 120});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(Events().CurrentSelected(), b);  // a mouse click gives keys a place to go on from

    // Down on it, slide off: no longer pressed, and releasing outside does not click.
    input->MoveMouse({150, 120});
    Frame();
    input->PressMouse(0);
    Frame();
    EXPECT_TRUE(b->IsPressed());
    input->MoveMouse({600, 600});
    Frame();
    EXPECT_FALSE(b->IsPressed());
    input->MoveMouse({150, 120});
    Frame();
    EXPECT_TRUE(b->IsPressed());  // back over it: pressed again
    input->MoveMouse({600, 600});
    Frame();
    input->ReleaseMouse(0);
    Frame();
    EXPECT_FALSE(b->IsPressed());
    EXPECT_EQ(clicks, 1);

    // Not interactable: no click, drawn in its disabled colour.
    b->SetInteractable(false);
    ClickAt({150, 120});
    EXPECT_EQ(clicks, 1);
    Frame(6);  // the colour fade takes 0.1 s
    EXPECT_EQ(b->TargetGraphic->StateTint(), b->Colors.DisabledColor);
}

TEST_F(UiTest, FrontElementsTakeTheHitAndBlockersStopIt) {
    Button* back = MakeButton("Back", {100, 100});
    int backClicks = 0;
    back->OnClick += [&] { ++backClicks; };
    // A later sibling draws over it: a plain image blocks, a text (no raycast target) does not.
    UiFactory::CreateText(root, "Label", "over", 20, {0, 0}, {100, 100}, {200, 60});
    ClickAt({150, 120});
    EXPECT_EQ(backClicks, 1);
    Image* blocker = UiFactory::CreateImage(root, "Blocker", {0, 0, 0, 0.5f}, {0, 0}, {0, 0}, {1280, 720});
    ClickAt({150, 120});
    EXPECT_EQ(backClicks, 1);
    blocker->RaycastTarget = false;
    ClickAt({150, 120});
    EXPECT_EQ(backClicks, 2);

    // A canvas with a higher sort order is in front of this one, whatever the creation order.
    Canvas* front = UiFactory::CreateCanvas("Front", 5);
    Button* over = MakeButton("Over", {100, 100}, {200, 60}, &front->GetTransform());
    int overClicks = 0;
    over->OnClick += [&] { ++overClicks; };
    canvas->SortOrder = 10;
    ClickAt({150, 120});
    EXPECT_EQ(backClicks, 3);
    canvas->SortOrder = 0;
    ClickAt({150, 120});
    EXPECT_EQ(overClicks, 1);

    // Masks clip hits: a button scrolled out of its viewport cannot be pressed there.
    RectTransform* view = UiFactory::CreateElement(root, "View", {0, 0}, {600, 100}, {200, 100});
    view->GetGameObject()->AddComponent<RectMask>();
    Button* inside = MakeButton("Inside", {0, 80}, {200, 60}, &view->GetTransform());  // half outside
    int insideClicks = 0;
    inside->OnClick += [&] { ++insideClicks; };
    ClickAt({700, 190});  // inside the button, inside the view
    ClickAt({700, 230});  // inside the button, outside the view
    EXPECT_EQ(insideClicks, 1);
}

TEST_F(UiTest, GroupsAndModalsDecideWhatTakesInput) {
    RectTransform* window = UiFactory::CreateElement(root, "Window", {0, 0}, {0, 0}, {1280, 720});
    Button* b = MakeButton("B", {100, 100}, {200, 60}, &window->GetTransform());
    int clicks = 0;
    b->OnClick += [&] { ++clicks; };
    CanvasGroup* group = window->GetGameObject()->AddComponent<CanvasGroup>();
    group->Interactable = false;
    ClickAt({150, 120});
    EXPECT_EQ(clicks, 0);
    EXPECT_FALSE(b->IsInteractable());
    group->Interactable = true;
    group->BlocksRaycasts = false;
    ClickAt({150, 120});
    EXPECT_EQ(clicks, 0);
    group->BlocksRaycasts = true;

    // A message box: only its own buttons take input, by pointer, by navigation and by script.
    RectTransform* box = UiFactory::CreateElement(root, "Box", {0, 0}, {800, 300}, {300, 200});
    box->GetGameObject()->AddComponent<UiModal>();
    Button* ok = MakeButton("OK", {50, 50}, {200, 60}, &box->GetTransform());
    int okClicks = 0;
    ok->OnClick += [&] { ++okClicks; };
    ClickAt({150, 120});
    EXPECT_EQ(clicks, 0);
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), ok);
    std::string error;
    EXPECT_FALSE(UiDriver::Click("Window/B", error));
    EXPECT_NE(error.find("behind a message box"), std::string::npos) << error;
    EXPECT_TRUE(UiDriver::Click("Box/OK", error)) << error;
    EXPECT_EQ(okClicks, 1);
    Destroy(box->GetGameObject());
    Frame();
    ClickAt({150, 120});
    EXPECT_EQ(clicks, 1);
}

TEST_F(UiTest, EveryFingerIsItsOwnPointerOnMobile) {
    Application::SetMobilePlatform(true);
    RecordingButton* left = MakeRecording(root, "Left", {0, 0}, {100, 100});
    RecordingButton* gas = MakeRecording(root, "Gas", {1100, 0}, {100, 100});
    // The mouse is not a pointer in this mode.
    input->MoveMouse({50, 50});
    input->PressMouse(0);
    Frame();
    EXPECT_FALSE(left->IsPressed());
    input->ReleaseMouse(0);

    input->TouchEvent(1, TouchPhase::Began, {50, 50});
    Frame();
    input->TouchEvent(2, TouchPhase::Began, {1150, 50});
    Frame();
    EXPECT_TRUE(left->IsPressed());
    EXPECT_TRUE(gas->IsPressed());
    EXPECT_FALSE(Events().ShowFocus());  // touch needs no focus ring
    input->TouchEvent(1, TouchPhase::Ended, {50, 50});
    Frame();
    EXPECT_FALSE(left->IsPressed());
    EXPECT_TRUE(gas->IsPressed());
    EXPECT_EQ(left->downs, 1);
    EXPECT_EQ(left->ups, 1);
    EXPECT_EQ(left->clicks, 1);
    // A finger that slides off the pedal and lifts elsewhere: released, no click.
    input->TouchEvent(2, TouchPhase::Moved, {640, 360});
    Frame();
    EXPECT_FALSE(gas->IsPressed());
    input->TouchEvent(2, TouchPhase::Ended, {640, 360});
    Frame();
    EXPECT_EQ(gas->ups, 1);
    EXPECT_EQ(gas->clicks, 0);

    // Small targets catch a finger near them.
    RecordingButton* tiny = MakeRecording(root, "Tiny", {600, 600}, {16, 16});
    input->TouchEvent(3, TouchPhase::Began, {625, 608});
    Frame();
    input->TouchEvent(3, TouchPhase::Ended, {625, 608});
    Frame();
    EXPECT_EQ(tiny->clicks, 1);
}

TEST_F(UiTest, AScriptedTapTakesThePointerPath) {
    RecordingButton* b = MakeRecording(root, "B", {100, 100});
    Frame();
    EXPECT_TRUE(Events().Tap(b->GetGameObject()));
    EXPECT_EQ(b->downs, 1);
    EXPECT_EQ(b->ups, 1);
    EXPECT_EQ(b->clicks, 1);
    EXPECT_FALSE(b->IsPressed());
    EXPECT_FALSE(b->IsHighlighted());
    b->GetGameObject()->SetActive(false);
    EXPECT_FALSE(Events().Tap(b->GetGameObject()));
    EXPECT_EQ(b->clicks, 1);
}
