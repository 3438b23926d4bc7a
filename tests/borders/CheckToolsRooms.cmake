# The rooms of matimport (tools/matimport/ROOM/): each includes, of the other rooms, only
# those it builds on, so that no arrow runs back up; main.cpp, above them all, includes the
# command line and the commands. A folder that is not in the table below is refused until
# it is given its place there (and in docs/architecture.md).
#
#   cmake -DPROJECT_DIR=<source tree> [-DTOOLS_DIR=<dir>] -P CheckToolsRooms.cmake
#
# TOOLS_DIR defaults to tools/matimport. Each offending include is printed as
# "<file>:<line>: <reason>"; the script fails when there is one.
cmake_minimum_required(VERSION 3.22)

if(NOT PROJECT_DIR)
  message(FATAL_ERROR "PROJECT_DIR is required")
endif()
if(NOT TOOLS_DIR)
  set(TOOLS_DIR "${PROJECT_DIR}/tools/matimport")
endif()

# Each room and the rooms it builds on, bottom up.
# text: escaping and widths for the terminal, which the console, the listings, the batch
# summary and the contact sheet's UTF-8 reading share.
set(rooms text images report cli gltf preview batch commands)
set(builds_on_text "")
set(builds_on_images "")
set(builds_on_report images text)
set(builds_on_cli images text)
set(builds_on_gltf report images)
set(builds_on_preview cli)
set(builds_on_batch cli report images text)
set(builds_on_commands cli report gltf images preview batch text)
set(builds_on_main cli commands)

# The folders of TOOLS_DIR are rooms too, listed or not: an include of one is checked.
file(GLOB folders LIST_DIRECTORIES true RELATIVE "${TOOLS_DIR}" "${TOOLS_DIR}/*")
set(known_rooms ${rooms})
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${TOOLS_DIR}/${folder}")
    list(APPEND known_rooms "${folder}")
  endif()
endforeach()

set(violations 0)
file(GLOB_RECURSE sources LIST_DIRECTORIES false RELATIVE "${TOOLS_DIR}" "${TOOLS_DIR}/*.h" "${TOOLS_DIR}/*.cpp")
foreach(source IN LISTS sources)
  if(source MATCHES "^([^/]+)/")
    set(room "${CMAKE_MATCH_1}")
  else()
    set(room main)
  endif()
  list(FIND rooms "${room}" listed)
  if(listed LESS 0 AND NOT room STREQUAL "main")
    message("${source}: ${room}/ is no room of the table in CheckToolsRooms.cmake: give it its place")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  file(STRINGS "${TOOLS_DIR}/${source}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^/\"]+)/[^\"]+\"")
      continue()
    endif()
    set(included "${CMAKE_MATCH_1}")
    list(FIND known_rooms "${included}" is_room)
    if(is_room LESS 0 OR included STREQUAL room)
      continue()
    endif()
    list(FIND builds_on_${room} "${included}" allowed)
    if(allowed LESS 0)
      string(REPLACE ";" ", " below "${builds_on_${room}}")
      if(below STREQUAL "")
        set(below "no other room")
      endif()
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" spelled "${line}")
      message("${source}:${number}: includes ${spelled}, but ${room} builds on ${below}")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "a room of matimport includes a room it does not build on")
endif()
message("matimport's rooms hold")
