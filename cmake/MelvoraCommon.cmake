# Settings every target shares: standard, warnings, strict Qt switches, ccache,
# precompiled headers and the helpers that declare the app's area libraries.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_AUTOMOC ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(MELVORA_CCACHE ccache)
if(MELVORA_CCACHE)
  # Precompiled headers need these sloppiness flags or ccache never hits.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${MELVORA_CCACHE})
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Sql Concurrent Svg Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tsl-ordered-map REQUIRED)
find_package(tl-expected REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)

qcoro_enable_coroutines()

add_library(melvora_common_cfg INTERFACE)
target_compile_features(melvora_common_cfg INTERFACE cxx_std_20)
target_compile_options(melvora_common_cfg INTERFACE
  -Wall -Wextra -Wno-unused-parameter -fcoroutines)
target_compile_definitions(melvora_common_cfg INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  QT_NO_URL_CAST_FROM_STRING
  $<$<CONFIG:Release,MinSizeRel>:QT_NO_DEBUG_OUTPUT>)

# One precompiled header for code that does not draw, one for code that does.
add_library(melvora_pch_core OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
target_link_libraries(melvora_pch_core PUBLIC melvora_common_cfg Qt6::Core nlohmann_json::nlohmann_json)
target_precompile_headers(melvora_pch_core PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_core.h)

add_library(melvora_pch_gui OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
target_link_libraries(melvora_pch_gui PUBLIC melvora_common_cfg Qt6::Widgets nlohmann_json::nlohmann_json)
target_precompile_headers(melvora_pch_gui PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_gui.h)

# melvora_area(<name> [GUI] SOURCES ... [DEPS ...])
#
# Declares one area of the app (one folder of src/app/) as an object library
# `<name>_obj` plus a static library `<name>` built from it. Tests and other
# areas link the static library; the shared library App takes the objects of
# every area, so nothing is compiled twice. Areas that draw pass GUI.
set_property(GLOBAL PROPERTY MELVORA_APP_AREAS "")
function(melvora_area name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name}_obj OBJECT ${ARG_SOURCES})
  target_include_directories(${name}_obj PUBLIC ${CMAKE_SOURCE_DIR}/src/app ${CMAKE_BINARY_DIR}/src/app)
  target_link_libraries(${name}_obj PUBLIC melvora_common_cfg ${ARG_DEPS})
  if(ARG_GUI)
    target_precompile_headers(${name}_obj REUSE_FROM melvora_pch_gui)
  else()
    target_precompile_headers(${name}_obj REUSE_FROM melvora_pch_core)
  endif()
  add_library(${name} STATIC)
  target_link_libraries(${name} PUBLIC ${name}_obj ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY MELVORA_APP_AREAS ${name})
endfunction()
