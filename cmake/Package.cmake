# The installed package. Component "module": the module, its public headers
# (include/matimport/), the host contract's headers, the CMake package
# (find_package(MatImport) gives MatImport::module) and matimport.pc. Component
# "standins": our stand-ins for the host, the AxF decoding library and the MDL SDK, which a
# real host brings itself; with them a prefix runs as it is. Component "tools": the
# command-line host matimport in bin/, and the web folder its preview renders with in
# share/matimport/web (with the npm packages when `bash scripts/setup.sh web` has installed
# them), where matimport looks beside its own bin/; it runs on the other two components.
#
# The libraries land in one library folder, laid out as in the build's bin/: the module finds
# the host's libraries through its run path ($ORIGIN) and loads the MDL SDK from beside
# itself. The SDK's image plug-in is loaded from the folder of the host's executable: ours
# goes beside matimport in bin/, and the CMake package names it (MatImport_MDL_PLUGINS) for a
# host to place beside its own executable.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# What the package ships, by target and folder.
set(MATIMPORT_MODULE_TARGET provider)
# The public headers, installed as include/matimport/, and the host contract's header
# folder beside them, so that a host with the prefix's include/ on its path includes them
# as the module's sources do (<matimport/MaterialProvider.h>, "platform/VisMaterial.h").
set(MATIMPORT_PUBLIC_HEADER_DIR ${PROJECT_SOURCE_DIR}/include/matimport)
set(MATIMPORT_CONTRACT_HEADER_DIRS ${PROJECT_SOURCE_DIR}/platform/include/platform)
# Our host, which a host built on the stand-ins (examples/minimal_host) links as its own.
set(MATIMPORT_HOST_STANDIN_TARGET host_standin)
# What the module needs at run time besides the host: the AxF decoding library it links,
# the MDL SDK, which it loads, and the SDK's image plug-in, which goes beside the executable.
set(MATIMPORT_RUNTIME_STANDIN_TARGETS axf_decoding)
set(MATIMPORT_MDL_PLUGIN_STANDIN_TARGETS)
if(MATIMPORT_MDL_STANDIN)
  list(APPEND MATIMPORT_RUNTIME_STANDIN_TARGETS mdl_sdk)
  list(APPEND MATIMPORT_MDL_PLUGIN_STANDIN_TARGETS mdl_nv_freeimage)
endif()

set(MATIMPORT_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR})
set(MATIMPORT_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/MatImport)
set(MATIMPORT_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The module's interface is the C++ classes of its public header: the major version, and
# with it the SONAME, changes when they change incompatibly.
set_target_properties(${MATIMPORT_MODULE_TARGET} PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR})
# Built with the run path they are installed with: a build run path shorter than the
# install one is padded with empty entries for the rewrite at install, and the loader reads
# an empty entry as the working directory, where a planted libpng16.so.16 would be loaded.
set_target_properties(${MATIMPORT_MODULE_TARGET} ${MATIMPORT_HOST_STANDIN_TARGET} ${MATIMPORT_RUNTIME_STANDIN_TARGETS}
  ${MATIMPORT_MDL_PLUGIN_STANDIN_TARGETS}
  PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)

install(TARGETS ${MATIMPORT_MODULE_TARGET}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT module)
install(DIRECTORY ${MATIMPORT_PUBLIC_HEADER_DIR} ${MATIMPORT_CONTRACT_HEADER_DIRS}
  DESTINATION ${MATIMPORT_INSTALL_INCLUDEDIR} COMPONENT module
  FILES_MATCHING PATTERN "*.h")
install(TARGETS ${MATIMPORT_HOST_STANDIN_TARGET} ${MATIMPORT_RUNTIME_STANDIN_TARGETS}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT standins)
if(MATIMPORT_MDL_PLUGIN_STANDIN_TARGETS)
  install(TARGETS ${MATIMPORT_MDL_PLUGIN_STANDIN_TARGETS}
    LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT standins)
endif()
# The plug-ins' file names, for the CMake package.
set(MATIMPORT_MDL_PLUGIN_FILES "")
foreach(plugin IN LISTS MATIMPORT_MDL_PLUGIN_STANDIN_TARGETS)
  list(APPEND MATIMPORT_MDL_PLUGIN_FILES "$<TARGET_FILE_NAME:${plugin}>")
endforeach()

# The CMake package. Its imported targets are written by hand rather than exported, so that
# the package carries no trace of the build's own target graph; the file names come from
# the targets (generator expressions, filled in when the build is generated).
set(matimport_package_dir ${PROJECT_BINARY_DIR}/package)
configure_package_config_file(cmake/MatImportConfig.cmake.in
  ${matimport_package_dir}/MatImportConfig.cmake.in
  INSTALL_DESTINATION ${MATIMPORT_INSTALL_CMAKEDIR}
  PATH_VARS MATIMPORT_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
file(GENERATE OUTPUT ${matimport_package_dir}/MatImportConfig.cmake
  INPUT ${matimport_package_dir}/MatImportConfig.cmake.in)
write_basic_package_version_file(${matimport_package_dir}/MatImportConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${matimport_package_dir}/MatImportConfig.cmake ${matimport_package_dir}/MatImportConfigVersion.cmake
  DESTINATION ${MATIMPORT_INSTALL_CMAKEDIR} COMPONENT module)

# matimport.pc finds its prefix from its own folder, so a prefix can move.
file(RELATIVE_PATH matimport_pc_to_prefix
  /${MATIMPORT_INSTALL_PKGCONFIGDIR} /)
string(REGEX REPLACE "/$" "" matimport_pc_to_prefix "${matimport_pc_to_prefix}")
get_target_property(matimport_module_name ${MATIMPORT_MODULE_TARGET} OUTPUT_NAME)
if(NOT matimport_module_name)
  set(matimport_module_name ${MATIMPORT_MODULE_TARGET})
endif()
configure_file(cmake/matimport.pc.in ${matimport_package_dir}/matimport.pc @ONLY)
install(FILES ${matimport_package_dir}/matimport.pc
  DESTINATION ${MATIMPORT_INSTALL_PKGCONFIGDIR} COMPONENT module)

# The command-line host finds the module and the host's libraries in the library folder,
# installed, and beside itself in the build tree (the same run path in both, as above).
set_target_properties(matimport PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}:$ORIGIN"
  BUILD_WITH_INSTALL_RPATH ON)
install(TARGETS matimport RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/web/
  DESTINATION ${CMAKE_INSTALL_DATADIR}/matimport/web COMPONENT tools)
