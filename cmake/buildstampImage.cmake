# The image step of each stamped target, and the one step that checks every
# set in a Ninja build.
include_guard(GLOBAL)

function(_buildstamp_image_step target)
  # A deferred call of the project's may itself defer the step it attaches
  # (an SDK's helper called from a deferred call): while one of the project's
  # calls waits in this directory, this step waits behind it.
  _buildstamp_wait_for_project(_buildstamp_image_step "${target}" waiting)
  if(waiting)
    return()
  endif()
  get_property(pending GLOBAL PROPERTY _BUILDSTAMP_PENDING)
  list(REMOVE_ITEM pending "${target}")
  set_property(GLOBAL PROPERTY _BUILDSTAMP_PENDING "${pending}")
  get_target_property(dir ${target} BUILDSTAMP_DIR)
  get_target_property(linked ${target} _BUILDSTAMP_LINKED)
  get_target_property(binary ${target} _BUILDSTAMP_BINARY)
  get_target_property(stamps ${target} _BUILDSTAMP_STAMPS)
  get_target_property(images ${target} BUILDSTAMP_IMAGES)
  get_target_property(work ${target} _BUILDSTAMP_WORK)
  _buildstamp_multi_config(multi_config)
  if(multi_config)
    string(APPEND work "/$<CONFIG>")
  endif()
  set(source "$<TARGET_FILE:${target}>")
  set(objcopy "")
  if(binary)
    set(source "${work}/image.bin")
    set(objcopy COMMAND "${CMAKE_OBJCOPY}" -O binary "$<TARGET_FILE:${target}>" "${source}")
  endif()
  set(marks "")
  if(linked)
    _buildstamp_file_tool(tool)
    add_custom_command(TARGET ${target} PRE_LINK COMMAND ${tool} rm -f "${linked}" VERBATIM)
    set(marks --touch "${linked}" --touch "${source}")
    _buildstamp_make_reads_depfiles(depfiles)
    if(depfiles)
      file(RELATIVE_PATH name "${CMAKE_CURRENT_BINARY_DIR}" "${linked}")
      list(PREPEND marks --depfile "${linked}.d" "${name}")
    endif()
    if(binary)
      list(APPEND marks --touch "$<TARGET_FILE:${target}>")
    endif()
  endif()
  # The set as the tool reads it, a line per path, the directory of its stamp
  # first: read from a file, the step's command stays a few words long however
  # deep the tree lies, and so does the build file that every build reads.
  get_target_property(no_check ${target} _BUILDSTAMP_NO_CHECK)
  set(check "")
  if(no_check)
    set(check "--no-check;")
  endif()
  # A refused raw binary is named by the file it was made from.
  if(binary)
    string(APPEND check "--raw-of $<TARGET_FILE:${target}>;")
  endif()
  string(REPLACE ";" "\n" lines "${check}${stamps};${dir};${source};${images}")
  file(GENERATE OUTPUT "${work}/set" CONTENT "${lines}\n")
  file(RELATIVE_PATH set_file "${CMAKE_CURRENT_BINARY_DIR}" "${work}/set")
  # A target left out of the default build stays out of the check, which is
  # part of it: its own image step serves it when it is built.
  get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
  set(byproducts "")
  if(CMAKE_GENERATOR MATCHES "Ninja" AND NOT excluded)
    _buildstamp_ninja_check("${target}" "${lines}\n")
    # The stamp directory is the link's output too, which the check reads:
    # Ninja then knows what makes it, and links again where it is gone.
    set(byproducts BYPRODUCTS "${dir}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD ${objcopy}
    COMMAND "$<TARGET_FILE:buildstamp::buildstamp>" image ${marks} --sets "${set_file}"
    ${byproducts}
    VERBATIM)
endfunction()

# Ninja goes by the time it logged for a step's output, not by the file's own:
# a mark the image step touches cannot tell it that a file of the set went
# missing. One step after every stamped target does, as it depends on each
# target's stamp directory, which a deleted file makes newer than the step's
# output: it puts a set back when a file of it is missing, and else only
# checks, printing nothing. One step and one process for the whole build,
# and the sets in a file of their own rather than in build.ninja, keep a
# build with nothing new at a stat per set. The directories are named in
# build.ninja rather than in a dependency file, which CMake would convert
# with a run of its own after every check (under policy CMP0116), a CMake
# start that costs more than the rest of a new minute's check. With BINARY a
# check takes the raw binary that the target's own image step made.
function(_buildstamp_ninja_check target lines)
  set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_CHECKED "${target}")
  set_property(TARGET ${target} PROPERTY _BUILDSTAMP_SET "${lines}")
  # Made only once no stamped target waits for its image step, so that it
  # covers them all.
  _buildstamp_call_at_end(_buildstamp_check_step)
endfunction()

function(_buildstamp_check_step)
  get_property(pending GLOBAL PROPERTY _BUILDSTAMP_PENDING)
  if(pending)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY _BUILDSTAMP_CHECKED)
  # Relative to the top of the build tree, where the step runs.
  set(work CMakeFiles/buildstamp)
  _buildstamp_multi_config(multi_config)
  if(multi_config)
    string(APPEND work "/$<CONFIG>")
  endif()
  set(content "")
  set(dirs "")
  foreach(target IN LISTS targets)
    get_target_property(lines ${target} _BUILDSTAMP_SET)
    string(APPEND content "${lines}\n")
    get_target_property(dir ${target} BUILDSTAMP_DIR)
    list(APPEND dirs "${dir}")
  endforeach()
  # Rewritten only when it changes, which makes the step run again.
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/${work}/images.sets" CONTENT "${content}")
  set(done "${CMAKE_BINARY_DIR}/${work}/images.done")
  # Each configuration's check comes after that configuration's links and
  # every post-build step of theirs, as the stamp directories are the links'
  # outputs: no target among DEPENDS, which would stand for its default
  # configuration under Ninja Multi-Config's cross-configs (all:all), and
  # would cost every build's ninja two edges more per program.
  add_custom_command(OUTPUT "${done}"
    COMMAND buildstamp::buildstamp image --if-incomplete --sets "${work}/images.sets"
      --touch "${work}/images.done"
    DEPENDS ${dirs} "${CMAKE_BINARY_DIR}/${work}/images.sets"
    COMMENT "Checking the image sets"
    VERBATIM)
  add_custom_target(buildstamp_images ALL DEPENDS "${done}")
endfunction()

# What runs `touch` and `rm -f` on a file: the shell's own where there is
# one, as they start in a fraction of the time that cmake -E takes, and every
# link runs one.
function(_buildstamp_file_tool out)
  if(CMAKE_HOST_UNIX)
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_COMMAND}" -E PARENT_SCOPE)
  endif()
endfunction()
