racer_library(game_vehicle_fx game::vehicle_fx SOURCES game_vehicle_fx_placeholder.cpp DEPS game::vehicle engine::render engine::audio)
