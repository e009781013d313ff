// The window stack, the shop button, the message box, interface sounds and the nickname rules.
#include <gtest/gtest.h>

#include "engine/audio/AudioSource.h"
#include "engine/audio/AudioSystem.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiFactory.h"
#include "engine/ui/UiSystem.h"
#include "game/config/CarPreset.h"
#include "game/ui/menus/MainMenu.h"
#include "game/ui/menus/SoundControllerInUI.h"
#include "game/ui/menus/Window.h"

namespace {

// One canvas carries the controller and three windows that start hidden. The pointers are borrowed
// from the world and end with DestroyAll.
class Windows : public ::testing::Test {
protected:
    void SetUp() override {
        PlayerPrefs::DeleteAll();
        // Time, screen size and preferences are static, so they are set to known values before
        // anything is built on them.
        Time::Reset();
        Screen::SetSize(1280, 720);
        // The null output lets sounds play and end in world time without an audio device.
        world.AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
        UiSystem::Install(world);
        auto in = std::make_unique<ScriptedInput>();
        input = in.get();
        Input::Install(world, std::move(in));
        canvas = UiFactory::CreateCanvas("Canvas");
        controller = canvas->GetGameObject()->AddComponent<WindowsController>();
        main = Make("Main");
        a = Make("A");
        b = Make("B");
        // Set before the first frames run: the tests expect the controller to have this window as
        // its current one without a call to OpenWindow.
        controller->MainWindow = main;
        Frames(2);
    }
    void TearDown() override {
        world.DestroyAll();
        PlayerPrefs::DeleteAll();
    }
    WindowWithShowHideAnimators* Make(const std::string& name) {
        auto* panel = UiFactory::CreatePanel(&canvas->GetTransform(), name);
        // Switched off before the window component is added, so a window is not on screen until
        // the controller opens it.
        panel->GetGameObject()->SetActive(false);
        return panel->GetGameObject()->AddComponent<WindowWithShowHideAnimators>();
    }
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) world.Frame(1.0f / 60.0f);
    }
    // Reads the window's own flag, so a hidden parent would not show up here.
    static bool Active(Window* w) { return w->GetGameObject()->ActiveSelf(); }

    World world;
    ScriptedInput* input = nullptr;
    Canvas* canvas = nullptr;
    WindowsController* controller = nullptr;
    WindowWithShowHideAnimators *main = nullptr, *a = nullptr, *b = nullptr;
};

TEST_F(Windows, HistoryIsAStackAndBackEndsOnTheMainWindow) {
    EXPECT_EQ(controller->CurrentWindow(), main);
    EXPECT_FALSE(controller->HasWindowsHistory()) << "the main window is not in the history";
    controller->OpenWindow(a);
    controller->OpenWindow(a);
    EXPECT_EQ(controller->History().size(), 1u) << "the current window again changes nothing";
    controller->OpenWindow(b);
    EXPECT_TRUE(controller->CheckHistory());
    // Half a second, long enough for the delayed hide of A to finish.
    Frames(30);
    EXPECT_FALSE(Active(a)) << "hidden after its delay";
    EXPECT_TRUE(Active(b));

    // Escape takes B off the stack, which leaves A on top and brings it back on screen.
    input->TapKey(KeyCode::Escape);
    Frames(30);
    EXPECT_EQ(controller->CurrentWindow(), a);
    EXPECT_TRUE(Active(a));
    EXPECT_FALSE(Active(b));
    // The first call takes A off and empties the history; the second finds nothing to take and
    // must still leave the main window current.
    controller->OnBack(false);
    controller->OnBack(false);  // empty history: the main window again
    EXPECT_EQ(controller->CurrentWindow(), main);
    Frames(30);
    input->TapKey(KeyCode::Escape);
    Frames(30);
    EXPECT_EQ(controller->CurrentWindow(), main) << "back on the main window does nothing";
    EXPECT_TRUE(Active(main));
    EXPECT_TRUE(controller->CheckHistory());
}

TEST_F(Windows, ACustomBackActionRunsInsteadOfClosingUnlessIgnored) {
    int custom = 0;
    controller->OpenWindow(a);
    a->CustomBackAction = [&] { ++custom; };
    // B is tapped both before and after controller 0 is connected, with no frame in between, and
    // the action must still run once.
    input->TapButton(0, ControllerButton::B);
    input->ConnectController(0);
    input->TapButton(0, ControllerButton::B);
    Frames(3);
    EXPECT_EQ(custom, 1);
    EXPECT_EQ(controller->CurrentWindow(), a);
    // True skips the custom action, so this time the window closes and the main one is current
    // again.
    controller->OnBack(true);
    EXPECT_EQ(controller->CurrentWindow(), main);
}

TEST_F(Windows, TheFirstShowWaitsItsDelayLaterShowsDoNot) {
    controller->OpenWindow(a);
    Frames(6);  // 0.1 s
    EXPECT_FALSE(a->IsInitialized());
    // 26 frames in all, about 0.43 s, which is past the delay that 0.1 s did not reach.
    Frames(20);
    EXPECT_TRUE(a->IsInitialized());
    controller->OnBack(false);
    // Two frames are about 0.03 s, so the hide is still pending when A is opened again.
    Frames(2);
    controller->OpenWindow(a);  // while still hiding: the hide is cancelled
    // About 0.67 s, longer than the hide takes; a hide that had not been cancelled would have
    // switched A off by now.
    Frames(40);
    EXPECT_TRUE(Active(a));
}

TEST_F(Windows, MessageBoxWithOneButtonSaysOkAndClosesOnIt) {
    MessageBox::Show("Saved");
    ASSERT_TRUE(MessageBox::HasActiveMessageBox());
    MessageBox* box = MessageBox::ActiveMessageBox();
    Frames(1);
    // Accepts either a missing apply button or one that is switched off; both leave the box with a
    // single button.
    EXPECT_FALSE(box->ApplyButton ? box->ApplyButton->GetGameObject()->ActiveSelf() : false);
    int applied = 0, cancelled = 0;
    // The single button closes the box through the cancel path, even though no callback was given.
    // The box is gone after the next frame.
    box->OnCancel();
    Frames(1);
    EXPECT_FALSE(MessageBox::HasActiveMessageBox());
    MessageBox::Show("Leave?", [&] { ++applied; }, [&] { ++cancelled; }, "Leave", "Stay");
    // Called straight after Show, with no frame between, so the box must take an answer as soon as
    // it exists.
    MessageBox::ActiveMessageBox()->OnApply();
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(Windows, OverlappingInterfaceSoundsGetTheirOwnSourcesWhichAreReused) {
    SoundControllerInUI::PlayAudioClip(nullptr);
    EXPECT_EQ(SoundControllerInUI::Instance(), nullptr) << "a null clip makes no player";
    auto clip = AudioSynth::Blip("Test", 800, 900, 0.1f);
    SoundControllerInUI::PlayAudioClip(clip);
    // Played in the same frame as the first, while the 0.1 s clip is still sounding, so it needs a
    // second source.
    SoundControllerInUI::PlayAudioClip(clip);
    SoundControllerInUI* player = SoundControllerInUI::Instance();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->SourcePool().size(), 2u);
    EXPECT_EQ(player->SourcePool()[1]->Priority, 8);
    EXPECT_EQ(player->SourcePool()[0]->OutputGroup, "UI") << "interface sounds play on the UI group";
    // Half a second outlasts the clip, so both sources are free again and the next sound must not
    // enlarge the pool.
    Frames(30);
    SoundControllerInUI::PlayAudioClip(clip);
    EXPECT_EQ(player->SourcePool().size(), 2u) << "a free source is reused";
    GameObject::Create("Second")->AddComponent<SoundControllerInUI>();
    // The second player needs a frame to remove itself; the first one stays the instance.
    Frames(1);
    EXPECT_EQ(SoundControllerInUI::Instance(), player) << "a second player destroys itself";
}

// A content record the shop button can sell.
class ShopItem : public LockedContent {
public:
    using LockedContent::LockedContent;
};

TEST_F(Windows, AMoneyLockedItemSellsOnlyWhenThePlayerCanPayAndSaysWhyNot) {
    auto* panel = UiFactory::CreatePanel(&canvas->GetTransform(), "Shop");
    auto* shop = panel->GetGameObject()->AddComponent<WindowWithShopLogic>();
    Button* select = UiFactory::CreateButton(&panel->GetTransform(), "Select", "?");
    shop->SelectButton = select;
    shop->ButtonText = UiFactory::ButtonCaption(select);
    // The two states get different captions, so the text tells which one the button is in.
    shop->UnlockedState.ButtonStr = "Select";
    shop->MoneyLockState.ButtonStr = "Buy";
    ShopItem item("Item");
    item.Unlock = LockedContent::UnlockType::UnlockByMoney;
    item.Price = 250;
    // One below the price; the second round uses exactly 250, which must be enough. The button is
    // refreshed by hand after each change of the balance.
    PlayerPrefs::SetInt("Money", 249);
    shop->RefreshButtonState(&item);
    EXPECT_EQ(shop->ButtonText->GetText(), "Buy");
    EXPECT_FALSE(select->Interactable());
    EXPECT_EQ(shop->LastRefusal(), "Not enough money: $250 needed, you have $249");
    PlayerPrefs::SetInt("Money", 250);
    shop->RefreshButtonState(&item);
    EXPECT_TRUE(select->Interactable());
    EXPECT_TRUE(shop->LastRefusal().empty());
    // One press pays, 250 - 250 = 0, unlocks the item and updates the caption without another
    // refresh from the test.
    select->Press();
    EXPECT_EQ(PlayerPrefs::GetInt("Money"), 0);
    EXPECT_TRUE(item.IsUnlocked());
    EXPECT_EQ(shop->ButtonText->GetText(), "Select") << "bought: the button selects at once";
}

// An empty answer means the name is accepted. Spaces at the ends are trimmed before the check, so
// four blanks count as empty. Twenty characters pass and twenty-one do not. The bytes c2 85 are
// the UTF-8 form of the control character U+0085, which shows up only when the text is decoded,
// and ff cannot occur in UTF-8 at all.
TEST(NickNames, ClearAnswersForEveryBadName) {
    struct Case {
        const char* name;
        const char* answer;
    } cases[] = {
        {"Ace", ""},
        {"  Ace  ", ""},
        {"Zoë Ñandú", ""},
        {"", "The nickname cannot be empty"},
        {"    ", "The nickname cannot be empty"},
        {"123456789012345678901", "The nickname can have at most 20 characters"},
        {"12345678901234567890", ""},
        {"Bad\tname", "The nickname cannot contain control characters"},
        {"Bad\x1b[31mname", "The nickname cannot contain control characters"},
        {"Bad\xc2\x85name", "The nickname cannot contain control characters"},
        {"Bad\xff", "The nickname is not valid text"},
    };
    for (const Case& c : cases) EXPECT_EQ(NickNameRules::Check(c.name), c.answer) << "'" << c.name << "'";
    EXPECT_EQ(NickNameRules::Trim("  Ace  "), "Ace");
}

}  // namespace
