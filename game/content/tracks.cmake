# The track builder: track files (content/tracks/*.json, "layout" object) into scenes.
set(_tracks ${CMAKE_CURRENT_LIST_DIR})
racer_library(game_content_tracks game::content_tracks
  SOURCES
    ${_tracks}/TrackBuilder.cpp
    ${_tracks}/TrackChecks.cpp
    ${_tracks}/TrackCrossings.cpp
    ${_tracks}/TrackLayout.cpp
    ${_tracks}/TrackMeshes.cpp
    ${_tracks}/SpeedProfile.cpp
  DEPS game::race game::ai game::vehicle game::config engine::physics engine::core engine::math nlohmann_json::nlohmann_json
)
