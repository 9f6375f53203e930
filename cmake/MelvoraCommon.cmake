# Settings every target shares: standard, warnings, strict Qt switches, build
# speed (unity batches, compiler cache, linker), and the helpers that declare
# the app's areas.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
# Moc runs only for targets that declare Qt meta-objects (melvora_enable_moc):
# an empty moc file per target still costs a full compile.
set(CMAKE_AUTOMOC OFF)

# Unity batches compile the headers and templates a batch shares once. Every
# source must still compile on its own (MELVORA_UNITY_BUILD=OFF checks that).
# No precompiled headers: with unity batches, loading one costs more than it
# saves.
option(MELVORA_UNITY_BUILD "Compile each target's sources in batches" ON)
set(MELVORA_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
set(CMAKE_UNITY_BUILD ${MELVORA_UNITY_BUILD})
set(CMAKE_UNITY_BUILD_BATCH_SIZE ${MELVORA_UNITY_BATCH_SIZE})

# Code generation and debug information make most of the compile time.
# lines: line tables only (enough for backtraces); full: everything a debugger
# shows; none: nothing. Tests are compiled without optimisation and get debug
# information only at "full".
set(MELVORA_DEBUG_INFO none CACHE STRING "Debug information: none, lines or full")
set_property(CACHE MELVORA_DEBUG_INFO PROPERTY STRINGS none lines full)

find_program(MELVORA_CCACHE ccache)
if(MELVORA_CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${MELVORA_CCACHE})
endif()

find_program(MELVORA_MOLD mold)
if(MELVORA_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network Sql Concurrent Svg Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Network)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(tsl-ordered-map REQUIRED)
find_package(tl-expected REQUIRED)
find_package(yaml-cpp REQUIRED)
# libyaml reads large YAML as a stream of events for the local checks.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LibYaml REQUIRED IMPORTED_TARGET GLOBAL yaml-0.1)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED)

qcoro_enable_coroutines()

add_library(melvora_common_cfg INTERFACE)
target_compile_features(melvora_common_cfg INTERFACE cxx_std_20)
target_compile_options(melvora_common_cfg INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wno-unused-parameter -fcoroutines
  # Coroutine frames of sources that a unity batch includes look like types
  # declared in a header to this check.
  -Wno-subobject-linkage)
# Our own code builds without warnings; keep it so. Off for a compiler whose
# new warnings are not fixed yet. (Only our targets take this configuration;
# the libraries we use come from the system.)
option(MELVORA_WARNINGS_AS_ERRORS "Treat compiler warnings in our own code as errors" ON)
if(MELVORA_WARNINGS_AS_ERRORS)
  target_compile_options(melvora_common_cfg INTERFACE -Werror)
endif()
target_compile_definitions(melvora_common_cfg INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
  QT_DISABLE_DEPRECATED_BEFORE=0x060400
  QT_NO_URL_CAST_FROM_STRING
  $<$<CONFIG:Release,MinSizeRel>:QT_NO_DEBUG_OUTPUT>)
# Test code (targets with MELVORA_TEST_CODE set, see melvora_mark_test_code)
# is compiled without optimisation, which halves its compile time; the code
# under test keeps the optimisation it ships with. The last -O and -g on the
# command line win over the build type's.
set(test_code "$<BOOL:$<TARGET_PROPERTY:MELVORA_TEST_CODE>>")
target_compile_options(melvora_common_cfg INTERFACE $<${test_code}:-O0>)
if(MELVORA_DEBUG_INFO STREQUAL "none")
  target_compile_options(melvora_common_cfg INTERFACE -g0)
elseif(MELVORA_DEBUG_INFO STREQUAL "lines")
  target_compile_options(melvora_common_cfg INTERFACE $<IF:${test_code},-g0,-g1>)
endif()

# melvora_targets_below(<out_var> <dir>)
#
# Every compiled target declared in <dir> and its subdirectories.
function(melvora_targets_below out_var dir)
  set(found "")
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
      list(APPEND found ${target})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    melvora_targets_below(below ${subdir})
    list(APPEND found ${below})
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()

# melvora_finish_targets()
#
# Called once at the end of the top-level list: moc for the targets that need
# it, and the test flavour for everything under tests/.
function(melvora_finish_targets)
  melvora_targets_below(all ${CMAKE_SOURCE_DIR})
  foreach(target IN LISTS all)
    melvora_enable_moc(${target})
  endforeach()
  if(TARGET melvora_testsupport)
    melvora_targets_below(tests ${CMAKE_SOURCE_DIR}/tests)
    set_target_properties(${tests} PROPERTIES MELVORA_TEST_CODE ON)
  endif()
endfunction()

# melvora_enable_moc(<target>)
#
# Turns moc on for a target whose listed sources declare Qt meta-objects. The
# scan runs at configure time: re-run CMake after adding the first Q_OBJECT to
# a target that had none.
function(melvora_enable_moc target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(h|hpp|cpp)$")
      continue()
    endif()
    if(IS_ABSOLUTE ${source})
      set(path ${source})
    else()
      set(path ${dir}/${source})
    endif()
    if(NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} hits REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
    if(hits)
      set_target_properties(${target} PROPERTIES AUTOMOC ON)
      return()
    endif()
  endforeach()
endfunction()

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
  add_library(${name} STATIC)
  target_link_libraries(${name} PUBLIC ${name}_obj ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY MELVORA_APP_AREAS ${name})
endfunction()
