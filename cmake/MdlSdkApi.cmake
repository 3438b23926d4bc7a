# The MDL SDK's public headers, of the release the MDL import is built for: target
# mdl_sdk_api (INTERFACE, include folders only; the SDK itself is loaded at run time and
# never linked). The module and the SDK stand-in both compile against it, so they share one
# spelling of every interface: the real SDK's.
#
#   -DMATIMPORT_MDL_SDK_RELEASE=2020.0.2   (default) the release the module is written for
#   -DMATIMPORT_MDL_SDK_RELEASE=2025       the newer release, which reads MDL up to 1.9
#
# 2020.0.2's public headers lack the distiller and baker interface; ours
# (third_party/mdl-sdk/distiller-2020/include) comes after the SDK's folder, so that it only
# supplies what the SDK's headers do not.
set(MATIMPORT_MDL_SDK_RELEASES 2020.0.2 2025)
set(MATIMPORT_MDL_SDK_RELEASE 2020.0.2 CACHE STRING
  "MDL SDK release whose headers the MDL import is built against (${MATIMPORT_MDL_SDK_RELEASES})")
set_property(CACHE MATIMPORT_MDL_SDK_RELEASE PROPERTY STRINGS ${MATIMPORT_MDL_SDK_RELEASES})
if(NOT MATIMPORT_MDL_SDK_RELEASE IN_LIST MATIMPORT_MDL_SDK_RELEASES)
  message(FATAL_ERROR "MATIMPORT_MDL_SDK_RELEASE is '${MATIMPORT_MDL_SDK_RELEASE}'; "
                      "the MDL import is built for one of: ${MATIMPORT_MDL_SDK_RELEASES}")
endif()

# The folder of the import's adapter to the release (mdl/src/sdk2020, mdl/src/sdk2025).
string(REGEX REPLACE "^([0-9]+).*" "sdk\\1" MATIMPORT_MDL_SDK_ADAPTER "${MATIMPORT_MDL_SDK_RELEASE}")

# Our SDK stand-in is of the release the module is written for; a build for another release
# runs on that release's real SDK, without a stand-in.
if(MATIMPORT_MDL_SDK_RELEASE STREQUAL "2020.0.2")
  set(MATIMPORT_MDL_STANDIN ON)
else()
  set(MATIMPORT_MDL_STANDIN OFF)
endif()

set(MATIMPORT_MDL_SDK_DIR ${PROJECT_SOURCE_DIR}/third_party/mdl-sdk)
add_library(mdl_sdk_api INTERFACE)
# SYSTEM: the vendor's headers are not ours to keep free of -Wextra's findings.
target_include_directories(mdl_sdk_api SYSTEM INTERFACE
  ${MATIMPORT_MDL_SDK_DIR}/${MATIMPORT_MDL_SDK_RELEASE}/include)
if(MATIMPORT_MDL_SDK_RELEASE STREQUAL "2020.0.2")
  target_include_directories(mdl_sdk_api SYSTEM INTERFACE ${MATIMPORT_MDL_SDK_DIR}/distiller-2020/include)
endif()
