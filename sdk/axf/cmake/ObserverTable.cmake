# Writes the CIE 1931 observer table of the AxF stand-in as a C++ header, from the CSV the
# tests read too, so the numbers exist once in the repository.
#   cmake -DINPUT=tests/data/cie1931_2deg_5nm.csv -DOUTPUT=.../Cie1931Observer.h -P ObserverTable.cmake
# The CSV: comment lines starting with '#' (the source and licence, carried into the header),
# one line of column names, then "wavelength_nm,x_bar,y_bar,z_bar" rows.
file(STRINGS "${INPUT}" lines)
set(notes "")
set(rows "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^#(.*)$")
    string(APPEND notes "//${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^([0-9.]+),([0-9.eE+-]+),([0-9.eE+-]+),([0-9.eE+-]+)$")
    string(APPEND rows "    {${CMAKE_MATCH_1}, ${CMAKE_MATCH_2}, ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}},\n")
    math(EXPR count "${count} + 1")
  elseif(NOT line MATCHES "^wavelength_nm," AND NOT line STREQUAL "")
    message(FATAL_ERROR "${INPUT}: a line that is neither a comment nor a row: ${line}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${INPUT}: no observer rows")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from tests/data/cie1931_2deg_5nm.csv by
// sdk/axf/cmake/ObserverTable.cmake; edit the CSV, not this file. The CSV's notes:
${notes}#pragma once

namespace axfstandin::detail {

// One row of the observer: wavelength in nanometres and x-bar, y-bar, z-bar.
struct ObserverRow {
    double nanometres;
    double x, y, z;
};

inline constexpr ObserverRow kCie1931Observer[${count}] = {
${rows}};

}  // namespace axfstandin::detail
")
# Replaced only when it changes, so an unchanged table rebuilds nothing.
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
