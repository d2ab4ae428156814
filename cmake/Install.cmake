include(CMakePackageConfigHelpers)

set(package_directory ${CMAKE_INSTALL_LIBDIR}/cmake/Vesk)
file(RELATIVE_PATH PC_TO_PREFIX /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)

# Installs a shared library with its pkg-config file and the headers under the remaining arguments.
function(vesk_install PC_NAME PC_DESCRIPTION PC_REQUIRES)
  install(TARGETS ${PC_NAME} EXPORT VeskTargets)
  configure_file(cmake/vesk.pc.in ${PC_NAME}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${PC_NAME}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  install(DIRECTORY ${ARGN} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vesk FILES_MATCHING PATTERN *.h PATTERN src EXCLUDE)
endfunction()

vesk_install(vesk "${PROJECT_DESCRIPTION}" "" platform base policymanager framework sigcomp sip imscore http regmanager
             homanager)
if(VESK_BUILD_HOST)
  set_target_properties(vesk-host PROPERTIES INSTALL_RPATH $ORIGIN)
  vesk_install(vesk-host "What stands in for the device when Vesk runs on Linux" vesk host)
endif()

write_basic_package_version_file(VeskConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(EXPORT VeskTargets NAMESPACE Vesk:: DESTINATION ${package_directory})
install(FILES cmake/VeskConfig.cmake ${PROJECT_BINARY_DIR}/VeskConfigVersion.cmake DESTINATION ${package_directory})
