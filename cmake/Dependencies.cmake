# Every outside library, found once for the whole tree. See docs/decisions.md.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
pkg_check_modules(ENET REQUIRED IMPORTED_TARGET libenet)
pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
find_package(SDL2 REQUIRED CONFIG)
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
pkg_check_modules(EPOXY REQUIRED IMPORTED_TARGET epoxy)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
find_package(OpenAL REQUIRED)
if(RACER_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(RACER_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# racer_library(NAME ALIAS SOURCES ... DEPS ...): a static library with an explicit source list.
function(racer_library name alias)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  add_library(${alias} ALIAS ${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# racer_test(NAME [SERIAL] SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
# SERIAL: its tests run while no other test runs (they measure latency against a bound).
function(racer_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    RACER_SOURCE_DIR="${PROJECT_SOURCE_DIR}" RACER_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # An empty value in this list would swallow the next property's name (an empty LABELS made
  # "ENVIRONMENT" a label), so only the properties that have a value go in.
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ${props}
    ENVIRONMENT "RACER_SOURCE_DIR=${PROJECT_SOURCE_DIR};RACER_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
