# buildstamp_limit_tests(<regex> <seconds> [<regex> <seconds>]...): gives every
# test of the calling directory that has no TIMEOUT yet the limit of the first
# regular expression its name matches (300 seconds when none does), so that no
# test can hang a run. The limits are ten times or more what each test takes
# on a quiet development machine, room for a machine loaded many times over;
# under an emulator (Wine, QEMU) they are four times that, and the environment
# variable BUILDSTAMP_TIMEOUT_FACTOR, a whole number read when the tree is
# configured, multiplies them all for a slower machine still.
function(buildstamp_limit_tests)
  set(factor 1)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(factor 4)
  endif()
  if(DEFINED ENV{BUILDSTAMP_TIMEOUT_FACTOR})
    if(NOT "$ENV{BUILDSTAMP_TIMEOUT_FACTOR}" MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "BUILDSTAMP_TIMEOUT_FACTOR must be a whole number from 1 up")
    endif()
    math(EXPR factor "${factor} * $ENV{BUILDSTAMP_TIMEOUT_FACTOR}")
  endif()
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test IN LISTS tests)
    get_test_property(${test} TIMEOUT limit)
    if(limit)
      continue()
    endif()
    set(limit 300)
    set(rules ${ARGN})
    while(rules)
      list(POP_FRONT rules pattern seconds)
      if(test MATCHES "${pattern}")
        set(limit ${seconds})
        break()
      endif()
    endwhile()
    math(EXPR limit "${limit} * ${factor}")
    set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
  endforeach()
endfunction()
