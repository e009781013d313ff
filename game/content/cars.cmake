racer_library(game_content_cars game::content_cars
  SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/CarTemplateData.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CarTemplates.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CarTestGround.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/CarDriveTest.cpp
  DEPS game::vehicle)
