# buildstamp_install(): a target's image set installed under its stamped
# names.
include_guard(GLOBAL)

# buildstamp_install(<target> DESTINATION <dir> [COMPONENT <component>])
#
# At install time, installs the target's current image set into <dir>
# (relative to the install prefix, or absolute) as <target>_<stamp>.bin and
# <target>_<stamp><extension> for each of IMAGES, with the modes they have, so
# that several programs share one directory as releases ship them.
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
  # Names that differ in case alone are one name on Windows and macOS.
  string(TOLOWER "${arg_DESTINATION}/${target}" key)
  string(MD5 key "${key}")
  get_property(taken GLOBAL PROPERTY _BUILDSTAMP_INSTALLED_${key})
  if(taken AND NOT taken STREQUAL target)
    message(FATAL_ERROR "${me}: the images of ${taken} go to ${arg_DESTINATION} under "
      "the same names (${target}_<stamp>.bin): install them to another DESTINATION")
  endif()
  set_property(GLOBAL PROPERTY _BUILDSTAMP_INSTALLED_${key} "${target}")
  get_target_property(images ${target} BUILDSTAMP_IMAGES)
  set(component "")
  if(arg_COMPONENT)
    set(component COMPONENT "${arg_COMPONENT}")
  endif()
  set(destination "${arg_DESTINATION}")
  if(NOT IS_ABSOLUTE "${destination}")
    set(destination "\${CMAKE_INSTALL_PREFIX}/${destination}")
  endif()
  set(code "
    file(READ [==[${dir}/version.txt]==] _buildstamp_stamp)
    set(_buildstamp_exts .bin)")
  foreach(image IN LISTS images)
    string(APPEND code "
    get_filename_component(_buildstamp_ext [==[${image}]==] LAST_EXT)
    list(APPEND _buildstamp_exts \"\${_buildstamp_ext}\")")
  endforeach()
  string(APPEND code "
    foreach(_buildstamp_ext IN LISTS _buildstamp_exts)
      file(INSTALL DESTINATION \"${destination}\" TYPE FILE USE_SOURCE_PERMISSIONS
        RENAME \"${target}_\${_buildstamp_stamp}\${_buildstamp_ext}\"
        FILES \"${dir}/\${_buildstamp_stamp}\${_buildstamp_ext}\")
    endforeach()")
  # The generator expressions of IMAGES (and $<CONFIG> of the stamp
  # directory) are evaluated into a script of the target's own, which the
  # install includes: an install(CODE) that held them would depend on the
  # policy level of the directory that calls this.
  # One script for each call: a target may go to several destinations.
  get_target_property(work ${target} _BUILDSTAMP_WORK)
  get_property(calls TARGET ${target} PROPERTY _BUILDSTAMP_INSTALLS)
  math(EXPR calls "${calls} + 1")
  set_property(TARGET ${target} PROPERTY _BUILDSTAMP_INSTALLS ${calls})
  set(script "${work}/install-${calls}")
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    file(GENERATE OUTPUT "${script}-$<CONFIG>.cmake" CONTENT "${code}\n")
    install(CODE "string(CONCAT _buildstamp_script [==[${script}-]==]
      \"\${CMAKE_INSTALL_CONFIG_NAME}\" .cmake)
    include(\"\${_buildstamp_script}\")" ${component})
  else()
    file(GENERATE OUTPUT "${script}.cmake" CONTENT "${code}\n")
    install(CODE "include([==[${script}.cmake]==])" ${component})
  endif()
endfunction()
