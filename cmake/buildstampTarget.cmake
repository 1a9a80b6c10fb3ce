# buildstamp_target() and buildstamp_install(): stamp the images of a build
# with the tool of this package, buildstamp::buildstamp.
include_guard(GLOBAL)
if(CMAKE_VERSION VERSION_LESS 3.21)
  message(FATAL_ERROR "buildstamp's CMake helpers need CMake 3.21 or later")
endif()

# buildstamp_target(<target> [CONFIG <version.cfg>] [HEADER <name>] [BINARY])
#
# Stamps <target> from CONFIG (default: version.cfg beside the calling
# CMakeLists.txt). `buildstamp gen` runs once per build for each version.cfg
# (once per configuration built, with a multi-config generator), so every
# target stamped from one file carries one stamp. The target's stamp directory,
# <current binary dir>/buildstamp/<target>/ (and <config>/ below it with a
# multi-config generator), holds:
# - the header (version.h, or HEADER <name>), on the target's include path;
# - after the target links, its image <stamp>.bin: a copy of the linked file,
#   or with BINARY the raw binary that ${CMAKE_OBJCOPY} -O binary makes of it;
# - version.txt, naming that image. It is replaced only once the image is in
#   place, so it always names an image that exists.
# A new stamp relinks the target, whether or not its sources include the
# header. The linked file itself stays as it is. `clean` removes the stamp
# directory. Properties: BUILDSTAMP_DIR, the stamp directory, and
# BUILDSTAMP_FILE, its version.txt; with a multi-config generator they hold
# $<CONFIG>: read them through $<GENEX_EVAL:...>.
function(buildstamp_target target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BINARY" "CONFIG;HEADER" "")
  set(me "buildstamp_target(${target})")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${me}: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  _buildstamp_check_target("${target}" "${me}")
  if(arg_BINARY AND NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR
      "buildstamp_target(${target} BINARY): no objcopy is known to make the raw "
      "binary (CMAKE_OBJCOPY is empty). Set CMAKE_OBJCOPY, for instance in the "
      "toolchain file, or leave BINARY out to stamp a copy of the linked file.")
  endif()
  if(NOT arg_CONFIG)
    set(arg_CONFIG "${CMAKE_CURRENT_SOURCE_DIR}/version.cfg")
  endif()
  get_filename_component(config "${arg_CONFIG}" ABSOLUTE)
  if(NOT EXISTS "${config}" OR IS_DIRECTORY "${config}")
    message(FATAL_ERROR "${me}: the version configuration ${config} does not exist. "
      "Write one (lines project: and version:) or name another with CONFIG <file>.")
  endif()
  set(header version.h)
  if(arg_HEADER)
    set(header "${arg_HEADER}")
  endif()
  if(header MATCHES "[/\\\\]" OR header STREQUAL "version.txt" OR header STREQUAL "version.cfg")
    message(FATAL_ERROR "${me}: HEADER takes a file name such as app_version.h, not '${header}'")
  endif()
  _buildstamp_check_shadow("${target}" "${header}" "${me}")

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(config_dir "")
  if(multi_config)
    set(config_dir "/$<CONFIG>")
  endif()
  _buildstamp_gen_step("${config}" "${config_dir}" gen_target stamps)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/buildstamp/${target}")
  set(dir "${base}${config_dir}")

  # The target's own copy of the header changes only with the stamp.
  add_custom_command(OUTPUT "${dir}/${header}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${stamps}/version.h" "${dir}/${header}"
    DEPENDS "${stamps}/version.h"
    VERBATIM)
  add_custom_target(${target}_buildstamp DEPENDS "${dir}/${header}")
  add_dependencies(${target}_buildstamp ${gen_target})
  add_dependencies(${target} ${target}_buildstamp)
  target_include_directories(${target} BEFORE PRIVATE "${dir}")
  # A new stamp relinks the target, so that its image follows.
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${stamps}/version.txt")
  _buildstamp_resource_depends("${target}" "${dir}/${header}" "${multi_config}")

  if(arg_BINARY)
    set(objcopy "-DOBJCOPY=${CMAKE_OBJCOPY}")
  else()
    set(objcopy "")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" "-DBUILDSTAMP=$<TARGET_FILE:buildstamp::buildstamp>"
            "-DLINKED=$<TARGET_FILE:${target}>" "-DNAME=${target}" "-DSTAMPS=${stamps}"
            "-DDIR=${dir}" ${objcopy} -P "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/buildstampImage.cmake"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${dir}")
  set_target_properties(${target} PROPERTIES
    BUILDSTAMP_DIR "${dir}"
    BUILDSTAMP_FILE "${dir}/version.txt")
endfunction()

# buildstamp_install(<target> DESTINATION <dir> [COMPONENT <component>])
#
# At install time, installs the target's current image under its stamped name,
# <stamp>.bin, into <dir> (relative to the install prefix, or absolute).
function(buildstamp_install target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION;COMPONENT" "")
  set(me "buildstamp_install(${target})")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_DESTINATION)
    message(FATAL_ERROR "${me}: takes DESTINATION <dir> [COMPONENT <component>]")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${me}: no such target")
  endif()
  get_target_property(dir ${target} BUILDSTAMP_DIR)
  if(NOT dir)
    message(FATAL_ERROR "${me}: call buildstamp_target(${target}) first")
  endif()
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT "${arg_COMPONENT}")
  endif()
  set(destination "${arg_DESTINATION}")
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "\${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  install(CODE "
    file(READ \"${dir}/version.txt\" _buildstamp_stamp)
    file(INSTALL \"${dir}/\${_buildstamp_stamp}.bin\" DESTINATION \"${destination}\")"
    ${component})
endfunction()

# A target the stamp can follow: one that links, made in this directory (a
# post-build step can be attached only there).
function(_buildstamp_check_target target me)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${me}: no such target")
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(aliased ${target} ALIASED_TARGET)
  get_target_property(type ${target} TYPE)
  if(imported OR aliased OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "${me}: ${target} is no executable or shared library that "
      "this project links, so no image of it can be stamped")
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(NOT source_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    message(FATAL_ERROR "${me}: call it in ${source_dir}/CMakeLists.txt, where ${target} "
      "is made: CMake attaches a post-build step only there")
  endif()
endfunction()

# #include "version.h" looks beside the including file first: a stray header
# there would win over the stamped one without a word. The target is made in
# the calling directory (checked before).
function(_buildstamp_check_shadow target header me)
  get_target_property(sources ${target} SOURCES)
  set(dirs "${CMAKE_CURRENT_SOURCE_DIR}")
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\$<")
      get_filename_component(source "${source}" ABSOLUTE)
      get_filename_component(source_dir_of "${source}" DIRECTORY)
      list(APPEND dirs "${source_dir_of}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(d IN LISTS dirs)
    if(EXISTS "${d}/${header}")
      message(FATAL_ERROR "${me}: ${d}/${header} would be included in place of the "
        "stamped header, as #include \"${header}\" looks beside the source first. "
        "Remove it, or give the stamped header another name with HEADER <name>.")
    endif()
  endforeach()
endfunction()

# The one gen step of a version.cfg: made by the first target stamped from it.
# Gives the name of its target and the directory of its version.h and
# version.txt.
function(_buildstamp_gen_step config config_dir out_target out_dir)
  string(MD5 key "${config}")
  string(SUBSTRING "${key}" 0 12 key)
  set(name buildstamp_gen_${key})
  set(stamps "${CMAKE_BINARY_DIR}/CMakeFiles/buildstamp/${key}${config_dir}")
  if(NOT TARGET ${name})
    # gen reads version.cfg in its working directory; the copy is refreshed
    # only when the source changes.
    add_custom_command(OUTPUT "${stamps}/version.cfg"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${stamps}"
      COMMAND "${CMAKE_COMMAND}" -E copy "${config}" "${stamps}/version.cfg"
      DEPENDS "${config}"
      VERBATIM)
    # Runs on every build, as the stamp carries the time, and is all that a
    # build with nothing to do runs: gen leaves version.h and version.txt
    # alone while the stamp is unchanged, so nothing recompiles or relinks.
    add_custom_target(${name}
      COMMAND buildstamp::buildstamp gen version.h
      WORKING_DIRECTORY "${stamps}"
      DEPENDS "${stamps}/version.cfg"
      BYPRODUCTS "${stamps}/version.h" "${stamps}/version.txt"
      COMMENT "Stamping from ${config}"
      VERBATIM)
  endif()
  set(${out_target} ${name} PARENT_SCOPE)
  set(${out_dir} "${stamps}" PARENT_SCOPE)
endfunction()

# Ninja does not follow the includes of a resource script: a .rc source that
# includes the header must be told that it depends on it. A multi-config
# generator is left out, as OBJECT_DEPENDS takes no $<CONFIG>.
function(_buildstamp_resource_depends target header multi_config)
  get_target_property(sources ${target} SOURCES)
  if(multi_config OR NOT sources)
    return()
  endif()
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.rc$" AND NOT source MATCHES "\\$<")
      set_property(SOURCE "${source}" APPEND PROPERTY OBJECT_DEPENDS "${header}")
    endif()
  endforeach()
endfunction()
