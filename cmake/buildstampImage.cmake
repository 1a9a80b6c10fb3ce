# Run by buildstamp_target() after the target links: makes the image of the
# linked file LINKED, names it after the stamp in STAMPS/version.txt with
# `buildstamp mv`, and puts it into the stamp directory DIR. DIR/version.txt
# is replaced only once the image is there, and the image it named before is
# removed only then, so DIR always holds the image its version.txt names. The
# stamp is compared and used as a name literally, never as a pattern or list.
# With OBJECT set the image is the raw binary that objcopy makes.
cmake_minimum_required(VERSION 3.20)
set(stage "${DIR}/.image")
file(REMOVE_RECURSE "${stage}")
file(MAKE_DIRECTORY "${stage}")
file(COPY_FILE "${STAMPS}/version.txt" "${stage}/version.txt")
if(DEFINED OBJCOPY)
  execute_process(COMMAND "${OBJCOPY}" -O binary "${LINKED}" "${stage}/${NAME}.image"
    RESULT_VARIABLE failed)
else()
  file(COPY_FILE "${LINKED}" "${stage}/${NAME}.image" RESULT failed)
endif()
if(failed)
  message(FATAL_ERROR "could not make the image of ${LINKED}: ${failed}")
endif()
execute_process(COMMAND "${BUILDSTAMP}" mv "${NAME}.image" WORKING_DIRECTORY "${stage}"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "buildstamp mv failed")
endif()

file(READ "${stage}/version.txt" stamp)
set(previous "")
if(EXISTS "${DIR}/version.txt")
  file(READ "${DIR}/version.txt" previous)
endif()
file(RENAME "${stage}/${stamp}.bin" "${DIR}/${stamp}.bin")
file(RENAME "${stage}/version.txt" "${DIR}/version.txt")
if(NOT previous STREQUAL "" AND NOT previous STREQUAL stamp)
  file(REMOVE "${DIR}/${previous}.bin")
endif()
file(REMOVE_RECURSE "${stage}")
