racer_library(game_launch game::launch
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/WorldLoading.cpp
  DEPS game::config game::profile)
