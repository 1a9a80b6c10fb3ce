# Run by buildstamp_target() after `buildstamp mv`, in the stamp directory:
# removes the images of earlier stamps from IMAGE_DIR, so that it holds one
# image, the one that version.txt names. Runs only after a successful mv, so
# a failed build never costs the last good image.
file(READ version.txt stamp)
string(REGEX REPLACE "\n.*" "" stamp "${stamp}")
file(GLOB images LIST_DIRECTORIES false RELATIVE "${CMAKE_CURRENT_BINARY_DIR}/${IMAGE_DIR}"
  "${CMAKE_CURRENT_BINARY_DIR}/${IMAGE_DIR}*.bin")
foreach(image IN LISTS images)
  if(NOT image STREQUAL "${stamp}.bin")
    file(REMOVE "${IMAGE_DIR}${image}")
  endif()
endforeach()
