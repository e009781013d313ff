#pragma once
// The scenes and templates of the menus, built in code:
//   "StartScene"      the start screen (the first scene of a run without options)
//   "MainMenuScene"   the showroom with the menu camera and every menu window
//   templates         "UI/LoadingScreen", "UI/MessageBox", "UI/SoundControllerInUI"
//   race scenes       every regime scene gets the pause menu and its window stack
//
// Object paths the automation driver and tests use (UiDriver paths):
//   StartScreen/Prompt                                    the start prompt
//   MainMenu/Buttons/Play | Online | Settings | Results | Quit, MainMenu/Driver/Edit
//   SelectTrack/Prev | Next | Select, SelectTrack/TrackName
//   SelectCar/Prev | Next | Select | StatsTab | PaintTab, SelectCar/Paint/Swatch <i>, SelectCar/Caption
//   Settings/Tabs/Game | Display | Sound | Controls, Settings/<Page>/<Name>Row/<Name> (steppers), Settings/Controls/<Action>/<slot>
//   NickName/Field | Save | Cancel | Error
//   MenuCanvas/Back, MenuCanvas/Money
//   RaceMenu/Buttons/Pause | Camera | ResetCar, PauseMenu/Continue | Restart | Settings | Exit, PauseMenu/NamesRow/Names
//   MessageBox/Panel/Apply | Cancel
#include <string>

namespace MenuScenes {
inline constexpr const char* kStartScene = "StartScene";
/// Registers the scene builders, the templates and the race dresser. Once per process, after
/// the content is booted and before the first scene loads; safe to call again.
void Register();
}  // namespace MenuScenes
