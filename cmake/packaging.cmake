# Release packages, made by cpack from a release build: a Debian package on
# Linux, a zip on Windows. Everything takes its version from project().
set(BUILDSTAMP_MAINTAINER "buildstamp authors <buildstamp@users.noreply.invalid>")

set(CPACK_PACKAGE_NAME buildstamp)
set(CPACK_PACKAGE_VENDOR "the buildstamp authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stamp a build and its image with a version")
set(CPACK_PACKAGE_DESCRIPTION
  "buildstamp gen reads version.cfg, composes a stamp from the project, the
version and the local date and time, and writes it into a C/C++ version header
and into version.txt. buildstamp mv renames the built image to that stamp
with .bin. A CMake package provides buildstamp_target() to stamp an
executable target, natively or for a cross-compiled firmware.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BUILDSTAMP_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The executable is static: it depends on nothing.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")

  # Debian's documents: the licence in the machine-readable copyright format,
  # and the changelog of a native package (its version has no Debian revision).
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/buildstamp)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" license "${license}")
  string(REGEX REPLACE "\n$" "" license "${license}")
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  set(BUILDSTAMP_LICENSE_TEXT " ${license}")
  configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
  configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog
    @ONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog
      > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog)
  add_custom_target(debian_docs ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright
    ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${doc_dir})
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME buildstamp)
endif()
# Installed files are world-readable, directories also listable.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
