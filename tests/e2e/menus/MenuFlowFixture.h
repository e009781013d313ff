/*
 * Boots the game afresh for each test and turns one walk through the menus into the input of the
 * chosen device. Use waits for an element and then splits by device: the driver clicks it by path,
 * Point aims at its centre, or NavigateTo moves the focus there and Tap submits. All but the
 * driver's own calls go into one ScriptedInput, and the helpers run frames after each change so
 * that the world sees it. The device has to be set before the first helper is called. Much of the
 * state is static and outlives the world, so SetUp and TearDown both put it back.
 */
#pragma once
// The whole game in one process, headless, as racer boots it: shipped content, car templates,
// track scenes, visuals, race rigs, menus; a preferences store in a fresh folder; scripted
// input; the interface laid out on a 1280 x 720 screen. A Device walks the menus the way one
// kind of player would: the automation driver, keys only, a controller only, the mouse only,
// or one finger on a phone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/audio/AudioSystem.h"
#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/Random.h"
#include "engine/core/Time.h"
#include "engine/core/World.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/render/Camera.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Selectable.h"
#include "engine/ui/UiDriver.h"
#include "engine/ui/UiSystem.h"
#include "game/cameras/RaceRigs.h"
#include "game/config/B.h"
#include "game/config/ContentLoader.h"
#include "game/config/Resources.h"
#include "game/content/CarTemplates.h"
#include "game/content/TrackScenes.h"
#include "game/profile/GameOptions.h"
#include "game/race/GameController.h"
#include "game/race/WorldLoading.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/ui/menus/MenuScenes.h"
#include "game/ui/menus/Window.h"
#include "game/vehicle/CarHooks.h"
#include "game/ui/race/RaceHud.h"
#include "game/visuals/GameVisuals.h"

// Picks the branch in the helpers below. Press sends all but Keyboard to the controller's pad, and
// Point treats all but Touch as a mouse.
enum class DeviceKind { Automation, Keyboard, Controller, Mouse, Touch };

class MenuFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // Test name and process id together keep tests that run at the same time from sharing a
        // store.
        folder = std::filesystem::temp_directory_path() /
                 ("racer-menus-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                  std::to_string(::getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(PlayerPrefs::Open(folder.string()));
        PlayerPrefs::DeleteAll();
        CarHooks::Reset();
        // A fixed seed, so that random choices start from the same point in each test.
        Random::InitState(5);
        Time::Reset();
        Time::SetTimeScale(1.0f);
        Screen::SetSize(1280, 720);
        world = std::make_unique<World>();
        // The null output lets the audio system run on a machine without a sound device.
        world->AddSystem(std::make_unique<AudioSystem>(AudioOutput::Null), 100);
        UiSystem::Install(*world);
        auto in = std::make_unique<ScriptedInput>();
        // Taken before the ownership moves on in Install, since the unique pointer is empty
        // afterwards.
        input = in.get();
        Input::Install(*world, std::move(in));
        std::string error;
        // A static switch that stays off for the length of the test; TearDown turns it back on
        // after the content is unloaded.
        GameBalance::Resources::SetAutoLoad(false);
        // Each step that can fail stops the setup with its own message, and gtest then skips the
        // test body but still runs TearDown.
        ASSERT_TRUE(GameBalance::LoadContent(GameBalance::ContentDirectory(), {}, error)) << error;
        ASSERT_TRUE(RegisterCarTemplates(error)) << error;
        ASSERT_TRUE(RegisterTrackScenes(error)) << error;
        RegisterGameVisuals();
        RegisterRaceInterface();
        RegisterRaceRigs();
        MenuScenes::Register();
        GameOptions::ApplyAtStart();
    }
    void TearDown() override {
        // The objects go while the world still stands, then the world, and only then the static
        // state they may have used. The store is closed before its folder is removed.
        world->DestroyAll();
        world.reset();
        // A test that ends while the race is paused would leave the scale at 0 for the next one.
        Time::SetTimeScale(1.0f);
        // Undoes the phone test's setting here, so that it is undone even when that test stops
        // early.
        Application::SetMobilePlatform(false);
        LoadingScreenUI::Reset();
        WorldLoading::Reset();
        CarHooks::Reset();
        GameBalance::Resources::UnloadAll();
        GameBalance::Resources::SetAutoLoad(true);
        PlayerPrefs::DeleteAll();
        PlayerPrefs::Close();
        std::filesystem::remove_all(folder);
    }

    // A fixed step of a sixtieth of a second: 30 frames are half a second of game time, however
    // long they take to run.
    void Frames(int n = 1) {
        for (int i = 0; i < n; ++i) world->Frame(1.0f / 60.0f);
    }
    bool Until(const std::function<bool()>& done, float seconds = 10.0f) {
        return UiDriver::RunUntil(*world, done, seconds);
    }
    /// The window on top of the stack is the one at `path`, and no load runs.
    bool Showing(const std::string& path) {
        // Meant for polling: with no controller, object or current window the chain of checks
        // gives false before anything is dereferenced. The objects are compared, not their names.
        WindowsController* c = WindowsController::Instance();
        GameObject* go = UiDriver::Find(path);
        return LoadingScreenUI::IsLoaded() && !LoadingScreenUI::IsLoading() && c && go && c->CurrentWindow() &&
               c->CurrentWindow()->GetGameObject() == go;
    }
    /// Opens the store as the next run of the game would.
    void Reopen() {
        // Saving and closing first means that later reads come from what was written to the
        // folder.
        PlayerPrefs::Save();
        PlayerPrefs::Close();
        ASSERT_TRUE(PlayerPrefs::Open(folder.string()));
    }

    // ---------------------------------------------------------------- devices

    DeviceKind device = DeviceKind::Automation;

    // Without an object or a RectTransform the result is a default Vector2, not a failure.
    static Vector2 CenterOf(GameObject* go) {
        RectTransform* rt = go ? go->GetComponent<RectTransform>() : nullptr;
        return rt ? rt->ScreenRect().Center() : Vector2{};
    }

    /// Moves the focus to `target` with the arrows of the device in use, one press at a time.
    bool NavigateTo(Selectable* target) {
        // The focus is checked before each press, so a target may be at most 39 presses away. The
        // limit ends the search when the focus goes round in circles.
        for (int step = 0; step < 40; ++step) {
            EventSystem* es = EventSystem::Current();
            if (!es) return false;
            Selectable* focus = es->CurrentSelected();
            if (focus == target) return true;
            // With nothing focused yet, a press downwards is used to get a first focus.
            MoveDirection dir = MoveDirection::Down;
            if (focus) {
                // The larger distance decides, and y grows upwards: an offset of (30, -120) gives
                // Down. Equal distances go vertical.
                const Vector2 d = CenterOf(target->GetGameObject()) - CenterOf(focus->GetGameObject());
                if (std::fabs(d.x) > std::fabs(d.y)) dir = d.x > 0 ? MoveDirection::Right : MoveDirection::Left;
                else dir = d.y > 0 ? MoveDirection::Up : MoveDirection::Down;
                // A blocked direction: try across.
                if (!focus->FindSelectable(dir) || step > 20) {
                    // Used when nothing lies in the wanted direction, or after step 20, when
                    // heading straight for the target has not worked. The step number then picks
                    // the direction in turn: 21 gives Up, 22 Right, 23 Left, 24 Down.
                    const MoveDirection across[] = {MoveDirection::Down, MoveDirection::Up, MoveDirection::Right,
                                                    MoveDirection::Left};
                    dir = across[step % 4];
                }
            }
            Press(dir);
        }
        return false;
    }

    void Press(MoveDirection dir) {
        if (device == DeviceKind::Keyboard) {
            const KeyCode k = dir == MoveDirection::Up     ? KeyCode::UpArrow
                              : dir == MoveDirection::Down ? KeyCode::DownArrow
                              : dir == MoveDirection::Left ? KeyCode::LeftArrow
                                                           : KeyCode::RightArrow;
            Tap(k);
        } else {
            const ControllerButton b = dir == MoveDirection::Up     ? ControllerButton::DPadUp
                                       : dir == MoveDirection::Down ? ControllerButton::DPadDown
                                       : dir == MoveDirection::Left ? ControllerButton::DPadLeft
                                                                    : ControllerButton::DPadRight;
            Tap(b);
        }
    }
    // Press and release get frames of their own; set within one frame, the press could go unseen.
    // The frames after the release also make the next Tap a new press.
    void Tap(KeyCode k) {
        input->PressKey(k);
        Frames(1);
        input->ReleaseKey(k);
        Frames(2);
    }
    // Uses controller 0, the one the controller test connects.
    void Tap(ControllerButton b) {
        input->PressButton(0, b);
        Frames(1);
        input->ReleaseButton(0, b);
        Frames(2);
    }
    // A finger lands and lifts at one spot. The mouse arrives a frame before its button goes down,
    // so the element is already under the pointer when the press comes.
    void Point(Vector2 at) {
        if (device == DeviceKind::Touch) {
            input->TouchEvent(1, TouchPhase::Began, at);
            Frames(1);
            input->TouchEvent(1, TouchPhase::Ended, at);
            Frames(2);
        } else {
            input->MoveMouse(at);
            Frames(1);
            input->PressMouse(0);
            Frames(1);
            input->ReleaseMouse(0);
            Frames(2);
        }
    }

    /// Uses the element at `path` as the device in use does: a click, a tap, or focus then
    /// submit. Fails the test when it cannot.
    void Use(const std::string& path) {
        // A fatal assertion leaves only this function, not the test: the caller goes on, and its
        // next check shows that the step had no effect.
        ASSERT_TRUE(Until([&] { return UiDriver::IsOpen(path); }, 3.0f)) << path << " never showed";
        Frames(20);  // past the window's fade-in
        GameObject* go = UiDriver::Find(path);
        std::string error;
        switch (device) {
            case DeviceKind::Automation:
                // The driver reports why a click was refused. Point reports nothing, so for mouse
                // and touch a miss shows only in the checks that follow.
                ASSERT_TRUE(UiDriver::Click(path, error)) << path << ": " << error;
                Frames(2);
                break;
            case DeviceKind::Mouse:
            case DeviceKind::Touch:
                Point(CenterOf(go));
                break;
            case DeviceKind::Keyboard:
            case DeviceKind::Controller: {
                // Only a Selectable can take the focus, so these devices cannot use any other
                // element.
                Selectable* s = go->GetComponent<Selectable>();
                ASSERT_NE(s, nullptr) << path;
                ASSERT_TRUE(NavigateTo(s)) << "cannot reach " << path << " from " << UiDriver::FocusedPath();
                if (device == DeviceKind::Keyboard) Tap(KeyCode::Return);
                else Tap(ControllerButton::A);
                break;
            }
        }
    }
    /// Back as the device in use goes back.
    void Back() {
        // Mouse and finger have no back key, so they use the button on the screen.
        switch (device) {
            case DeviceKind::Automation: UiDriver::Back(); Frames(2); break;
            case DeviceKind::Keyboard: Tap(KeyCode::Escape); break;
            case DeviceKind::Controller: Tap(ControllerButton::B); break;
            case DeviceKind::Mouse:
            case DeviceKind::Touch: Use("MenuCanvas/Back"); break;
        }
    }
    /// Pauses the race as the device in use does.
    void Pause() {
        // Automation, mouse and touch all go through the pause button of the race menu.
        switch (device) {
            case DeviceKind::Keyboard: Tap(KeyCode::Escape); break;
            case DeviceKind::Controller: Tap(ControllerButton::Start); break;
            default: Use("RaceMenu/Buttons/Pause"); break;
        }
    }
    /// The first input on the start screen.
    void Wake() {
        // Mouse and touch hit the middle of the 1280 x 720 screen. The automation walk taps a real
        // key here instead of calling the driver.
        switch (device) {
            case DeviceKind::Controller: Tap(ControllerButton::A); break;
            case DeviceKind::Mouse: Point({640, 360}); break;
            case DeviceKind::Touch: Point({640, 360}); break;
            default: Tap(KeyCode::Space); break;
        }
    }

    void WalkTheSinglePlayerPath();

    std::filesystem::path folder;
    std::unique_ptr<World> world;
    // Not owned: the world holds the object, so the pointer is valid only until TearDown resets
    // the world.
    ScriptedInput* input = nullptr;
};
