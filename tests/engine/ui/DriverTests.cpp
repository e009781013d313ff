// The automation driver: elements by object path, the same refusals a player would meet.
#include "UiFixture.h"

// Builds small screens under the fixture's canvas and checks what the driver finds, reads and
// presses by object path. Reads return an empty optional for a missing element, while a refused
// press returns false and puts its reason in the error string. Presses take effect inside the
// call, so no frame is stepped before the click count is checked.
TEST_F(UiTest, DriverFindsElementsByPathAndReadsTexts) {
    RectTransform* menu = UiFactory::CreateElement(root, "MainMenu", {0, 0}, {0, 0}, {1280, 720});
    RectTransform* buttons = UiFactory::CreateElement(&menu->GetTransform(), "Buttons", {0, 0}, {0, 0}, {1280, 720});
    Button* play = MakeButton("Play", {100, 100}, {200, 60}, &buttons->GetTransform());
    UiFactory::CreateText(&menu->GetTransform(), "Money", "$ 2500", 24);
    // A second, hidden "MainMenu" (a closed copy) does not shadow the open one.
    RectTransform* hidden = UiFactory::CreateElement(root, "MainMenu");
    hidden->GetGameObject()->SetActive(false);
    Frame();

    EXPECT_EQ(UiDriver::Find("MainMenu/Buttons/Play"), play->GetGameObject());
    // A path may start at the canvas or at a child below it; both name the same object.
    EXPECT_EQ(UiDriver::Find("Canvas/MainMenu/Buttons/Play"), play->GetGameObject());
    EXPECT_EQ(UiDriver::Find("MainMenu/Buttons/Nope"), nullptr);
    EXPECT_TRUE(UiDriver::IsOpen("MainMenu/Buttons"));
    EXPECT_EQ(UiDriver::ReadText("MainMenu/Money"), "$ 2500");
    EXPECT_EQ(UiDriver::ReadText("MainMenu/Buttons/Play"), "Play");  // a button reads as its caption
    EXPECT_EQ(UiDriver::ReadText("Nope"), std::nullopt);
    EXPECT_TRUE(UiDriver::TextShown("$ 2500"));
    // With true, part of a text is enough; without it, "2500" does not match "$ 2500".
    EXPECT_TRUE(UiDriver::TextShown("2500", true));
    EXPECT_FALSE(UiDriver::TextShown("2500"));
    EXPECT_EQ(UiDriver::PathOf(play->GetGameObject()), "Canvas/MainMenu/Buttons/Play");

    int clicks = 0;
    play->OnClick += [&] { ++clicks; };
    std::string error;
    EXPECT_TRUE(UiDriver::Click("MainMenu/Buttons/Play", error)) << error;
    EXPECT_TRUE(UiDriver::Submit("MainMenu/Buttons/Play", error)) << error;
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(UiDriver::FocusedPath(), "Canvas/MainMenu/Buttons/Play");

    struct Refusal {
        std::function<void()> setup;
        std::string path, reason;
    } refusals[] = {
        {[] {}, "MainMenu/Buttons/Nope", "no element"},
        {[&] { play->SetInteractable(false); }, "MainMenu/Buttons/Play", "not interactable"},
        {[&] { buttons->GetGameObject()->SetActive(false); }, "MainMenu/Buttons/Play", "not shown"},
        {[] {}, "MainMenu/Money", "not a button"},
    };
    // The setups add up, so the order of rows matters: Play is still not interactable when its
    // parent is hidden, yet the reason becomes "not shown". Money sits beside Buttons, not under
    // it, so it is still shown for the last row.
    for (auto& r : refusals) {
        r.setup();
        error.clear();
        EXPECT_FALSE(UiDriver::Click(r.path, error)) << r.path;
        EXPECT_NE(error.find(r.reason), std::string::npos) << error;
    }
    EXPECT_EQ(clicks, 2);
}

TEST_F(UiTest, RunUntilStepsFramesUntilTheConditionHolds) {
    Text* t = UiFactory::CreateText(root, "Status", "Loading: 0%", 24);
    int frames = 0;
    EXPECT_TRUE(UiDriver::RunUntil(world, [&] {
        // The condition also counts its own calls: the 30th sets the text and returns true, so a
        // count of 30 proves that the run stops there.
        if (++frames == 30) t->SetText("Loading: 100%");
        return UiDriver::TextShown("Loading: 100%");
    }, 2.0f));
    EXPECT_EQ(frames, 30);
    EXPECT_FALSE(UiDriver::RunUntil(world, [] { return UiDriver::IsOpen("Nope"); }, 0.5f));
}
