# Interface targets that carry warnings and sanitizer flags; every target of the
# project links project_options instead of touching the global flags.
add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE -Wall -Wextra)

add_library(project_sanitizers INTERFACE)
if(MATIMPORT_SANITIZE AND MATIMPORT_TSAN)
  message(FATAL_ERROR "MATIMPORT_SANITIZE and MATIMPORT_TSAN cannot be combined: the runtimes exclude each other")
endif()
if(MATIMPORT_TSAN)
  target_compile_options(project_sanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(project_sanitizers INTERFACE -fsanitize=thread)
elseif(MATIMPORT_SANITIZE)
  target_compile_options(project_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(project_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# Conversions must be exact to the last float with any compiler and target: no fused
# multiply-add unless the code asks for one.
add_library(project_float INTERFACE)
target_compile_options(project_float INTERFACE -ffp-contract=off)

add_library(project_options INTERFACE)
target_link_libraries(project_options INTERFACE project_warnings project_sanitizers project_float)

# matimport_add_test(NAME name SOURCES ... LIBS ...): one GoogleTest executable
# registered test by test with CTest.
function(matimport_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} test_support GTest::gtest GTest::gtest_main project_options)
  # Tests find the source tree (samples/, tests/data/) through tests/support/TestPaths.h:
  # from the environment first, from this build default otherwise.
  target_compile_definitions(${T_NAME} PRIVATE MATIMPORT_DEFAULT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "MATIMPORT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
