# Release packages, made by cpack from a release build. On Linux: a Debian
# package, an RPM and a .tar.gz for any distribution; on Windows: a zip.
# Everything takes its version from project().
#
# Each format gets the install component "tool" (the executable, the man page
# and the CMake package) and one component of its own with the licence where
# that format keeps it: cmake/packaging-formats.cmake picks the two when cpack
# runs. A plain `cmake --install` gets "tool" and "licence".
set(BUILDSTAMP_MAINTAINER "buildstamp authors <buildstamp@users.noreply.invalid>")

# The Debian changelog of a native package, made from CHANGELOG.md: an entry
# per release, newest first, its sections and items as they stand there (an
# item's "- " a "* "), wrapped within 80 columns as Debian's tools want them,
# dated the day its heading gives. A section of changes not yet released is
# left out.
function(_buildstamp_debian_changelog in out)
  # Read whole and cut at line ends by hand: a list would split a line at its
  # semicolons and keep one whole past an unmatched bracket. Both stand for
  # themselves until the end.
  file(READ "${in}" content)
  string(ASCII 1 semicolon)
  string(ASCII 2 open)
  string(ASCII 3 close)
  string(REPLACE ";" "${semicolon}" content "${content}")
  string(REPLACE "[" "${open}" content "${content}")
  string(REPLACE "]" "${close}" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(text "")
  set(release "")
  set(item "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(- |### |## )" OR line STREQUAL "")
      _buildstamp_wrap_item("${item}" text)
      set(item "")
    endif()
    if(line MATCHES "^## ${open}([0-9][^${close}]*)${close} - ([0-9]+)-([0-9]+)-([0-9]+)$")
      if(release)
        string(APPEND text "\n -- ${BUILDSTAMP_MAINTAINER}  ${date}\n\n")
      endif()
      set(release "${CMAKE_MATCH_1}")
      _buildstamp_rfc2822_day(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
      string(APPEND text "buildstamp (${release}) unstable; urgency=medium\n")
    elseif(line MATCHES "^## ")
      set(release "")
    elseif(NOT release)
    elseif(line MATCHES "^### (.*)$")
      string(APPEND text "\n  ${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^- (.*)$")
      set(item "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^ +(.*)$" AND item)
      string(APPEND item " ${CMAKE_MATCH_1}")
    endif()
  endforeach()
  _buildstamp_wrap_item("${item}" text)
  if(release)
    string(APPEND text "\n -- ${BUILDSTAMP_MAINTAINER}  ${date}\n")
  endif()
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(REPLACE "${open}" "[" text "${text}")
  string(REPLACE "${close}" "]" text "${text}")
  file(WRITE "${out}" "${text}")
endfunction()

# Appends <item> to the variable <out_var> as "  * " and lines of "    ",
# each within 80 columns (a word longer than a line stands alone on one).
function(_buildstamp_wrap_item item out_var)
  if(item STREQUAL "")
    return()
  endif()
  string(REGEX REPLACE " +" ";" words "${item}")
  set(wrapped "${${out_var}}")
  set(line "  *")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" length)
    if(length GREATER 80 AND NOT line MATCHES "^ +\\*?$")
      string(APPEND wrapped "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  string(APPEND wrapped "${line}\n")
  set(${out_var} "${wrapped}" PARENT_SCOPE)
endfunction()

# <year>-<month>-<day> as a changelog dates it: "Tue, 15 Dec 2026 00:00:00 +0000".
function(_buildstamp_rfc2822_day year month day out)
  # Sakamoto's rule for the day of the week, 0 for Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR m "${month} - 1")
  list(GET offsets ${m} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(names Sun Mon Tue Wed Thu Fri Sat)
  list(GET names ${weekday} name)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${m} month_name)
  math(EXPR d "${day}")
  set(${out} "${name}, ${d} ${month_name} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()


install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)
# Every format: the README and the pages it points to where the system keeps
# documents, as docs/ beside it.
set(doc_pages README arduino autotools caches cmake commands development firmware install
  make meson scons performance recipes windows)
list(TRANSFORM doc_pages REPLACE "^(.+)$" "docs/\\1.md")
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${doc_pages} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The changelog, except in the Debian package, whose changelog.gz holds it.
install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT changelog)
foreach(format rpm archive)
  install(FILES CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT ${format}
    EXCLUDE_FROM_ALL)
endforeach()
# Archives: the licence and the README at the top, as in any unpacked
# release, with the pages beside it.
install(FILES LICENSE README.md DESTINATION . COMPONENT archive EXCLUDE_FROM_ALL)
install(FILES ${doc_pages} DESTINATION docs COMPONENT archive EXCLUDE_FROM_ALL)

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
  # the changelog of a native package (its version has no Debian revision) in
  # place of CHANGELOG.md, and lintian's overrides.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
  string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" license "${license}")
  string(REGEX REPLACE "\n$" "" license "${license}")
  string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
  string(REPLACE "\n" "\n " license "${license}")
  set(BUILDSTAMP_LICENSE_TEXT " ${license}")
  configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
  _buildstamp_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${CMAKE_BINARY_DIR}/packaging/changelog)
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
