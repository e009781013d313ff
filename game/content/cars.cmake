racer_library(game_content_cars game::content_cars SOURCES cars_placeholder.cpp DEPS game::vehicle)
