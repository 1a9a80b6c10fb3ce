# Read by cpack once for each format it makes: installs the components that
# format holds (see cmake/packaging.cmake).
if(CPACK_GENERATOR STREQUAL "DEB")
  set(format_component debian)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(format_component rpm)
else()
  set(format_component archive)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CPACK_BUILDSTAMP_BUILD_DIR};buildstamp;tool;/"
  "${CPACK_BUILDSTAMP_BUILD_DIR};buildstamp;${format_component};/")
