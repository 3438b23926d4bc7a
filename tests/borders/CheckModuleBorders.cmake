# The module's border: no file of the module includes a stand-in's header, or any file
# that only a stand-in's include root, sources or tests could supply. The module may
# include its own folders, the host contract and the vendor headers; a header in a
# standin/ or mdl_standin/ folder is a stand-in's even where it sits beside the vendor headers.
#
#   cmake -DPROJECT_DIR=<source tree> [-DSCAN_DIRS=<dir;...>] -P CheckModuleBorders.cmake
#
# SCAN_DIRS defaults to the module's folders. Each offending include is printed as
# "<file>:<line>: <reason>"; the script fails when there is one.
cmake_minimum_required(VERSION 3.22)

if(NOT PROJECT_DIR)
  message(FATAL_ERROR "PROJECT_DIR is required")
endif()
set(module_dirs core provider axf mdl)
if(NOT SCAN_DIRS)
  set(SCAN_DIRS "")
  foreach(dir IN LISTS module_dirs)
    list(APPEND SCAN_DIRS "${PROJECT_DIR}/${dir}")
  endforeach()
endif()

# Where the module's includes may resolve: its own folders (the MDL import's adapters to
# each SDK release among them), the host contract and the vendor headers of the AxF
# decoding library and the MDL SDK (the real SDK's releases, and our header for the
# distiller that release 2020.0.2's headers lack).
set(allowed_roots
  "${PROJECT_DIR}/platform/include"
  "${PROJECT_DIR}/sdk/axf/include")
file(GLOB mdl_sdk_roots LIST_DIRECTORIES true "${PROJECT_DIR}/third_party/mdl-sdk/*/include")
file(GLOB mdl_adapter_roots LIST_DIRECTORIES true "${PROJECT_DIR}/mdl/src/sdk*")
list(APPEND allowed_roots ${mdl_sdk_roots} ${mdl_adapter_roots})
foreach(dir IN LISTS module_dirs)
  list(APPEND allowed_roots "${PROJECT_DIR}/${dir}/include" "${PROJECT_DIR}/${dir}/src")
endforeach()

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

# Whether path (absolute, resolved) lies in one of the allowed roots and in no standin/
# folder there.
function(inside_allowed_roots path out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(root IN LISTS allowed_roots)
    get_filename_component(real_root "${root}" REALPATH)
    file(RELATIVE_PATH rel "${real_root}" "${path}")
    if(NOT rel MATCHES "^\\.\\./" AND NOT rel MATCHES "(^|/)(mdl_)?standin/")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

set(violations 0)
foreach(scan IN LISTS SCAN_DIRS)
  file(GLOB_RECURSE sources LIST_DIRECTORIES false
    "${scan}/*.h" "${scan}/*.hpp" "${scan}/*.inl" "${scan}/*.cpp" "${scan}/*.cc")
  foreach(source IN LISTS sources)
    get_filename_component(source_dir "${source}" DIRECTORY)
    file(STRINGS "${source}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(spelled "${CMAKE_MATCH_1}")
      set(reason "")
      if(spelled MATCHES "(^|/)(hoststandin|mdl_standin|standin)/")
        set(reason "includes ${spelled}, a stand-in's own header")
      else()
        set(resolved "")
        set(search "${source_dir}" ${allowed_roots})
        foreach(root IN LISTS search)
          if(EXISTS "${root}/${spelled}" AND NOT IS_DIRECTORY "${root}/${spelled}")
            get_filename_component(resolved "${root}/${spelled}" REALPATH)
            break()
          endif()
        endforeach()
        if(resolved)
          inside_allowed_roots("${resolved}" allowed)
          if(NOT allowed)
            file(RELATIVE_PATH shown "${PROJECT_DIR}" "${resolved}")
            set(reason "includes ${spelled}, which is ${shown}, outside the module's own folders, the host contract and the vendor headers")
          endif()
        else()
          string(LENGTH "/${spelled}" suffix_length)
          foreach(header IN LISTS foreign_headers)
            string(LENGTH "${header}" header_length)
            math(EXPR start "${header_length} - ${suffix_length}")
            set(suffix "")
            if(start GREATER_EQUAL 0)
              string(SUBSTRING "${header}" ${start} -1 suffix)
            endif()
            if(header STREQUAL spelled OR suffix STREQUAL "/${spelled}")
              set(reason "includes ${spelled}, which only ${header} outside the module supplies")
              break()
            endif()
          endforeach()
        endif()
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
  message(FATAL_ERROR "the module includes what only a stand-in supplies")
endif()
message("module borders hold")
