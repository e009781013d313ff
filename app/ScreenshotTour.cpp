/*
 * Drives the real menus from the start screen to a race in progress and asks for a numbered
 * picture at each stop. One long coroutine, Run, clicks by UI path, waits until the expected
 * window is current, lets it settle and then requests the shot. Waits and clicks report trouble
 * through a shared flag, which Run checks after each awaited step, quitting with status 1 once it
 * is set. The order of the steps matters, as each click relies on the window the previous steps
 * left open.
 */
#include "app/ScreenshotTour.h"

#include <filesystem>
#include <functional>

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/input/Input.h"
#include "engine/input/ScriptedInput.h"
#include "engine/ui/InputField.h"
#include "engine/ui/UiDriver.h"
#include "game/config/B.h"
#include "game/profile/PlayerProfile.h"
#include "game/race/GameController.h"
#include "game/ui/menus/LoadingScreenUI.h"
#include "game/ui/menus/MenuScenes.h"
#include "game/ui/menus/Window.h"

namespace {

class Tour : public Component {
public:
    std::string Dir;
    void Start() override { StartRoutine(Run()); }

private:
    // Set by Wait and Click and never cleared, so one failure is enough to end the run at the next
    // TOUR_STEP.
    bool m_Failed = false;

    /// Waits until `done` (at most `seconds` of real time); a time-out fails the tour.
    Routine Wait(std::function<bool()> done, float seconds, std::string what) {
        const double until = Time::RealTime() + seconds;
        // The condition is tested before the clock: one that already holds costs no frame, and one
        // that comes true on the frame the limit passes still counts as success.
        while (!done()) {
            if (Time::RealTime() > until) {
                Log::Error("Screenshot tour: {0} did not happen", what);
                m_Failed = true;
                co_return;
            }
            co_await WaitForNextFrame();
        }
    }
    // Showing can turn true while a window is still animating, so this gives it time before the
    // next click or picture.
    Routine Settle(float seconds = 0.4f) { co_await WaitForSecondsRealtime(seconds); }
    Routine Shot(std::string name) {
        co_await Settle(0.75f);  // past a window's first-show delay and its animation
        ScreenshotTour::RequestedShot = (std::filesystem::path(Dir) / (name + ".png")).string();
        // RequestedShot holds a single path, so the tour stays put for two frames to let this one
        // be drawn and written before the screen changes or another request replaces it.
        co_await WaitForNextFrame();
        co_await WaitForNextFrame();
    }
    // Not a coroutine, so a failed click cannot stop Run by itself. Run carries on to the next
    // TOUR_STEP, which may first wait out its full time limit.
    void Click(const std::string& path) {
        std::string error;
        if (!UiDriver::Click(path, error)) {
            Log::Error("Screenshot tour: {0}: {1}", path, error);
            m_Failed = true;
        }
    }
    // True only when the object at the path is the current window itself. A window that exists but
    // lies under another one does not count, nor does anything while the loading screen is up.
    static bool Showing(const std::string& path) {
        WindowsController* c = WindowsController::Instance();
        GameObject* go = UiDriver::Find(path);
        return !LoadingScreenUI::IsLoading() && c && go && c->CurrentWindow() && c->CurrentWindow()->GetGameObject() == go;
    }
    // Null when there is no input system or its backend is not scripted; callers then skip the key
    // press.
    static ScriptedInput* Keys() {
        InputSystem* s = InputSystem::Current();
        return s ? dynamic_cast<ScriptedInput*>(s->Backend()) : nullptr;
    }

// A macro because co_return has to leave Run itself. It expands to several statements, so it needs
// braces inside an if or a loop.
#define TOUR_STEP(x)       \
    co_await x;            \
    if (m_Failed) {        \
        Application::Quit(1); \
        co_return;         \
    }

    Routine Run() {
        TOUR_STEP(Wait([] { return UiDriver::IsOpen("StartScreen") && !LoadingScreenUI::IsLoading(); }, 20, "start screen"));
        TOUR_STEP(Shot("01-start"));
        if (ScriptedInput* k = Keys()) k->PressKey(KeyCode::Space);
        // Keeps Space down across a frame boundary, so that the press and the release fall in
        // different frames.
        co_await WaitForNextFrame();
        if (ScriptedInput* k = Keys()) k->ReleaseKey(KeyCode::Space);
        TOUR_STEP(Wait([] { return LoadingScreenUI::IsLoading(); }, 5, "loading screen"));
        // Requested directly because the 0.75 s settling in Shot could outlast the loading screen.
        ScreenshotTour::RequestedShot = (std::filesystem::path(Dir) / "02-loading.png").string();
        co_await WaitForNextFrame();
        TOUR_STEP(Wait([] { return Showing("MainMenu"); }, 20, "main menu"));
        TOUR_STEP(Shot("03-main-menu"));

        // A screen that is not in this build answers with a message box (while the career
        // window is not registered with the menus); once it is, the shot is skipped.
        Click("MainMenu/Buttons/Results");
        TOUR_STEP(Settle(0.5f));
        if (MessageBox::HasActiveMessageBox()) {
            TOUR_STEP(Shot("04-message-box"));
            Click("MessageBox/Panel/Cancel");
        } else {
            UiDriver::Back();
        }
        // Both branches above have to end on the main menu, or the tour fails here after 5 s.
        TOUR_STEP(Wait([] { return Showing("MainMenu"); }, 5, "main menu after the message"));
        TOUR_STEP(Settle());

        Click("MainMenu/Buttons/Settings");
        TOUR_STEP(Wait([] { return Showing("Settings"); }, 5, "settings"));
        TOUR_STEP(Shot("05-settings-game"));
        const char* pages[] = {"Display", "Sound", "Controls"};
        const char* shots[] = {"06-settings-display", "07-settings-sound", "08-settings-controls"};
        for (int i = 0; i < 3; ++i) {
            Click(std::string("Settings/Tabs/") + pages[i]);
            TOUR_STEP(Shot(shots[i]));
        }
        Click("Settings/Controls/Camera/0");
        TOUR_STEP(Shot("09-settings-capture"));
        if (ScriptedInput* k = Keys()) k->TapKey(KeyCode::R);  // Reset's key: refused, with the reason
        TOUR_STEP(Shot("10-settings-conflict"));
        Click("Settings/Tabs/Game");
        UiDriver::Back();
        TOUR_STEP(Wait([] { return Showing("MainMenu"); }, 5, "back to the main menu"));
        TOUR_STEP(Settle());

        Click("MainMenu/Driver/Edit");
        TOUR_STEP(Wait([] { return Showing("NickName"); }, 5, "nickname editor"));
        TOUR_STEP(Settle());
        if (GameObject* f = UiDriver::Find("NickName/Field"))
            if (auto* field = f->GetComponent<InputField>()) field->SetText("");
        {
            std::string error;
            UiDriver::Type("NickName/Field", "   ", error);
        }
        Click("NickName/Save");
        TOUR_STEP(Shot("11-nickname-refused"));
        UiDriver::Back();
        TOUR_STEP(Wait([] { return Showing("MainMenu"); }, 5, "back from the nickname"));
        TOUR_STEP(Settle());

        Click("MainMenu/Buttons/Play");
        TOUR_STEP(Wait([] { return Showing("SelectTrack"); }, 5, "track selection"));
        TOUR_STEP(Shot("12-track"));
        Click("SelectTrack/Next");
        TOUR_STEP(Shot("13-track-locked"));
        Click("SelectTrack/Next");
        TOUR_STEP(Shot("14-track-buy"));
        // Two steps back undo the two Next clicks, so the track shown first is the one selected.
        Click("SelectTrack/Prev");
        Click("SelectTrack/Prev");
        Click("SelectTrack/Select");
        TOUR_STEP(Wait([] { return Showing("SelectCar"); }, 5, "car selection"));
        TOUR_STEP(Settle());
        TOUR_STEP(Settle(1.5f));  // the camera glides to the showroom
        TOUR_STEP(Shot("15-car"));
        Click("SelectCar/PaintTab");
        TOUR_STEP(Shot("16-car-paint"));
        Click("SelectCar/StatsTab");
        Click("SelectCar/Next");
        TOUR_STEP(Shot("17-car-buy"));
        Click("SelectCar/Prev");
        TOUR_STEP(Settle(0.3f));
        Click("SelectCar/Select");  // buys the coupe
        TOUR_STEP(Settle(0.3f));
        Click("SelectCar/Select");  // and races it
        // The limit is 60 s, against 5 to 20 s elsewhere, since it covers everything between
        // choosing the car and the start of the race.
        TOUR_STEP(Wait([] { return GameController::RaceIsStarted(); }, 60, "race start"));
        TOUR_STEP(Settle(1.0f));
        TOUR_STEP(Shot("18-race"));
        Click("RaceMenu/Buttons/Pause");
        TOUR_STEP(Wait([] { return Showing("PauseMenu"); }, 5, "pause menu"));
        TOUR_STEP(Shot("19-pause"));
        Click("PauseMenu/Settings");
        TOUR_STEP(Wait([] { return Showing("Settings"); }, 5, "settings in the race"));
        TOUR_STEP(Shot("20-pause-settings"));
        Log::Info("Screenshot tour done: {0}", Dir);
        Application::Quit(0);
    }
#undef TOUR_STEP
};

}  // namespace

void ScreenshotTour::Start(const std::string& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // A tour of a fresh player who has some money: every shop state shows.
    if (PlayerProfile::Money() < 20000) PlayerProfile::SetMoney(20000);
    GameObject* go = GameObject::Create("ScreenshotTour");
    // Run spans several scene loads, starting with the Single load below, so its object has to
    // outlive them.
    DontDestroyOnLoad(go);
    // Dir is first read when the first shot is requested, so it can be filled in after the
    // component is added.
    go->AddComponent<Tour>()->Dir = dir;
    LoadingScreenUI::LoadScene(MenuScenes::kStartScene, LoadSceneMode::Single);
}
