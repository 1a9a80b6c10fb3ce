# Run by buildstamp_target() after the target links and its other post-build
# steps have run, with ARGUMENTS naming a file that sets:
#   BUILDSTAMP the tool; LINKED the linked file; NAME the target; STAMPS the
#   directory of the shared version.txt; DIR the stamp directory; MARK the mark
#   of a finished image step, if the generator needs one; OBJCOPY, when set, makes the image the raw
#   binary; IMAGES further files to stamp under their own extensions.
# Makes the image of LINKED, names it after the stamp with `buildstamp mv`,
# and puts it with every one of IMAGES, as <stamp><extension>, into DIR.
# DIR/version.txt is replaced only once the whole set is there, and the files
# it named before are removed only then, so DIR always holds the set its
# version.txt names. The stamp is compared and used as a name literally, never
# as a pattern or list.
cmake_minimum_required(VERSION 3.21)
include("${ARGUMENTS}")
set(stage "${DIR}/.image")

function(fail text)
  file(REMOVE_RECURSE "${stage}")
  message(FATAL_ERROR "${text}")
endfunction()

# The extensions, checked again here for those that generator expressions made.
set(extensions "")
foreach(image IN LISTS IMAGES)
  get_filename_component(ext "${image}" LAST_EXT)
  string(TOLOWER "${ext}" lower)
  if(ext STREQUAL "" OR ext STREQUAL "." OR lower STREQUAL ".bin" OR lower IN_LIST extensions)
    fail("IMAGES ${image}: its extension ('${ext}') must be new and not .bin")
  endif()
  list(APPEND extensions "${lower}")
endforeach()

file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
file(COPY_FILE "${STAMPS}/version.txt" "${stage}/version.txt")
if(OBJCOPY)
  execute_process(COMMAND "${OBJCOPY}" -O binary "${LINKED}" "${stage}/${NAME}.image"
    RESULT_VARIABLE failed)
else()
  file(COPY_FILE "${LINKED}" "${stage}/${NAME}.image" RESULT failed)
endif()
if(failed)
  fail("could not make the image of ${LINKED}: ${failed}")
endif()
# mv's own failure message has no line end: it is shown on a line of its own.
execute_process(COMMAND "${BUILDSTAMP}" mv "${NAME}.image" WORKING_DIRECTORY "${stage}"
  RESULT_VARIABLE failed ERROR_VARIABLE reason)
if(failed)
  fail("buildstamp mv could not name the image of ${NAME}:\n${reason}")
endif()
file(READ "${stage}/version.txt" stamp)

# The stamp may hold list characters: only the extensions make a list.
set(extensions_made .bin)
foreach(image IN LISTS IMAGES)
  if(NOT EXISTS "${image}" OR IS_DIRECTORY "${image}")
    fail("IMAGES of ${NAME}: ${image} was not made")
  endif()
  get_filename_component(ext "${image}" LAST_EXT)
  file(COPY_FILE "${image}" "${stage}/${stamp}${ext}" RESULT failed)
  if(failed)
    fail("could not copy ${image}: ${failed}")
  endif()
  list(APPEND extensions_made "${ext}")
endforeach()

set(previous "")
if(EXISTS "${DIR}/version.txt")
  file(READ "${DIR}/version.txt" previous)
endif()
foreach(name IN ITEMS ${extensions_made} version.txt)
  if(NOT name STREQUAL "version.txt")
    set(name "${stamp}${name}")
  endif()
  file(RENAME "${stage}/${name}" "${DIR}/${name}" RESULT failed)
  if(failed)
    fail("could not put ${DIR}/${name} in place: ${failed}")
  endif()
endforeach()
if(NOT previous STREQUAL "" AND NOT previous STREQUAL stamp)
  foreach(ext IN LISTS extensions_made)
    file(REMOVE "${DIR}/${previous}${ext}")
  endforeach()
endif()
file(REMOVE_RECURSE "${stage}")

# Done: the mark made, then the linked file made newer than it, so the link is
# up to date again.
if(MARK)
  file(TOUCH "${MARK}")
  file(TOUCH_NOCREATE "${LINKED}")
endif()
