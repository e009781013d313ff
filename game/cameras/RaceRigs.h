#pragma once
// One call at game start (after RegisterTrackScenes, next to RegisterGameVisuals) puts the race
// camera rig and the effects controller into every track scene, and lets the game options move
// the audio mixer:
//   RegisterRaceRigs();
// The effects controller is built into the track scene itself, ahead of the race controller,
// so that it is awake before the race controller creates the cars (they subscribe their
// collision sounds when they start). Idempotent.
void RegisterRaceRigs();
