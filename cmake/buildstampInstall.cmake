# buildstamp_install(): a target's image set installed under its stamped
# names.
include_guard(GLOBAL)

# buildstamp_install(<target> DESTINATION <dir> [NAME <name>]
#                    [COMPONENT <component>])
#
# At install time, installs the target's current image set into <dir>
# (relative to the install prefix, or absolute) as <name>_<stamp>.bin and
# <name>_<stamp><extension> for each of IMAGES (<name> is the target's name
# unless given), with the modes they have, so that several programs, or
# several boards of one program, share one directory as releases ship them.
# The tool installs them (`buildstamp install`), so every file is proven to
# hold the stamp its name will carry, and an installed name never gets other
# bytes: a second board built alike in the same minute needs a NAME of its
# own. Each file that is a copy of the linked file (the image unless BINARY,
# and $<TARGET_FILE:<target>> among IMAGES) is installed as install(TARGETS)
# installs the target: with its install RPATH in place of the build tree's,
# and stripped by `cmake --install --strip`; the tool then installs a copy of
# the set that holds them so.
function(buildstamp_install target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESTINATION;COMPONENT;NAME" "")
  set(me "buildstamp_install(${target})")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_DESTINATION OR
     (DEFINED arg_NAME AND NOT arg_NAME MATCHES "^[A-Za-z0-9._+-]+$"))
    message(FATAL_ERROR "${me}: takes DESTINATION <dir> [NAME <name>] "
      "[COMPONENT <component>], the name of letters, digits, '.', '_', '-' and '+'")
  endif()
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${me}: no such target")
  endif()
  get_target_property(dir ${target} BUILDSTAMP_DIR)
  if(NOT dir)
    message(FATAL_ERROR "${me}: call buildstamp_target(${target}) first")
  endif()
  set(name "${target}")
  if(arg_NAME)
    set(name "${arg_NAME}")
  endif()
  # Names that differ in case alone are one name on Windows and macOS; a
  # directory is one however it is spelt (relative to the prefix or not, with
  # ./ or a trailing /).
  set(where "${arg_DESTINATION}")
  if(NOT IS_ABSOLUTE "${where}")
    set(where "${CMAKE_INSTALL_PREFIX}/${where}")
  endif()
  cmake_path(NORMAL_PATH where)
  string(REGEX REPLACE "/+$" "" where "${where}")
  string(TOLOWER "${where}/${name}" key)
  string(MD5 key "${key}")
  get_property(taken GLOBAL PROPERTY _BUILDSTAMP_INSTALLED_${key})
  if(taken AND NOT taken STREQUAL target)
    message(FATAL_ERROR "${me}: the images of ${taken} go to ${arg_DESTINATION} under "
      "the same names (${name}_<stamp>.bin): give one a NAME of its own, or install "
      "them to another DESTINATION")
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
  _buildstamp_install_as_linked("${target}" "${me}" as_linked)
  get_target_property(binary ${target} _BUILDSTAMP_BINARY)
  set(linked 1)
  if(binary)
    set(linked 0)  # a raw binary, no copy of the linked file
  endif()
  # One script for each call: a target may go to several destinations.
  get_target_property(work ${target} _BUILDSTAMP_WORK)
  get_property(calls TARGET ${target} PROPERTY _BUILDSTAMP_INSTALLS)
  math(EXPR calls "${calls} + 1")
  set_property(TARGET ${target} PROPERTY _BUILDSTAMP_INSTALLS ${calls})
  set(script "${work}/install-${calls}")
  _buildstamp_multi_config(multi_config)
  set(staged "${script}-set")
  if(multi_config)
    set(staged "${script}-$<CONFIG>-set")
  endif()
  set(code "
    set(_buildstamp_set [==[${dir}]==])
    file(READ \"\${_buildstamp_set}/version.txt\" _buildstamp_stamp)
    set(_buildstamp_exts .bin)
    set(_buildstamp_linked ${linked})")
  foreach(image IN LISTS images)
    string(APPEND code "
    get_filename_component(_buildstamp_ext [==[${image}]==] LAST_EXT)
    list(APPEND _buildstamp_exts \"\${_buildstamp_ext}\")
    list(APPEND _buildstamp_linked $<STREQUAL:${image},$<TARGET_FILE:${target}>>)")
  endforeach()
  if(as_linked)
    # The set as install(TARGETS) would install its linked copies: a copy of
    # the stamp directory, those files in it changed so, which the tool then
    # looks into and installs like any set. Where that changes no byte (no
    # search path to replace, no --strip), the set itself is installed, and
    # the tool's messages name its files.
    string(APPEND code "
    if(_buildstamp_linked MATCHES 1)
      set(_buildstamp_staged [==[${staged}]==])
      file(REMOVE_RECURSE \"\${_buildstamp_staged}\")
      file(COPY \"\${_buildstamp_set}/\" DESTINATION \"\${_buildstamp_staged}\")
      set(_buildstamp_changed 0)
      foreach(_buildstamp_ext _buildstamp_is_linked IN ZIP_LISTS _buildstamp_exts _buildstamp_linked)
        if(_buildstamp_is_linked)
          set(_buildstamp_file \"\${_buildstamp_staged}/\${_buildstamp_stamp}\${_buildstamp_ext}\")${as_linked}
          file(SHA256 \"\${_buildstamp_file}\" _buildstamp_after)
          file(SHA256 \"\${_buildstamp_set}/\${_buildstamp_stamp}\${_buildstamp_ext}\" _buildstamp_before)
          if(NOT _buildstamp_after STREQUAL _buildstamp_before)
            set(_buildstamp_changed 1)
          endif()
        endif()
      endforeach()
      if(_buildstamp_changed)
        set(_buildstamp_set \"\${_buildstamp_staged}\")
      endif()
    endif()")
  endif()
  string(APPEND code "
    execute_process(COMMAND [==[$<TARGET_FILE:buildstamp::buildstamp>]==] install --
      \"\${_buildstamp_set}\" \"\$ENV{DESTDIR}${destination}\" [==[${name}]==]
      RESULT_VARIABLE _buildstamp_result)
    if(NOT _buildstamp_result EQUAL 0)
      message(FATAL_ERROR [==[${me}: buildstamp install refused the set of ${dir}]==])
    endif()
    foreach(_buildstamp_ext IN LISTS _buildstamp_exts)
      list(APPEND CMAKE_INSTALL_MANIFEST_FILES
        \"${destination}/${name}_\${_buildstamp_stamp}\${_buildstamp_ext}\")
    endforeach()")
  get_target_property(no_check ${target} _BUILDSTAMP_NO_CHECK)
  if(no_check)
    # The tool notes a set put unstamped on purpose in the folder.
    string(APPEND code "
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"${destination}/.buildstamp-unchecked\")")
  endif()
  # The generator expressions of IMAGES (and $<CONFIG> of the stamp
  # directory) are evaluated into a script of the target's own, which the
  # install includes: an install(CODE) that held them would depend on the
  # policy level of the directory that calls this.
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

# What install(TARGETS) does to the linked file that it installs, as code for
# the file at ${_buildstamp_file}: on ELF it puts the target's install RPATH
# (empty unless the project sets one) in place of the build tree's, which
# would have the installed program load libraries from the build directory,
# and `--strip` strips it. Where CMake would relink the target to install
# it, or add directories only it knows, no copy of the linked file can be
# what it installs: refused.
function(_buildstamp_install_as_linked target me out)
  set(code "")
  get_target_property(with_install ${target} BUILD_WITH_INSTALL_RPATH)
  if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF" AND NOT with_install)
    # As the project leaves it, its generator expressions evaluated.
    set(rpath "$<JOIN:$<TARGET_GENEX_EVAL:${target},$<TARGET_PROPERTY:${target},INSTALL_RPATH>>,:>")
    if(CMAKE_SKIP_RPATH OR CMAKE_SKIP_INSTALL_RPATH)
      set(rpath "")
    else()
      # Once the project has set what it will: a property set after this call
      # counts as much as one set before it.
      # A deferred call's arguments are read when it runs: the values go in
      # as they stand now.
      cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]]
        CALL _buildstamp_check_install_rpath [[${target}]] [[${me}]])")
    endif()
    string(APPEND code "
        file(RPATH_SET FILE \"\${_buildstamp_file}\" NEW_RPATH [==[${rpath}]==])")
  endif()
  if(CMAKE_STRIP)
    string(APPEND code "
        if(CMAKE_INSTALL_DO_STRIP)
          execute_process(COMMAND [==[${CMAKE_STRIP}]==] \"\${_buildstamp_file}\")
        endif()")
  endif()
  set(${out} "${code}" PARENT_SCOPE)
endfunction()

function(_buildstamp_check_install_rpath target me)
  get_target_property(link_path ${target} INSTALL_RPATH_USE_LINK_PATH)
  get_target_property(skip_build ${target} SKIP_BUILD_RPATH)
  get_target_property(rpath ${target} INSTALL_RPATH)
  if(link_path)
    message(FATAL_ERROR "${me}: INSTALL_RPATH_USE_LINK_PATH gives the installed "
      "${target} directories that CMake alone computes, which its stamped copy "
      "cannot be given. Name them in INSTALL_RPATH instead.")
  elseif(rpath AND skip_build)
    message(FATAL_ERROR "${me}: with SKIP_BUILD_RPATH and an INSTALL_RPATH, CMake "
      "links ${target} again to install it, and its stamped image is the file the "
      "build linked. Set BUILD_WITH_INSTALL_RPATH, or leave SKIP_BUILD_RPATH out.")
  endif()
endfunction()
