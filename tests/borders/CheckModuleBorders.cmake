# The module's border, two rules:
# - no file of the module includes a stand-in's header, a tool's, a test's or a benchmark's,
#   or any file that only a stand-in's include root, sources or tests could supply. The
#   module may include its own folders, the host contract and the vendor headers; a header
#   in a standin/ or mdl_standin/ folder is a stand-in's even where it sits beside the vendor
#   headers;
# - a public header (include/) includes only the public headers, the host contract and the
#   standard library, as the package installs nothing else beside it.
#
#   cmake -DPROJECT_DIR=<source tree> [-DSCAN_DIRS=<dir;...>] [-DPUBLIC_DIRS=<dir;...>]
#         -P CheckModuleBorders.cmake
#
# SCAN_DIRS defaults to the module's folders, PUBLIC_DIRS to the public folder; a file under
# a PUBLIC_DIRS folder is held to both rules. Each offending include is printed as
# "<file>:<line>: <reason>"; the script fails when there is one.
cmake_minimum_required(VERSION 3.22)

if(NOT PROJECT_DIR)
  message(FATAL_ERROR "PROJECT_DIR is required")
endif()
set(module_dirs core provider axf mdl)
set(public_root "${PROJECT_DIR}/include")
set(contract_root "${PROJECT_DIR}/platform/include")
if(NOT SCAN_DIRS)
  set(SCAN_DIRS "${public_root}")
  foreach(dir IN LISTS module_dirs)
    list(APPEND SCAN_DIRS "${PROJECT_DIR}/${dir}")
  endforeach()
endif()
if(NOT PUBLIC_DIRS)
  set(PUBLIC_DIRS "${public_root}")
endif()

# Where the module's includes may resolve: the public headers, its own folders (the MDL
# import's adapters to each SDK release among them), the host contract and the vendor headers
# of the AxF decoding library and the MDL SDK (the real SDK's releases, and our header for the
# distiller that release 2020.0.2's headers lack).
set(allowed_roots
  "${public_root}"
  "${contract_root}"
  "${PROJECT_DIR}/interfaces/axf/include")
file(GLOB mdl_sdk_roots LIST_DIRECTORIES true "${PROJECT_DIR}/third_party/mdl-sdk/*/include")
file(GLOB mdl_adapter_roots LIST_DIRECTORIES true "${PROJECT_DIR}/mdl/src/sdk*")
list(APPEND allowed_roots ${mdl_sdk_roots} ${mdl_adapter_roots})
foreach(dir IN LISTS module_dirs)
  list(APPEND allowed_roots "${PROJECT_DIR}/${dir}/include" "${PROJECT_DIR}/${dir}/src")
endforeach()
# Where a public header's includes may resolve.
set(public_roots "${public_root}" "${contract_root}")

# Every header of the tree outside the module and the vendor headers: what a stand-in,
# a tool or a test could supply. Build folders and the repository's own are not the tree.
file(GLOB top_dirs LIST_DIRECTORIES true RELATIVE "${PROJECT_DIR}" "${PROJECT_DIR}/*")
set(tree_headers "")
foreach(top IN LISTS top_dirs)
  if(top MATCHES "^(\\.|build)" OR NOT IS_DIRECTORY "${PROJECT_DIR}/${top}")
    continue()
  endif()
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${PROJECT_DIR}"
    "${PROJECT_DIR}/${top}/*.h" "${PROJECT_DIR}/${top}/*.hpp" "${PROJECT_DIR}/${top}/*.inl")
  list(APPEND tree_headers ${found})
endforeach()
set(foreign_headers "")
foreach(header IN LISTS tree_headers)
  set(inside_allowed FALSE)
  foreach(root IN LISTS allowed_roots)
    file(RELATIVE_PATH rel "${PROJECT_DIR}" "${root}")
    string(FIND "${header}" "${rel}/" at)
    if(at EQUAL 0 AND NOT header MATCHES "/(mdl_)?standin/")
      set(inside_allowed TRUE)
      break()
    endif()
  endforeach()
  if(NOT inside_allowed)
    list(APPEND foreign_headers "${header}")
  endif()
endforeach()

# Whose header a foreign one is, by where it lies in the tree.
function(owner_of header out)
  if(header MATCHES "(^|/)(mdl_)?standin/" OR header MATCHES "^sdk/")
    set(${out} "a stand-in's header" PARENT_SCOPE)
  elseif(header MATCHES "^tools/")
    set(${out} "a tool's header" PARENT_SCOPE)
  elseif(header MATCHES "^tests/" OR header MATCHES "/tests/")
    set(${out} "a test's header" PARENT_SCOPE)
  elseif(header MATCHES "^bench/")
    set(${out} "a benchmark's header" PARENT_SCOPE)
  else()
    set(${out} "a header from outside the module" PARENT_SCOPE)
  endif()
endfunction()

# Whether path (absolute, resolved) lies in one of roots and in no standin/ or mdl_standin/
# folder there.
function(inside_roots path roots out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(root IN LISTS roots)
    get_filename_component(real_root "${root}" REALPATH)
    file(RELATIVE_PATH rel "${real_root}" "${path}")
    if(NOT rel MATCHES "^\\.\\./" AND NOT rel MATCHES "(^|/)(mdl_)?standin/")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The file that `spelled` names from a file in source_dir: the first of the file's own
# folder and the roots that holds it, resolved; empty when none does.
function(resolve spelled source_dir roots out)
  set(${out} "" PARENT_SCOPE)
  foreach(root IN ITEMS "${source_dir}" ${roots})
    if(EXISTS "${root}/${spelled}" AND NOT IS_DIRECTORY "${root}/${spelled}")
      get_filename_component(resolved "${root}/${spelled}" REALPATH)
      set(${out} "${resolved}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Why an include breaks the module's rule, or empty.
function(module_reason spelled source_dir out)
  set(${out} "" PARENT_SCOPE)
  if(spelled MATCHES "(^|/)(hoststandin|mdl_standin|standin)/")
    set(${out} "includes ${spelled}, a stand-in's own header" PARENT_SCOPE)
    return()
  endif()
  resolve("${spelled}" "${source_dir}" "${allowed_roots}" resolved)
  if(resolved)
    inside_roots("${resolved}" "${allowed_roots}" allowed)
    if(NOT allowed)
      file(RELATIVE_PATH shown "${PROJECT_DIR}" "${resolved}")
      set(${out} "includes ${spelled}, which is ${shown}, outside the module's own folders, the host contract and the vendor headers" PARENT_SCOPE)
    endif()
    return()
  endif()
  string(LENGTH "/${spelled}" suffix_length)
  foreach(header IN LISTS foreign_headers)
    string(LENGTH "${header}" header_length)
    math(EXPR start "${header_length} - ${suffix_length}")
    set(suffix "")
    if(start GREATER_EQUAL 0)
      string(SUBSTRING "${header}" ${start} -1 suffix)
    endif()
    if(header STREQUAL spelled OR suffix STREQUAL "/${spelled}")
      owner_of("${header}" owner)
      set(${out} "includes ${spelled}, ${owner}, which only ${header} outside the module supplies" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# Why an include of a public header breaks the public rule, or empty. A standard library
# header is spelled <name>, without a folder or an extension.
function(public_reason spelled bracket source_dir out)
  set(${out} "" PARENT_SCOPE)
  if(bracket STREQUAL "<" AND spelled MATCHES "^[a-z_]+$")
    return()
  endif()
  resolve("${spelled}" "${source_dir}" "${public_roots}" resolved)
  if(resolved)
    inside_roots("${resolved}" "${public_roots}" allowed)
    if(allowed)
      return()
    endif()
  endif()
  resolve("${spelled}" "${source_dir}" "${allowed_roots}" elsewhere)
  set(where "")
  if(elsewhere)
    file(RELATIVE_PATH shown "${PROJECT_DIR}" "${elsewhere}")
    set(where " (${shown})")
  endif()
  set(${out} "includes ${spelled}${where}: a public header includes only the public headers, the host contract and the standard library" PARENT_SCOPE)
endfunction()

set(violations 0)
foreach(scan IN LISTS SCAN_DIRS)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    "${scan}/*.h" "${scan}/*.hpp" "${scan}/*.inl" "${scan}/*.cpp" "${scan}/*.cc")
  foreach(source IN LISTS sources)
    get_filename_component(source_dir "${source}" DIRECTORY)
    set(public FALSE)
    foreach(dir IN LISTS PUBLIC_DIRS)
      file(RELATIVE_PATH rel "${dir}" "${source}")
      if(NOT rel MATCHES "^\\.\\./")
        set(public TRUE)
      endif()
    endforeach()
    file(STRINGS "${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
        continue()
      endif()
      set(bracket "${CMAKE_MATCH_1}")
      set(spelled "${CMAKE_MATCH_2}")
      module_reason("${spelled}" "${source_dir}" reason)
      if(NOT reason AND public)
        public_reason("${spelled}" "${bracket}" "${source_dir}" reason)
      endif()
      if(reason)
        file(RELATIVE_PATH shown "${PROJECT_DIR}" "${source}")
        message("${shown}:${number}: ${reason}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "the module includes what it may not")
endif()
message("module borders hold")
