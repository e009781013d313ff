racer_library(game_control game::control SOURCES game_control_placeholder.cpp DEPS game::vehicle engine::input)
