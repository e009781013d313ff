// Keys and controller: directional focus moves, repeat while held, submit and one back route.
#include "UiFixture.h"

namespace {

class UiNavTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // A 3 x 2 grid: row 0 at the top.
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col) {
                std::string name = "B" + std::to_string(row) + std::to_string(col);
                grid[row][col] = MakeButton(name, {100.0f + col * 300.0f, 500.0f - row * 200.0f});
            }
        Frame();
    }
    void Tap(KeyCode k) {
        input->TapKey(k);
        Frame();
    }
    Button* grid[2][3] = {};
};

}  // namespace

TEST_F(UiNavTest, FocusStartsTopLeftAndMovesToTheNearestInTheDirection) {
    EXPECT_EQ(Events().CurrentSelected(), grid[0][0]);  // always something focused
    Tap(KeyCode::RightArrow);
    EXPECT_EQ(Events().CurrentSelected(), grid[0][1]);
    Tap(KeyCode::D);  // WASD too: both are bound to the same actions
    EXPECT_EQ(Events().CurrentSelected(), grid[0][2]);
    Tap(KeyCode::RightArrow);  // nothing further right: stays
    EXPECT_EQ(Events().CurrentSelected(), grid[0][2]);
    Tap(KeyCode::DownArrow);
    EXPECT_EQ(Events().CurrentSelected(), grid[1][2]);
    // Controller: d-pad and the left stick.
    input->ConnectController(0);
    input->TapButton(0, ControllerButton::DPadLeft);
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), grid[1][1]);
    input->SetAxis(0, ControllerAxis::LeftY, 0.9f);
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), grid[0][1]);
    input->SetAxis(0, ControllerAxis::LeftY, 0.0f);
    Frame();
    // A nearer button off to the side does not beat the one straight below.
    grid[1][2]->Rect()->SetAnchoredPosition({400, 460});
    Tap(KeyCode::LeftArrow);
    Tap(KeyCode::DownArrow);
    EXPECT_EQ(Events().CurrentSelected(), grid[1][0]);
}

TEST_F(UiNavTest, ExplicitLinksAndSkippedElements) {
    grid[0][0]->Nav.SelectOnRight = grid[1][2];
    Tap(KeyCode::RightArrow);
    EXPECT_EQ(Events().CurrentSelected(), grid[1][2]);
    // Not interactable, switched off or excluded from navigation: skipped.
    grid[1][1]->SetInteractable(false);
    Tap(KeyCode::LeftArrow);
    EXPECT_EQ(Events().CurrentSelected(), grid[1][0]);
    grid[1][1]->SetInteractable(true);
    grid[1][1]->Nav.Mode = Selectable::NavigationMode::None;
    Tap(KeyCode::RightArrow);
    EXPECT_EQ(Events().CurrentSelected(), grid[1][2]);
    grid[1][0]->Nav.Mode = Selectable::NavigationMode::Explicit;  // no links: it keeps the focus
    Events().SetSelected(grid[1][0]);
    Tap(KeyCode::RightArrow);
    EXPECT_EQ(Events().CurrentSelected(), grid[1][0]);
}

TEST_F(UiNavTest, AHeldDirectionRepeatsAfterADelay) {
    for (int col = 0; col < 3; ++col) grid[1][col]->GetGameObject()->SetActive(false);
    // A long row of nine buttons.
    std::vector<Button*> row;
    for (int i = 0; i < 9; ++i) row.push_back(MakeButton("R" + std::to_string(i), {20.0f + i * 140.0f, 100}, {120, 50}));
    Events().SetSelected(row[0]);
    input->PressKey(KeyCode::RightArrow);
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), row[1]);  // at once
    Frame(20);                                      // 0.33 s: still within the delay
    EXPECT_EQ(Events().CurrentSelected(), row[1]);
    Frame(10);  // 0.5 s: one repeat at 0.4 s
    EXPECT_EQ(Events().CurrentSelected(), row[2]);
    Frame(15);  // 0.25 s more: two repeats at 0.12 s
    EXPECT_EQ(Events().CurrentSelected(), row[4]);
    input->ReleaseKey(KeyCode::RightArrow);
    Frame(30);
    EXPECT_EQ(Events().CurrentSelected(), row[4]);
}

TEST_F(UiNavTest, SubmitClicksAndBackGoesThroughOneRoute) {
    int clicks = 0, backs = 0;
    grid[0][0]->OnClick += [&] { ++clicks; };
    Events().BackRequested += [&] { ++backs; };
    Tap(KeyCode::Return);
    EXPECT_EQ(clicks, 1);
    input->ConnectController(0);
    input->TapButton(0, ControllerButton::A);
    Frame();
    EXPECT_EQ(clicks, 2);
    Tap(KeyCode::Escape);
    input->TapButton(0, ControllerButton::B);
    Frame();
    input->TapButton(0, ControllerButton::Back);
    Frame();
    UiDriver::Back();  // what an on-screen back button calls
    EXPECT_EQ(backs, 4);
    // Rebinding submit rebinds the menus too.
    ASSERT_TRUE(InputSystem::Current()->Bindings().Set("Submit", InputBinding{{KeyCode::Space}, {}}));
    Tap(KeyCode::Return);
    EXPECT_EQ(clicks, 2);
    Tap(KeyCode::Space);
    EXPECT_EQ(clicks, 3);
    InputSystem::Current()->Bindings().ResetToDefaults();
}

TEST_F(UiNavTest, FocusLeavesAnElementThatGoesAway) {
    Events().SetSelected(grid[1][1]);
    grid[1][1]->GetGameObject()->SetActive(false);
    Frame();
    EXPECT_EQ(Events().CurrentSelected(), grid[0][0]);
    Events().SetFirstSelected(grid[1][2]);
    Destroy(grid[0][0]->GetGameObject());
    Frame(2);
    EXPECT_EQ(Events().CurrentSelected(), grid[1][2]);
}
