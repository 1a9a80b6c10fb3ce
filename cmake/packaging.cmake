# Release packages, made by cpack from a release build. On Linux: a Debian
# package, an RPM and a .tar.gz for any distribution; on Windows: a zip.
# Everything takes its version from project().
#
# Each format gets the install component "tool" (the executable, the man page
# and the CMake package) and one component of its own with the licence where
# that format keeps it: cmake/packaging-formats.cmake picks the two when cpack
# runs. A plain `cmake --install` gets "tool" and "licence".
set(BUILDSTAMP_MAINTAINER "buildstamp authors <buildstamp@users.noreply.invalid>")

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
# Every format: the README and the changelog where the system keeps documents.
install(FILES README.md CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Archives: the licence and the README at the top, as in any unpacked
# release.
install(FILES LICENSE README.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME buildstamp)
set(CPACK_PACKAGE_VENDOR "${BUILDSTAMP_VENDOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "buildstamp gen reads version.cfg, composes a stamp from the project, the
version and the local date and time, and writes it into a C/C++ version header
and into version.txt. buildstamp mv renames the built image to that stamp
with .bin. buildstamp image puts a program's image set into a stamp directory
under that stamp, once it has found the stamp inside each file. buildstamp
show prints the stamps inside built files (ELF, PE, raw, Intel HEX,
S-record, UF2). A CMake package provides buildstamp_target() to stamp an
executable target, natively or for a cross-compiled firmware; buildstamp.mk
and a Meson recipe do the same for GNU Make and Meson.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/packaging-formats.cmake)
set(CPACK_BUILDSTAMP_BUILD_DIR ${CMAKE_BINARY_DIR})
# Installed files are world-readable, directories also listable.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  set(CPACK_GENERATOR DEB RPM TGZ)
  # Each format's name for the machine the executable runs on.
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(BUILDSTAMP_RPM_ARCH x86_64)
    set(BUILDSTAMP_DEB_ARCH amd64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(BUILDSTAMP_RPM_ARCH aarch64)
    set(BUILDSTAMP_DEB_ARCH arm64)
  else()
    set(BUILDSTAMP_RPM_ARCH ${CMAKE_SYSTEM_PROCESSOR})
    set(BUILDSTAMP_DEB_ARCH ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_SYSTEM_NAME linux-${BUILDSTAMP_RPM_ARCH})

  # The executable is static: neither package depends on anything.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BUILDSTAMP_DEB_ARCH})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BUILDSTAMP_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "")

  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${BUILDSTAMP_RPM_ARCH})
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP Development/Tools)
  set(CPACK_RPM_PACKAGE_AUTOREQPROV OFF)
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/buildstamp/LICENSE")
  # Directories that other packages own; the RPM owns only its own.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/cmake /usr/share/licenses
    /usr/share/man /usr/share/man/man1)
  # Same sources, same RPM: build time and host are not the day's and the
  # machine's, and the executable is stripped already (rpmbuild's own strip
  # knows only the host's machine).
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost buildstamp
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define __os_install_post %{nil}")
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/licenses/buildstamp
    COMPONENT rpm EXCLUDE_FROM_ALL)

  # Debian's documents: the licence in the machine-readable copyright format,
  # the changelog of a native package (its version has no Debian revision),
  # and lintian's overrides.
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
    ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/buildstamp
    COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME buildstamp COMPONENT debian EXCLUDE_FROM_ALL)
endif()
include(CPack)
