# The gen step of a version.cfg: one per build, in the build or, held, as
# CMake configures.
include_guard(GLOBAL)

# The one gen step of a version.cfg: made by the first target stamped from it.
# Gives the name of its target, empty where there is none to depend on, and
# the directory of its version.h and version.txt.
function(_buildstamp_gen_step target config config_dir out_target out_dir)
  # Named by where version.cfg lies in the project, so that two checkouts at
  # other paths give their compilers the same include paths.
  file(RELATIVE_PATH key "${CMAKE_SOURCE_DIR}" "${config}")
  if(key MATCHES "^\\.\\./" OR IS_ABSOLUTE "${key}")
    set(key "${config}")
  endif()
  string(MD5 key "${key}")
  string(SUBSTRING "${key}" 0 12 key)
  set(name buildstamp_gen_${key})
  set(stamps "${CMAKE_BINARY_DIR}/CMakeFiles/buildstamp/${key}${config_dir}")
  set(${out_dir} "${stamps}" PARENT_SCOPE)
  set(${out_target} ${name} PARENT_SCOPE)
  # Its lines show when it fails, or in a verbose build.
  set(quiet -q)
  if(CMAKE_VERBOSE_MAKEFILE)
    set(quiet "")
  endif()
  if(CMAKE_GENERATOR STREQUAL "Unix Makefiles" AND NOT BUILDSTAMP_HOLD)
    _buildstamp_gen_for_make("${target}" "${config}" "${key}" "${stamps}" "${quiet}")
    set(${out_target} "" PARENT_SCOPE)
    return()
  endif()
  get_property(done GLOBAL PROPERTY _BUILDSTAMP_GEN_${key})
  if(done STREQUAL "held")
    set(${out_target} "" PARENT_SCOPE)
    return()
  elseif(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY _BUILDSTAMP_GEN_${key} made)

  if(BUILDSTAMP_HOLD)
    _buildstamp_tool_path(tool)
    if(tool)
      # Day to day: gen runs as CMake configures, when its files are missing
      # (a fresh tree) or version.cfg changed (whose edit configures again).
      # The stamp is held in between, and a build has no step for it, so a
      # new minute alone restamps nothing; a target that relinks for its own
      # reasons takes the held stamp, in its image's bytes and name alike.
      set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${config}")
      _buildstamp_multi_config(multi_config)
      if(multi_config)
        foreach(c IN LISTS CMAKE_CONFIGURATION_TYPES)
          string(REPLACE "$<CONFIG>" "${c}" dir "${stamps}")
          _buildstamp_gen_held("${tool}" "${config}" "${dir}")
        endforeach()
      else()
        _buildstamp_gen_held("${tool}" "${config}" "${stamps}")
      endif()
      set_property(GLOBAL PROPERTY _BUILDSTAMP_GEN_${key} held)
      set(${out_target} "" PARENT_SCOPE)
      return()
    endif()
  endif()

  # gen reads version.cfg in its working directory; the copy is refreshed
  # only when the source changes.
  add_custom_command(OUTPUT "${stamps}/version.cfg"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${stamps}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${config}" "${stamps}/version.cfg"
    DEPENDS "${config}"
    VERBATIM)
  if(BUILDSTAMP_HOLD)
    # Held with a tool this configure cannot run yet (one the project itself
    # builds): gen runs in the build, only when its files are missing or
    # version.cfg changed.
    _buildstamp_gen_command(buildstamp::buildstamp "${quiet}" "" gen)
    add_custom_command(OUTPUT "${stamps}/version.h" "${stamps}/version.txt"
      COMMAND ${gen}
      WORKING_DIRECTORY "${stamps}"
      DEPENDS "${stamps}/version.cfg"
      VERBATIM)
    add_custom_target(${name} DEPENDS "${stamps}/version.h" "${stamps}/version.txt")
    return()
  endif()
  # Runs on every build, as the stamp carries the time, and is all that a
  # build with nothing to do runs: gen leaves version.h and version.txt alone
  # while the stamp is unchanged, so nothing recompiles or relinks. A
  # Makefiles build of several goals (cmake --build --target a b) runs a make
  # for each, and each would run gen: one gen per run of make keeps it to one
  # stamp.
  set(once "")
  if(CMAKE_GENERATOR MATCHES "Makefiles")
    set(once --once-per-make)
  endif()
  _buildstamp_gen_command(buildstamp::buildstamp "${quiet}" "${once}" gen)
  add_custom_target(${name}
    COMMAND ${gen}
    WORKING_DIRECTORY "${stamps}"
    DEPENDS "${stamps}/version.cfg"
    BYPRODUCTS "${stamps}/version.h" "${stamps}/version.txt"
    VERBATIM)
endfunction()

# With Unix Makefiles, a target of its own for gen puts its make, and the two
# CMake runs that every target's make starts, in front of the stamped
# programs, one after the other, where an unstamped build runs such a step
# beside its programs. The one program of a version.cfg runs gen in a step of
# its own make instead, before its sources compile; the programs of a
# version.cfg that has several share a target for it, which keeps it to one
# gen, and one stamp, whatever runs the steps. Which of the two is known only
# once every target is stamped: the step of each program runs gen only where
# its property says so, and the target is made at the end of the top
# directory.
function(_buildstamp_gen_for_make target config key stamps quiet)
  get_property(known GLOBAL PROPERTY _BUILDSTAMP_GEN_${key})
  if(NOT known)
    set_property(GLOBAL PROPERTY _BUILDSTAMP_GEN_${key} "${stamps};${quiet}")
    set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_GEN_KEYS "${key}")
    # gen reads version.cfg in its working directory. Copied as CMake
    # configures, which an edit of it makes the build do again, so that no
    # program's make has to refresh it.
    configure_file("${config}" "${stamps}/version.cfg" COPYONLY)
  endif()
  set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_GEN_TARGETS_${key} "${target}")
  set(step "${CMAKE_BINARY_DIR}/CMakeFiles/buildstamp/targets/${target}/gen")
  set(here "$<BOOL:$<TARGET_PROPERTY:${target},_BUILDSTAMP_GEN_HERE>>")
  _buildstamp_gen_command("$<TARGET_FILE:buildstamp::buildstamp>" "${quiet}" --once-per-make words)
  string(JOIN ";" words ${words})
  # No file of its own and no line of its own: it runs in every build, and
  # prints what gen prints.
  add_custom_command(OUTPUT "${step}"
    COMMAND "$<${here}:${words}>"
    WORKING_DIRECTORY "${stamps}"
    COMMENT ""
    COMMAND_EXPAND_LISTS
    VERBATIM)
  set_source_files_properties("${step}" PROPERTIES SYMBOLIC ON)
  target_sources(${target} PRIVATE "${step}")
  set_property(TARGET ${target} PROPERTY _BUILDSTAMP_GEN_IN_MAKE ON)
  _buildstamp_call_at_end(_buildstamp_gen_targets)
endfunction()

# At the end of the top directory: each version.cfg's gen in its one
# program's make, or in a target that its programs depend on. gen runs once
# per run of make there (--once-per-make): a run given several goals starts a
# make for each.
function(_buildstamp_gen_targets)
  get_property(keys GLOBAL PROPERTY _BUILDSTAMP_GEN_KEYS)
  foreach(key IN LISTS keys)
    get_property(targets GLOBAL PROPERTY _BUILDSTAMP_GEN_TARGETS_${key})
    list(LENGTH targets count)
    if(count EQUAL 1)
      set_property(TARGET ${targets} PROPERTY _BUILDSTAMP_GEN_HERE ON)
      continue()
    endif()
    # Run again for a target stamped in a later deferred call: the program
    # that had a version.cfg alone so far runs gen in its make no longer.
    set_property(TARGET ${targets} PROPERTY _BUILDSTAMP_GEN_HERE OFF)
    if(NOT TARGET buildstamp_gen_${key})
      get_property(known GLOBAL PROPERTY _BUILDSTAMP_GEN_${key})
      list(GET known 0 stamps)
      list(GET known 1 quiet)
      _buildstamp_gen_command(buildstamp::buildstamp "${quiet}" --once-per-make gen)
      add_custom_target(buildstamp_gen_${key}
        COMMAND ${gen}
        WORKING_DIRECTORY "${stamps}"
        BYPRODUCTS "${stamps}/version.h" "${stamps}/version.txt"
        VERBATIM)
    endif()
    foreach(target IN LISTS targets)
      add_dependencies(${target} buildstamp_gen_${key})
    endforeach()
  endforeach()
endfunction()

# The command line of gen in the directory of a version.cfg's copy: <tool>,
# its -q where given, --once-per-make where given, and gen's own words.
function(_buildstamp_gen_command tool quiet once out)
  set(${out} "${tool}" ${quiet} ${once} gen version.h PARENT_SCOPE)
endfunction()

# The tool as this configure can run it: the file of the imported
# buildstamp::buildstamp, or empty for one the project builds itself.
function(_buildstamp_tool_path out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(imported buildstamp::buildstamp IMPORTED)
  if(NOT imported)
    return()
  endif()
  get_target_property(path buildstamp::buildstamp IMPORTED_LOCATION)
  if(NOT path)
    get_target_property(configs buildstamp::buildstamp IMPORTED_CONFIGURATIONS)
    foreach(c IN LISTS configs)
      get_target_property(path buildstamp::buildstamp IMPORTED_LOCATION_${c})
      if(path)
        break()
      endif()
    endforeach()
  endif()
  if(path AND EXISTS "${path}")
    set(${out} "${path}" PARENT_SCOPE)
  endif()
endfunction()

# Held gen in <dir>: run now when version.h or version.txt is missing or the
# copy of version.cfg differs from <config>. A failure stops the configure
# with gen's lines.
function(_buildstamp_gen_held tool config dir)
  # Its files are inputs of the configure as well: a deleted header or
  # version.txt makes the next build configure again, which runs gen, where
  # a build with no step for gen would fail on the missing header.
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${dir}/version.h" "${dir}/version.txt")
  file(READ "${config}" wanted)
  set(copied "")
  if(EXISTS "${dir}/version.cfg")
    file(READ "${dir}/version.cfg" copied)
  endif()
  if(copied STREQUAL wanted AND EXISTS "${dir}/version.h" AND EXISTS "${dir}/version.txt")
    return()
  endif()
  file(MAKE_DIRECTORY "${dir}")
  configure_file("${config}" "${dir}/version.cfg" COPYONLY)
  _buildstamp_gen_command("${tool}" -q "" gen)
  execute_process(COMMAND ${gen}
    WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE failed
    OUTPUT_VARIABLE said
    ERROR_VARIABLE said)
  if(failed)
    message(FATAL_ERROR "buildstamp gen failed in ${dir} (BUILDSTAMP_HOLD):\n${said}")
  endif()
endfunction()
