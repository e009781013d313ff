# The player's control source (keyboard, controller, on-screen schemes).
racer_library(game_control game::control
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/UserControl.cpp
  DEPS game::vehicle engine::input game::profile)
