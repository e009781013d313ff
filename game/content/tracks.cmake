racer_library(game_content_tracks game::content_tracks SOURCES tracks_placeholder.cpp DEPS game::race engine::physics)
