# The checks that refuse what would lose or mix a stamp: the target, the
# version.cfg, the further files, a stray header, the linked file's place.
# Also read in script mode by the build-time check of include directories.
include_guard(GLOBAL)

# A target the stamp can follow: one that links, made in this directory (a
# post-build step can be attached only there), and not stamped yet.
function(_buildstamp_check_target target me)
  if(NOT TARGET ${target})
    message(FATAL_ERROR "${me}: no such target")
  endif()
  get_target_property(aliased ${target} ALIASED_TARGET)
  if(aliased)
    message(FATAL_ERROR "${me}: ${target} is an alias of ${aliased}: stamp ${aliased} itself")
  endif()
  get_target_property(imported ${target} IMPORTED)
  get_target_property(type ${target} TYPE)
  if(imported OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
    message(FATAL_ERROR "${me}: ${target} is no executable or shared library that "
      "this project links, so no image of it can be stamped")
  endif()
  get_target_property(source_dir ${target} SOURCE_DIR)
  if(NOT source_dir STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    message(FATAL_ERROR "${me}: call it in ${source_dir}/CMakeLists.txt, where ${target} "
      "is made: CMake attaches a post-build step only there")
  endif()
  get_property(stamped TARGET ${target} PROPERTY BUILDSTAMP_DIR SET)
  if(stamped)
    message(FATAL_ERROR "${me}: ${target} is stamped already: call buildstamp_target "
      "once for each target")
  endif()
endfunction()

# CONFIG as given, or the nearest version.cfg from the calling directory up to
# the top of the project.
function(_buildstamp_find_config given me out)
  if(given)
    get_filename_component(config "${given}" ABSOLUTE)
    if(NOT EXISTS "${config}" OR IS_DIRECTORY "${config}")
      message(FATAL_ERROR "${me}: the version configuration ${config} does not exist. "
        "Write one (lines project: and version:) or name another with CONFIG <file>.")
    endif()
    set(${out} "${config}" PARENT_SCOPE)
    return()
  endif()
  set(d "${CMAKE_CURRENT_SOURCE_DIR}")
  set(searched "")
  while(TRUE)
    list(APPEND searched "${d}")
    if(EXISTS "${d}/version.cfg" AND NOT IS_DIRECTORY "${d}/version.cfg")
      set(${out} "${d}/version.cfg" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(parent "${d}" DIRECTORY)
    if(d STREQUAL CMAKE_SOURCE_DIR OR parent STREQUAL d)
      break()
    endif()
    set(d "${parent}")
  endwhile()
  list(JOIN searched ", " searched)
  message(FATAL_ERROR "${me}: no version.cfg in ${searched}. Write one (lines "
    "project: and version:) or name another with CONFIG <file>.")
endfunction()

# Each of IMAGES becomes <stamp><its extension>: the extensions must tell them
# apart from each other and from the image, <stamp>.bin. An extension made by
# a generator expression is checked when the image step runs.
function(_buildstamp_check_images images me)
  set(seen "")
  foreach(image IN LISTS images)
    get_filename_component(name "${image}" NAME)
    if(name MATCHES "[$<>]")
      continue()
    endif()
    get_filename_component(ext "${name}" LAST_EXT)
    if(ext STREQUAL "" OR ext STREQUAL ".")
      message(FATAL_ERROR "${me}: IMAGES ${image} has no extension to follow the stamp")
    endif()
    string(TOLOWER "${ext}" ext)
    if(ext STREQUAL ".bin")
      message(FATAL_ERROR "${me}: IMAGES ${image}: <stamp>.bin is the image itself; "
        "give the file another extension, or stamp it as the image (BINARY)")
    endif()
    if(ext IN_LIST seen)
      message(FATAL_ERROR "${me}: IMAGES has two files with the extension ${ext}")
    endif()
    list(APPEND seen "${ext}")
  endforeach()
endfunction()

# #include "version.h" looks beside the including file first, then in the
# -iquote directories, then in the include directories in order: a stray
# header beside any source of the target, or in a directory searched before
# the stamped one, would win over the stamped one without a word; one of the
# project's own in a directory searched later (a later include directory,
# -isystem, -idirafter) would lose to it just as silently. What generator
# expressions or linked libraries add is known only once the build system is
# generated: it is checked then, in the build, before anything compiles.
function(_buildstamp_check_shadow target header dir me)
  # With CONFIGURE_ONLY (a later look, once the whole project is read), the
  # check in the build is not added again.
  set(configure_only FALSE)
  if(ARGC GREATER 4 AND ARGV4 STREQUAL "CONFIGURE_ONLY")
    set(configure_only TRUE)
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(stamp_source ${target} _BUILDSTAMP_SOURCE)
  set(source_dirs "${source_dir}")
  foreach(source IN LISTS sources)
    # The stamp's own source includes the header by a path of its own.
    if(NOT source MATCHES "\\$<" AND NOT source STREQUAL stamp_source)
      get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      get_filename_component(source_dir_of "${source}" DIRECTORY)
      list(APPEND source_dirs "${source_dir_of}")
    endif()
  endforeach()
  get_target_property(includes ${target} INCLUDE_DIRECTORIES)
  get_target_property(options ${target} COMPILE_OPTIONS)
  _buildstamp_source_settings("${target}" "${sources}" "${source_dir}" source_includes
    source_options)
  # A source's own include directories come first on its compile line.
  set(includes ${source_includes} ${includes})
  list(APPEND options ${source_options})
  # The flags every compile gets, for the languages whose sources include it.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "")
  foreach(language C CXX)
    string(APPEND flags " ${CMAKE_${language}_FLAGS} ${CMAKE_${language}_FLAGS_${config}}")
  endforeach()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  _buildstamp_compile_dir("${target}" compile_dir)
  # The target's own include directories, as against those its libraries
  # bring, whose headers find their own version.h beside them.
  set(own "")
  foreach(include IN LISTS includes)
    if(NOT include MATCHES "\\$<")
      list(APPEND own "${include}")
    endif()
  endforeach()
  _buildstamp_check_dirs("${me}" "${target}" "${header}" "${dir}" "${source_dirs}"
    "${includes}" "${options};${flags}" "${compile_dir}" "${own}")

  get_target_property(libraries ${target} LINK_LIBRARIES)
  # The stamped directory itself, which names the configuration of a
  # multi-config build, leaves nothing unknown.
  set(others "${includes}")
  list(REMOVE_ITEM others "${dir}")
  # A source a generator expression names lies in a directory known only
  # then.
  if(NOT configure_only AND ("${others};${options};${sources}" MATCHES "\\$<" OR libraries))
    _buildstamp_check_in_build("${target}" "${header}" "${dir}" "${source_dirs}" "${me}" "${own}")
  endif()
endfunction()

# What set_source_files_properties gives the target's sources of their own:
# include directories (which come before the target's on a compile line)
# and options, read in the target's directory, where they hold.
function(_buildstamp_source_settings target sources source_dir includes_out options_out)
  set(includes "")
  set(options "")
  foreach(source IN LISTS sources)
    if(source MATCHES "\\$<")
      continue()
    endif()
    get_source_file_property(own "${source}" TARGET_DIRECTORY ${target} INCLUDE_DIRECTORIES)
    foreach(include IN LISTS own)
      if(include AND NOT include MATCHES "\\$<")
        get_filename_component(include "${include}" ABSOLUTE BASE_DIR "${source_dir}")
        list(APPEND includes "${include}")
      endif()
    endforeach()
    get_source_file_property(own "${source}" TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    if(own)
      list(APPEND options ${own})
    endif()
    get_source_file_property(flags "${source}" TARGET_DIRECTORY ${target} COMPILE_FLAGS)
    if(flags)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(APPEND options ${flags})
    endif()
  endforeach()
  set(${includes_out} "${includes}" PARENT_SCOPE)
  set(${options_out} "${options}" PARENT_SCOPE)
endfunction()

# Where the compiler runs for <target>, which a relative directory in an
# option is taken from: the top of the build tree with Ninja, the target's
# own build directory with the other generators.
function(_buildstamp_compile_dir target out)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(${out} "${CMAKE_BINARY_DIR}" PARENT_SCOPE)
  else()
    get_target_property(binary_dir ${target} BINARY_DIR)
    set(${out} "${binary_dir}" PARENT_SCOPE)
  endif()
endfunction()

# Fails when a directory that a quoted include of <header> searches before
# the stamped one <dir> holds a file of that name, which a source would get
# in place of the stamp; or when one searched after it holds a header of the
# project's own that the stamped one would hide from the target's sources:
# one in the project's source or build tree that the target itself names
# (<own>, or an option), not one of a library it links (the library's
# headers find theirs beside them) nor one outside the project (a system
# directory). A relative directory of an option is taken from <compile_dir>.
# Entries made by generator expressions are left to the check in the build.
function(_buildstamp_check_dirs me target header dir source_dirs includes options compile_dir own)
  set(before ${source_dirs})
  set(after "")
  set(after_ours FALSE)
  foreach(include IN LISTS includes)
    if(include STREQUAL dir)
      set(after_ours TRUE)
    elseif(include MATCHES "\\$<")
    elseif(NOT after_ours)
      list(APPEND before "${include}")
    elseif(include IN_LIST own)
      list(APPEND after "${include}")
    endif()
  endforeach()
  # The compiler puts -iquote directories before every include directory, and
  # CMake puts options after them.
  set(takes "")
  foreach(option IN LISTS options)
    set(words "${option}")
    if(option MATCHES "^SHELL:(.*)$")
      separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_1}")
    endif()
    foreach(word IN LISTS words)
      set(kind "${takes}")
      set(value "${word}")
      set(takes "")
      if(NOT kind)
        if(NOT word MATCHES "^-(iquote|isystem|idirafter|I)(.*)$")
          continue()
        endif()
        set(kind "${CMAKE_MATCH_1}")
        set(value "${CMAKE_MATCH_2}")
        if(value STREQUAL "")
          set(takes "${kind}")
          continue()
        endif()
      endif()
      if(NOT value MATCHES "\\$<")
        get_filename_component(value "${value}" ABSOLUTE BASE_DIR "${compile_dir}")
      endif()
      if(value MATCHES "\\$<")
      elseif(kind STREQUAL "iquote")
        list(APPEND before "${value}")
      else()
        list(APPEND after "${value}")
      endif()
    endforeach()
  endforeach()
  foreach(d IN LISTS after)
    set(place "${d}")
    cmake_path(NORMAL_PATH place)
    string(FIND "${place}/" "${CMAKE_SOURCE_DIR}/" in_source)
    string(FIND "${place}/" "${CMAKE_BINARY_DIR}/" in_build)
    if(NOT in_source EQUAL 0 AND NOT in_build EQUAL 0)
      continue()
    endif()
    if(NOT d IN_LIST before AND EXISTS "${d}/${header}")
      message(FATAL_ERROR "${me}: the stamped header would hide ${d}/${header}, a "
        "header of the project's own, from every source of ${target} that includes "
        "\"${header}\". Give the stamped header another name with HEADER <name>.")
    endif()
  endforeach()
  foreach(d IN LISTS before)
    string(FIND "${d}/" "${CMAKE_BINARY_DIR}/buildstamp/" ours)
    string(FIND "${d}/" "${CMAKE_BINARY_DIR}/CMakeFiles/buildstamp/" internal)
    if(ours EQUAL 0 OR internal EQUAL 0)
      continue()
    endif()
    if(EXISTS "${d}/${header}")
      message(FATAL_ERROR "${me}: ${d}/${header} would be included in place of the "
        "stamped header, as #include \"${header}\" looks beside the source and in "
        "earlier include directories first. Remove it, or give the stamped header "
        "another name with HEADER <name>.")
    endif()
  endforeach()
endfunction()

# The same check on the include directories and options as the build system
# has them, generator expressions evaluated and linked libraries' added, for
# each language: a step of the target that runs once after each configure,
# before its sources compile.
function(_buildstamp_check_in_build target header dir source_dirs me own)
  _buildstamp_compile_dir("${target}" compile_dir)
  _buildstamp_multi_config(multi_config)
  get_target_property(work ${target} _BUILDSTAMP_WORK)
  if(multi_config)
    string(APPEND work "/$<CONFIG>")
  endif()
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  set(data "")
  foreach(language C CXX)
    if(NOT language IN_LIST languages)
      continue()
    endif()
    list(APPEND data "${work}/includes-${language}.cmake")
  endforeach()
  if(NOT data)
    return()
  endif()
  file(GENERATE OUTPUT "${work}/includes-$<COMPILE_LANGUAGE>.cmake"
    CONTENT "set(me [==[${me}]==])
set(target [==[${target}]==])
set(header [==[${header}]==])
set(dir [==[${dir}]==])
set(source_dirs [==[${source_dirs}]==])
set(own [==[${own}]==])
set(sources [==[$<TARGET_PROPERTY:${target},SOURCES>]==])
set(stamp_source [==[$<TARGET_PROPERTY:${target},_BUILDSTAMP_SOURCE>]==])
set(source_dir [==[$<TARGET_PROPERTY:${target},SOURCE_DIR>]==])
set(includes [==[$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>]==])
set(options [==[$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>]==])
set(CMAKE_BINARY_DIR [==[${CMAKE_BINARY_DIR}]==])
set(CMAKE_SOURCE_DIR [==[${CMAKE_SOURCE_DIR}]==])
set(compile_dir [==[${compile_dir}]==])
")
  set(script "${CMAKE_BINARY_DIR}/CMakeFiles/buildstamp/check-includes.cmake")
  file(CONFIGURE OUTPUT "${script}" CONTENT [==[
# Made by buildstamp_target(): checks a target's include directories.
cmake_minimum_required(VERSION 3.21)
include([[@CMAKE_CURRENT_FUNCTION_LIST_FILE@]])
foreach(language IN ITEMS C CXX)
  if(EXISTS "${BUILDSTAMP_WORK}/includes-${language}.cmake")
    include("${BUILDSTAMP_WORK}/includes-${language}.cmake")
    # The stamp's own source includes the header by a path of its own.
    get_filename_component(stamp_source "${stamp_source}" ABSOLUTE BASE_DIR "${source_dir}")
    foreach(source IN LISTS sources)
      get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
      if(source STREQUAL stamp_source)
        continue()
      endif()
      get_filename_component(source "${source}" DIRECTORY)
      list(APPEND source_dirs "${source}")
    endforeach()
    list(REMOVE_DUPLICATES source_dirs)
    _buildstamp_check_dirs("${me}" "${target}" "${header}" "${dir}" "${source_dirs}"
      "${includes}" "${options}" "${compile_dir}" "${own}")
  endif()
endforeach()
file(TOUCH "${BUILDSTAMP_WORK}/includes.checked")
]==] @ONLY)
  add_custom_command(OUTPUT "${work}/includes.checked"
    COMMAND "${CMAKE_COMMAND}" "-DBUILDSTAMP_WORK=${work}" -P "${script}"
    DEPENDS ${data} "${script}"
    COMMENT "Checking the include directories of ${target}"
    VERBATIM)
  # One source for each configuration, each only in its own: CMake evaluates
  # a target's sources without a configuration too under Ninja Multi-Config's
  # cross-configs, and a path that names $<CONFIG> is then no known file.
  set(checked "${work}/includes.checked")
  if(multi_config)
    set(checked "")
    foreach(c IN LISTS CMAKE_CONFIGURATION_TYPES)
      string(REPLACE "$<CONFIG>" "${c}" one "${work}/includes.checked")
      list(APPEND checked "$<$<CONFIG:${c}>:${one}>")
    endforeach()
  endif()
  target_sources(${target} PRIVATE ${checked})
endfunction()

# Every stamp directory is ${CMAKE_BINARY_DIR}/buildstamp/<target>: a linked
# file of that path would be a file where the directory must be.
# An output name or directory that a generator expression gives is known
# only in the build: the same check runs there, before the link, which would
# otherwise fail on the directory in the way.
function(_buildstamp_check_output_in_build target me)
  set(script "${CMAKE_BINARY_DIR}/CMakeFiles/buildstamp/check-output.cmake")
  file(WRITE "${script}" [==[
# Made by buildstamp_target(): refuses a linked file inside the stamp root.
get_filename_component(output "${output}" ABSOLUTE)
string(FIND "${output}/" "${root}/" inside)
if(inside EQUAL 0)
  message(FATAL_ERROR "${me}: ${target} would be linked to ${output}, where every "
    "stamp directory lies. Give it another OUTPUT_NAME or output directory.")
endif()
]==])
  add_custom_command(TARGET ${target} PRE_LINK
    COMMAND "${CMAKE_COMMAND}" "-Doutput=$<TARGET_FILE:${target}>"
            "-Droot=${CMAKE_BINARY_DIR}/buildstamp" "-Dme=${me}" "-Dtarget=${target}"
            -P "${script}"
    VERBATIM)
endfunction()

function(_buildstamp_check_output target me)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(kind RUNTIME)
  else()
    set(kind LIBRARY)
    if(WIN32 AND type STREQUAL "SHARED_LIBRARY")
      set(kind RUNTIME)
    endif()
  endif()
  get_target_property(output_dir ${target} ${kind}_OUTPUT_DIRECTORY)
  if(NOT output_dir)
    get_target_property(output_dir ${target} BINARY_DIR)
  endif()
  set(name ${target})
  set(prefix "")
  set(suffix "${CMAKE_EXECUTABLE_SUFFIX}")
  if(NOT type STREQUAL "EXECUTABLE")
    set(prefix "${CMAKE_SHARED_LIBRARY_PREFIX}")
    set(suffix "${CMAKE_SHARED_LIBRARY_SUFFIX}")
  endif()
  # What the target sets replaces each default.
  foreach(part name:OUTPUT_NAME prefix:PREFIX suffix:SUFFIX)
    string(REPLACE ":" ";" part "${part}")
    list(GET part 0 variable)
    list(GET part 1 property)
    get_target_property(value ${target} ${property})
    if(value)
      set(${variable} "${value}")
    endif()
  endforeach()
  if("${output_dir}/${prefix}${name}${suffix}" MATCHES "\\$<")
    _buildstamp_check_output_in_build("${target}" "${me}")
    return()
  endif()
  get_filename_component(output "${output_dir}/${prefix}${name}${suffix}" ABSOLUTE)
  string(FIND "${output}" "${CMAKE_BINARY_DIR}/buildstamp/" inside)
  if(output STREQUAL "${CMAKE_BINARY_DIR}/buildstamp" OR inside EQUAL 0)
    message(FATAL_ERROR "${me}: ${target} would be linked to ${output}, where every "
      "stamp directory lies. Give it another OUTPUT_NAME or output directory.")
  endif()
endfunction()
