racer_library(game_launch game::launch SOURCES game_launch_placeholder.cpp DEPS game::config)
