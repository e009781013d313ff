#pragma once
// Registers the scene builders of every track preset and of the two regime scenes.
#include <string>

/// Returns false with "file: field: reason" when a track's data is broken.
bool RegisterTrackScenes(std::string& error);
