#pragma once
// The race interface of every regime scene, built in code: the HUD panels and car gauge, the
// live standings, the track map, the best-lap ghost, the touch schemes, the end-of-race screen,
// the chart page and the career totals window; and the templates "RaceCountdown" (the start
// countdown the race controller shows) and "UI/NickNameInWorld" (the name label above a car).
//
// Object paths (for the automation driver, UiDriver.h), under the canvas "RaceHud":
//   RaceHud/InGame/...                 in-race group (RacePanelUI or DriftPanelUI on "RaceHud")
//   RaceHud/InGame/FinishCountdown/Text  online finish countdown (while it runs)
//   RaceHud/EndScreen/Panel/Buttons/Restart | Chart | Career | MainMenu
//   RaceHud/ChartPage/Panel/Close, RaceHud/Career/Panel/Close
//   TouchControls/Arrows | SteerWheel | Tilt (pause is the race menu's button)
#include "engine/core/GameObject.h"

namespace GameBalance { class RegimeSettings; }

/// Registers the regime scene dresser that builds the interface, the countdown and name-label
/// templates and the name label hook of the cars. Call once after the content is booted and
/// before the first scene is built; safe to call again.
void RegisterRaceInterface();

/// Builds the interface of a regime scene under `regimeRoot` (what the dresser does).
void BuildRaceInterface(GameObject& regimeRoot, const GameBalance::RegimeSettings& regime);
