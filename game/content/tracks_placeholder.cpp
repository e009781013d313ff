#include "game/content/TrackScenes.h"
// Placeholder until the track builder exists.
bool RegisterTrackScenes(std::string&) { return true; }
