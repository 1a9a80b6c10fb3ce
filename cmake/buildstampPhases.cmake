# When each step of the helpers runs, and what carries state between them.
include_guard(GLOBAL)

# The phases, in the order CMake reaches them:
# 1. buildstamp_target(<t>), where the project calls it: the arguments are
#    checked, the gen step of its version.cfg made (Gen), the header, the
#    stamp's source (Symbol) and the mark of the last link added, and the
#    steps below deferred.
# 2. The end of <t>'s directory, behind the project's deferred calls there:
#    _buildstamp_finish(<t>) (Target) checks the include directories and the
#    output as the directory left them, appends the link dependencies and the
#    keep option, and then
# 3. _buildstamp_image_step(<t>) (Image) comes after every post-build step of
#    that directory, its deferred calls' too, so the image is the finished
#    file.
# 4. The end of the project, once every directory is read, behind every call
#    deferred there: with Unix Makefiles each version.cfg's gen target
#    (_buildstamp_gen_targets, Gen); the shared objects of the stamp's source
#    (_buildstamp_share_symbol_objects, Symbol); the removal of stamp
#    directories no target owns (_buildstamp_remove_unowned) and the second
#    look at the include directories (_buildstamp_check_shadows_again, both
#    Target); with Ninja the one check of every set (_buildstamp_check_step,
#    Image); the check of an installed target's RPATH
#    (_buildstamp_check_install_rpath, Install).
# 5. Generation: file(GENERATE) writes what generator expressions decide (the
#    build-time checks' data, the sets' lists).
# Each deferred step waits behind the project's own deferred calls that
# still stand in its directory (_buildstamp_wait_for_project), as those may
# change the target or attach steps of their own.
#
# The properties that carry a target's state from one phase to the next,
# all set by buildstamp_target(), except where said:
#   BUILDSTAMP_DIR, BUILDSTAMP_FILE, BUILDSTAMP_IMAGES: the stamp directory,
#     its version.txt and the IMAGES given; read by Image, Install and users.
#   _BUILDSTAMP_HEADER, _BUILDSTAMP_INCLUDE: the header's name and the
#     directory that holds it; read by Target (the checks) and Checks.
#   _BUILDSTAMP_STAMPS, _BUILDSTAMP_GEN_TARGET: gen's directory and its
#     target, if any; read by Target, Image, Install and Symbol.
#   _BUILDSTAMP_LINKED: the mark of the last link (not with Ninja); read by
#     Target and Image.
#   _BUILDSTAMP_WORK: the helper's own directory of the target; read by
#     Checks, Image and Install.
#   _BUILDSTAMP_SYMBOL: the stamp source's language, empty with NO_SYMBOL;
#     read by Target and Symbol.
#   _BUILDSTAMP_SOURCE: the stamp's source, set by Symbol; read by Checks
#     (whose checks pass it over) and Symbol.
#   _BUILDSTAMP_BINARY, _BUILDSTAMP_NO_CHECK: the options; read by Image.
#   _BUILDSTAMP_GEN_IN_MAKE: set by Gen where gen may run in the target's own
#     make (Unix Makefiles); read by Target. _BUILDSTAMP_GEN_HERE: set at the
#     end of the project by Gen, read by the step of the target's make.
#   _BUILDSTAMP_SET: the target's lines of the sets file, set and read by
#     Image.
# And in the global scope: _BUILDSTAMP_PENDING (targets whose image step is
# still to come) and _BUILDSTAMP_OWNED (every stamped target), set by Target;
# _BUILDSTAMP_SHAREABLE (Symbol); _BUILDSTAMP_CHECKED (Image);
# _BUILDSTAMP_GEN_* (Gen).

# Calls <step>(<target>) at the end of the directory being read, behind
# every call deferred there so far. The target's name goes in as it stands
# now: a deferred call reads its arguments when it runs.
function(_buildstamp_defer step target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL ${step} [[${target}]])")
endfunction()

# Whether a deferred call of the project's still waits in this directory:
# then <step> of <target> is deferred behind it, and <out> is true. Only the
# project's count, so that two targets' steps never wait for each other.
function(_buildstamp_wait_for_project step target out)
  cmake_language(DEFER GET_CALL_IDS ids)
  foreach(id IN LISTS ids)
    cmake_language(DEFER GET_CALL ${id} call)
    list(GET call 0 command)
    if(NOT command MATCHES "^_buildstamp_")
      _buildstamp_defer("${step}" "${target}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Calls <command> at the end of the top directory, after every target's
# directory and behind every call deferred there so far: each call of this
# takes the last one's place, so that the command runs once, after all.
function(_buildstamp_call_at_end command)
  get_property(call GLOBAL PROPERTY _BUILDSTAMP_CALL_${command})
  if(call)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CANCEL_CALL "${call}")
  endif()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" ID_VAR call CALL ${command})
  set_property(GLOBAL PROPERTY _BUILDSTAMP_CALL_${command} "${call}")
endfunction()

# Whether the generator builds several configurations from one tree.
function(_buildstamp_multi_config out)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(${out} "${multi_config}" PARENT_SCOPE)
endfunction()

# Whether make reads the dependency files of custom commands, as Unix
# Makefiles on a POSIX host do: the helper's steps can then name in them what
# they read.
function(_buildstamp_make_reads_depfiles out)
  if(CMAKE_GENERATOR MATCHES "Makefiles" AND CMAKE_HOST_UNIX)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()
