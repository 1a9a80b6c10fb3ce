# buildstamp_target() and buildstamp_install(): stamp the images of a build
# with the tool of this package, buildstamp::buildstamp.
include_guard(GLOBAL)
if(CMAKE_VERSION VERSION_LESS 3.21)
  message(FATAL_ERROR "buildstamp's CMake helpers need CMake 3.21 or later")
endif()
# The helpers behave alike whatever policy level the calling project asks for
# (the Pico SDK's template says 3.13, where an install script would keep a
# generator expression as text): each function records the policies in force
# where it is defined, and these are the ones it is written for, with no OLD
# behaviour that a newer CMake warns of.
cmake_policy(PUSH)
cmake_policy(VERSION 3.21...4.3)
# The helpers by concern; each function records the policies above.
include("${CMAKE_CURRENT_LIST_DIR}/buildstampPhases.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/buildstampChecks.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/buildstampGen.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/buildstampImage.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/buildstampInstall.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/buildstampSymbol.cmake")

# buildstamp_target(<target> [CONFIG <version.cfg>] [HEADER <name>] [BINARY]
#                   [IMAGES <file>...] [NO_SYMBOL] [NO_CHECK])
#
# Stamps <target>, an executable or shared or module library made in the
# calling directory, from CONFIG (default: the nearest version.cfg in the
# calling directory or its parents, up to the top of the project).
# `buildstamp gen` runs once per build for each version.cfg (once per
# configuration built, with a multi-config generator), so every target stamped
# from one file carries one stamp. The target's stamp directory,
# ${CMAKE_BINARY_DIR}/buildstamp/<target>/ (and <config>/ below it with a
# multi-config generator), holds:
# - once the target is linked and every other post-build step of its
#   directory has run, its image <stamp>.bin: a copy of the linked file, or
#   with BINARY the raw binary that ${CMAKE_OBJCOPY} -O binary makes of it;
# - <stamp><extension> for each of IMAGES, files the target's post-build steps
#   make (a .hex, a .uf2, the linked file itself with $<TARGET_FILE:...>);
# - version.txt, naming that set. It is replaced only once the whole set is in
#   place, so it always names files that exist.
# The image step looks for the stamp inside the image and each of IMAGES that
# carries program bytes (a .map does not) and fails the build, naming the
# file, where it is missing: a stamp the linker dropped, a file built from
# another header. NO_CHECK leaves that out, for a program that carries no
# stamp on purpose.
# Unless NO_SYMBOL is given, the target gets a generated source that defines
#   const char buildstamp_stamp[]  (the stamp, zero-terminated)
# and the linker is told to keep it, so the stamp is in the image even when
# nothing names it and --gc-sections or /OPT:REF drop what is unused. A
# program that prints it declares `extern const char buildstamp_stamp[];`
# (with extern "C" in C++). A new stamp recompiles that one source (with
# Ninja, once for the targets whose settings agree) and relinks; with
# NO_SYMBOL a new stamp relinks through a link dependency, and the program
# must compile CONFIG_VERSION in itself, where the linker keeps it (or give
# NO_CHECK). The
# linked file stays where it is. `clean` removes the stamp directory. The
# header (version.h, or HEADER <name>) is on the target's include path, for
# sources that include it.
# Properties: BUILDSTAMP_DIR, the stamp directory, and BUILDSTAMP_FILE, its
# version.txt; with a multi-config generator they hold $<CONFIG>: read them
# through $<GENEX_EVAL:...>.
function(buildstamp_target target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "BINARY;NO_SYMBOL;NO_CHECK" "CONFIG;HEADER" "IMAGES")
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
  _buildstamp_find_config("${arg_CONFIG}" "${me}" config)
  set(header version.h)
  if(arg_HEADER)
    set(header "${arg_HEADER}")
  endif()
  if(header MATCHES "[/\\\\]" OR header STREQUAL "version.txt" OR header STREQUAL "version.cfg")
    message(FATAL_ERROR "${me}: HEADER takes a file name such as app_version.h, not '${header}'")
  endif()
  _buildstamp_check_images("${arg_IMAGES}" "${me}")
  set(language "")
  if(NOT arg_NO_SYMBOL)
    _buildstamp_symbol_language("${me}" language)
  endif()

  _buildstamp_multi_config(multi_config)
  set(config_dir "")
  if(multi_config)
    set(config_dir "/$<CONFIG>")
  endif()
  _buildstamp_gen_step("${target}" "${config}" "${config_dir}" gen_target stamps)
  set(dir "${CMAKE_BINARY_DIR}/buildstamp/${target}${config_dir}")
  # What the helper keeps for itself, out of the stamp directory that users
  # collect and that clean empties.
  set(work "${CMAKE_BINARY_DIR}/CMakeFiles/buildstamp/targets/${target}")

  # The header is gen's own, which changes only with the stamp; one of
  # another name names it. Nothing of the target's runs for it in a build.
  set(include_dir "${stamps}")
  if(NOT header STREQUAL "version.h")
    set(include_dir "${work}${config_dir}")
    # By a relative path, so that the header's bytes do not depend on where
    # the build tree lies (a compiler cache shared by checkouts hashes them).
    file(RELATIVE_PATH forward "${include_dir}" "${stamps}/version.h")
    file(GENERATE OUTPUT "${include_dir}/${header}" CONTENT
      "/* Made by buildstamp_target(${target}): its stamp. */\n#include \"${forward}\"\n")
  endif()
  # Ninja reruns a link and its post-build steps that a kill cut short, as it
  # logs a command only once it has ended. Other generators go by the files'
  # times alone, and need a mark that the image of the last link is in place:
  # the link removes it and the image step makes it anew once it is done,
  # older than the linked file. A build killed in between finds it missing,
  # so the target relinks and the image step runs again. Without the stamp's
  # source, a new stamp remakes it too, which relinks the target. With make on
  # a POSIX host the mark's dependency file, which the image step writes,
  # names the stamp directory: a file of the set that is deleted makes it
  # newer than the mark, which relinks the target and makes the set again.
  # The mark, the dependency files and a raw binary lie there: the build
  # writes into it without making it.
  if(multi_config)
    foreach(c IN LISTS CMAKE_CONFIGURATION_TYPES)
      file(MAKE_DIRECTORY "${work}/${c}")
    endforeach()
  else()
    file(MAKE_DIRECTORY "${work}")
  endif()
  set(linked "")
  if(NOT CMAKE_GENERATOR MATCHES "Ninja")
    set(linked "${work}${config_dir}/linked")
    set(new_stamp "")
    get_target_property(gen_in_make ${target} _BUILDSTAMP_GEN_IN_MAKE)
    # Where gen may run in the target's own make, version.txt is missing
    # from a fresh tree when make weighs the mark: the link depends on it
    # instead (below).
    if(NOT language AND NOT gen_in_make)
      set(new_stamp DEPENDS "${stamps}/version.txt")
    endif()
    set(depfile "")
    _buildstamp_make_reads_depfiles(depfiles)
    if(depfiles)
      set(depfile DEPFILE "${linked}.d")
    endif()
    _buildstamp_file_tool(tool)
    add_custom_command(OUTPUT "${linked}" COMMAND ${tool} touch "${linked}" ${new_stamp}
      ${depfile} VERBATIM)
    target_sources(${target} PRIVATE "${linked}")
  endif()
  if(gen_target)
    add_dependencies(${target} ${gen_target})
  endif()
  target_include_directories(${target} BEFORE PRIVATE "${include_dir}")

  if(language)
    if(multi_config)
      # One source for every configuration, which finds the configuration's
      # header through the include path.
      _buildstamp_symbol_source("${target}" "${work}/buildstamp_stamp" "${header}" "${language}")
    else()
      # One source for every target of this version.cfg, so that a build
      # stats one source, not one each. It lies at the top of the build tree
      # and names gen's own header by its path from there, where the compiler
      # looks first: no include directory can put another in its place. Ninja
      # reads each object's path several times in every build, so a short one
      # (CMakeFiles/<target>.dir/buildstamp_<key>.c.o) keeps a build with
      # nothing new close to the cost of one without stamping.
      # With Ninja, the targets whose settings agree share its object.
      get_filename_component(key "${stamps}" NAME)
      set(shared "")
      if(CMAKE_GENERATOR MATCHES "Ninja")
        set(shared SHARED)
      endif()
      _buildstamp_symbol_source("${target}" "${CMAKE_BINARY_DIR}/buildstamp_${key}"
        "CMakeFiles/buildstamp/${key}/version.h" "${language}" ${shared})
    endif()
  endif()

  # With cross-configs a configuration's clean also cleans the other
  # configurations' outputs, the stamp directories among them (the links'
  # byproducts), which Ninja removes only when empty: its clean then empties
  # them all.
  set(cleaned "${dir}")
  if(multi_config AND CMAKE_CROSS_CONFIGS)
    set(cleaned "${CMAKE_BINARY_DIR}/buildstamp/${target}")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${cleaned}")
  set_target_properties(${target} PROPERTIES
    BUILDSTAMP_DIR "${dir}"
    BUILDSTAMP_FILE "${dir}/version.txt"
    BUILDSTAMP_IMAGES "${arg_IMAGES}"
    _BUILDSTAMP_HEADER "${header}"
    _BUILDSTAMP_INCLUDE "${include_dir}"
    _BUILDSTAMP_STAMPS "${stamps}"
    _BUILDSTAMP_GEN_TARGET "${gen_target}"
    _BUILDSTAMP_LINKED "${linked}"
    _BUILDSTAMP_WORK "${work}"
    _BUILDSTAMP_SYMBOL "${language}"
    _BUILDSTAMP_BINARY "${arg_BINARY}"
    _BUILDSTAMP_NO_CHECK "${arg_NO_CHECK}")
  set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_PENDING "${target}")
  set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_OWNED "${target}")
  _buildstamp_call_at_end(_buildstamp_remove_unowned)
  _buildstamp_call_at_end(_buildstamp_check_shadows_again)
  # What the target's post-build steps do, and what the project sets on it
  # later, is known only at the end of its directory.
  _buildstamp_defer(_buildstamp_finish "${target}")
endfunction()

# A parent directory may change a target once its own directory is read
# (target_include_directories(<t> BEFORE ...) after add_subdirectory, or a
# call it defers to its end): the include directories are looked at again
# once the whole project is read, behind any such call of the project's.
function(_buildstamp_check_shadows_again)
  _buildstamp_wait_for_project(_buildstamp_check_shadows_again "" waiting)
  if(waiting)
    return()
  endif()
  get_property(owned GLOBAL PROPERTY _BUILDSTAMP_OWNED)
  foreach(target IN LISTS owned)
    get_target_property(header ${target} _BUILDSTAMP_HEADER)
    get_target_property(include_dir ${target} _BUILDSTAMP_INCLUDE)
    _buildstamp_check_shadow("${target}" "${header}" "${include_dir}"
      "buildstamp_target(${target})" CONFIGURE_ONLY)
  endforeach()
endfunction()

# A target removed or renamed in the CMakeLists leaves its stamp directory,
# with its last stamp, where a CI job that collects build/buildstamp/*/ would
# ship it: once the project is read, each stamp directory no target owns goes.
# Only directories that hold a set are taken, never another file put there.
function(_buildstamp_remove_unowned)
  get_property(owned GLOBAL PROPERTY _BUILDSTAMP_OWNED)
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${CMAKE_BINARY_DIR}/buildstamp"
    "${CMAKE_BINARY_DIR}/buildstamp/*")
  foreach(entry IN LISTS entries)
    set(path "${CMAKE_BINARY_DIR}/buildstamp/${entry}")
    if(IS_DIRECTORY "${path}" AND NOT entry IN_LIST owned)
      file(GLOB_RECURSE sets "${path}/version.txt" "${path}/*/version.txt")
      if(sets)
        file(REMOVE_RECURSE "${path}")
      endif()
    endif()
  endforeach()
endfunction()

# At the end of the target's directory: checks and steps that must see the
# target as the project left it.
function(_buildstamp_finish target)
  # A deferred call of the project's that adds an include directory or an
  # option after this call must be seen by the checks: they wait behind it.
  _buildstamp_wait_for_project(_buildstamp_finish "${target}" waiting)
  if(waiting)
    return()
  endif()
  set(me "buildstamp_target(${target})")
  get_target_property(header ${target} _BUILDSTAMP_HEADER)
  get_target_property(linked ${target} _BUILDSTAMP_LINKED)
  get_target_property(language ${target} _BUILDSTAMP_SYMBOL)
  get_target_property(include_dir ${target} _BUILDSTAMP_INCLUDE)
  get_target_property(stamps ${target} _BUILDSTAMP_STAMPS)
  _buildstamp_check_shadow("${target}" "${header}" "${include_dir}" "${me}")
  _buildstamp_check_output("${target}" "${me}")
  _buildstamp_resource_depends("${target}" "${stamps}/version.h")

  # Appended here, so that a LINK_DEPENDS or LINK_OPTIONS the project sets
  # after the call does not drop them.
  get_target_property(gen_in_make ${target} _BUILDSTAMP_GEN_IN_MAKE)
  if(linked)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${linked}")
  endif()
  if(NOT language AND (NOT linked OR gen_in_make))
    # Without the stamp's source, a new stamp relinks through version.txt.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${stamps}/version.txt")
  endif()
  if(language)
    _buildstamp_keep_symbol("${target}" "${language}")
  endif()

  # The image step comes last of the post-build steps of this directory, so
  # the image is the finished file, whatever the order of the calls: this
  # step has waited behind the deferred calls in which an SDK's helper
  # attaches steps of its own.
  _buildstamp_image_step("${target}")
endfunction()

# Ninja does not follow the includes of a resource script: a .rc source that
# includes the header must be told that it depends on it. A multi-config
# generator is left out, as OBJECT_DEPENDS takes no $<CONFIG>.
function(_buildstamp_resource_depends target header)
  _buildstamp_multi_config(multi_config)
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

cmake_policy(POP)
