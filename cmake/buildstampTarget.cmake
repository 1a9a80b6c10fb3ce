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
# (with extern "C" in C++). A new stamp recompiles that one source and
# relinks; with NO_SYMBOL a new stamp relinks through a link dependency, and
# the program must compile CONFIG_VERSION in itself, where the linker keeps
# it (or give NO_CHECK). The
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

  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  set(config_dir "")
  if(multi_config)
    set(config_dir "/$<CONFIG>")
  endif()
  _buildstamp_gen_step("${config}" "${config_dir}" gen_target stamps)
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
    if(NOT language)
      set(new_stamp DEPENDS "${stamps}/version.txt")
    endif()
    set(depfile "")
    if(CMAKE_GENERATOR MATCHES "Makefiles" AND CMAKE_HOST_UNIX)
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
      get_filename_component(key "${stamps}" NAME)
      _buildstamp_symbol_source("${target}" "${CMAKE_BINARY_DIR}/buildstamp_${key}"
        "CMakeFiles/buildstamp/${key}/version.h" "${language}")
    endif()
  endif()

  set_property(TARGET ${target} APPEND PROPERTY ADDITIONAL_CLEAN_FILES "${dir}")
  set_target_properties(${target} PROPERTIES
    BUILDSTAMP_DIR "${dir}"
    BUILDSTAMP_FILE "${dir}/version.txt"
    BUILDSTAMP_IMAGES "${arg_IMAGES}"
    _BUILDSTAMP_HEADER "${header}"
    _BUILDSTAMP_INCLUDE "${include_dir}"
    _BUILDSTAMP_STAMPS "${stamps}"
    _BUILDSTAMP_LINKED "${linked}"
    _BUILDSTAMP_WORK "${work}"
    _BUILDSTAMP_SYMBOL "${language}"
    _BUILDSTAMP_BINARY "${arg_BINARY}"
    _BUILDSTAMP_NO_CHECK "${arg_NO_CHECK}")
  set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_PENDING "${target}")
  # What the target's post-build steps do, and what the project sets on it
  # later, is known only at the end of its directory.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _buildstamp_finish [[${target}]])")
endfunction()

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

# The language of the stamp's source: C where the project has it, else C++.
function(_buildstamp_symbol_language me out)
  get_property(languages GLOBAL PROPERTY ENABLED_LANGUAGES)
  if("C" IN_LIST languages)
    set(${out} C PARENT_SCOPE)
  elseif("CXX" IN_LIST languages)
    set(${out} CXX PARENT_SCOPE)
  else()
    message(FATAL_ERROR "${me}: the stamp's symbol is compiled as C or C++, and the "
      "project enables neither. Enable one, or leave the symbol out with NO_SYMBOL.")
  endif()
endfunction()

# The source that defines buildstamp_stamp. It includes the header, so a new
# stamp recompiles it and relinks the target, and it is never batched with
# other sources, so that nothing else recompiles.
function(_buildstamp_symbol_source target base include language)
  if(language STREQUAL "C")
    set(source "${base}.c")
  else()
    set(source "${base}.cpp")
  endif()
  set_property(TARGET ${target} PROPERTY _BUILDSTAMP_SOURCE "${source}")
  # Hidden outside Windows: a shared library's stamp is its own, never the
  # program's that loads it. extern "C" gives C++ the name C has, and keeps a
  # const at namespace scope from being internal. Marked used on its
  # definition, so that link-time optimisation (-flto, with or without
  # -fwhole-program) keeps what the linker is told to keep.
  file(CONFIGURE OUTPUT "${source}" CONTENT [==[
/* Made by buildstamp_target(): the stamp, kept in the image by the linker. */
#include "@include@"

#ifdef __cplusplus
extern "C" {
#endif
#if defined(__GNUC__)
#define BUILDSTAMP_KEEP __attribute__((used))
#else
#define BUILDSTAMP_KEEP
#endif
#if defined(__GNUC__) && !defined(_WIN32) && !defined(__CYGWIN__)
__attribute__((visibility("hidden")))
#endif
extern const char buildstamp_stamp[];
BUILDSTAMP_KEEP const char buildstamp_stamp[] = CONFIG_VERSION;
#ifdef __cplusplus
}
#endif
]==] @ONLY)
  target_sources(${target} PRIVATE "${source}")
  set_source_files_properties("${source}" PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
endfunction()

# At the end of the target's directory: checks and steps that must see the
# target as the project left it.
function(_buildstamp_finish target)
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
  if(linked)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${linked}")
  elseif(NOT language)
    # Without the stamp's source, a new stamp relinks through version.txt.
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${stamps}/version.txt")
  endif()
  if(language)
    _buildstamp_keep_symbol("${target}" "${language}")
  endif()

  # The image step comes last of the post-build steps of this directory, so
  # the image is the finished file, whatever the order of the calls: also
  # after the steps an SDK's helper attaches in deferred calls of its own,
  # which stand in the queue behind this one.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _buildstamp_image_step [[${target}]])")
endfunction()

function(_buildstamp_image_step target)
  # A deferred call of the project's may itself defer the step it attaches
  # (an SDK's helper called from a deferred call): while one of the project's
  # calls waits in this directory, this step waits behind it. Only the
  # project's count, so that two targets' steps never wait for each other.
  cmake_language(DEFER GET_CALL_IDS ids)
  foreach(id IN LISTS ids)
    cmake_language(DEFER GET_CALL ${id} call)
    list(GET call 0 command)
    if(NOT command MATCHES "^_buildstamp_")
      cmake_language(EVAL CODE "cmake_language(DEFER CALL _buildstamp_image_step [[${target}]])")
      return()
    endif()
  endforeach()
  get_property(pending GLOBAL PROPERTY _BUILDSTAMP_PENDING)
  list(REMOVE_ITEM pending "${target}")
  set_property(GLOBAL PROPERTY _BUILDSTAMP_PENDING "${pending}")
  get_target_property(dir ${target} BUILDSTAMP_DIR)
  get_target_property(linked ${target} _BUILDSTAMP_LINKED)
  get_target_property(binary ${target} _BUILDSTAMP_BINARY)
  get_target_property(stamps ${target} _BUILDSTAMP_STAMPS)
  get_target_property(images ${target} BUILDSTAMP_IMAGES)
  get_target_property(work ${target} _BUILDSTAMP_WORK)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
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
    if(CMAKE_GENERATOR MATCHES "Makefiles" AND CMAKE_HOST_UNIX)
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
  string(REPLACE ";" "\n" lines "${check}${stamps};${dir};${source};${images}")
  file(GENERATE OUTPUT "${work}/set" CONTENT "${lines}\n")
  file(RELATIVE_PATH set_file "${CMAKE_CURRENT_BINARY_DIR}" "${work}/set")
  add_custom_command(TARGET ${target} POST_BUILD ${objcopy}
    COMMAND "$<TARGET_FILE:buildstamp::buildstamp>" image ${marks} --sets "${set_file}"
    VERBATIM)
  # A target left out of the default build stays out of the check, which is
  # part of it: its own image step serves it when it is built.
  get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
  if(CMAKE_GENERATOR MATCHES "Ninja" AND NOT excluded)
    _buildstamp_ninja_check("${target}" "${lines}\n")
  endif()
endfunction()

# Ninja goes by the time it logged for a step's output, not by the file's own:
# a mark the image step touches cannot tell it that a file of the set went
# missing. One step after every stamped target does, through a dependency file
# that names each target's stamp directory, which a deleted file makes newer
# than the step's output: it puts a set back when a file of it is missing, and
# else only checks, printing nothing. One step, one process and one
# dependency file for the whole build, and the sets in a file of their own
# rather than in build.ninja, keep a build with nothing new at a stat per set.
# With BINARY a check takes the raw binary that the target's own image step
# made.
function(_buildstamp_ninja_check target lines)
  set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_CHECKED "${target}")
  set_property(TARGET ${target} PROPERTY _BUILDSTAMP_SET "${lines}")
  # Made at the end of the top directory, after every target's directory, and
  # scheduled anew by each target; made only once no stamped target waits for
  # its image step, so that it covers them all.
  get_property(call GLOBAL PROPERTY _BUILDSTAMP_CHECK_CALL)
  if(call)
    cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" CANCEL_CALL "${call}")
  endif()
  cmake_language(DEFER DIRECTORY "${CMAKE_SOURCE_DIR}" ID_VAR call CALL _buildstamp_check_step)
  set_property(GLOBAL PROPERTY _BUILDSTAMP_CHECK_CALL "${call}")
endfunction()

function(_buildstamp_check_step)
  get_property(pending GLOBAL PROPERTY _BUILDSTAMP_PENDING)
  if(pending)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY _BUILDSTAMP_CHECKED)
  # Relative to the top of the build tree, where the step runs.
  set(work CMakeFiles/buildstamp)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(multi_config)
    string(APPEND work "/$<CONFIG>")
  endif()
  set(content "")
  foreach(target IN LISTS targets)
    get_target_property(lines ${target} _BUILDSTAMP_SET)
    string(APPEND content "${lines}\n")
  endforeach()
  # Rewritten only when it changes, which makes the step run again.
  file(GENERATE OUTPUT "${CMAKE_BINARY_DIR}/${work}/images.sets" CONTENT "${content}")
  set(done "${CMAKE_BINARY_DIR}/${work}/images.done")
  add_custom_command(OUTPUT "${done}"
    COMMAND buildstamp::buildstamp image --if-incomplete --sets "${work}/images.sets"
      --depfile "${work}/images.done.d" "${work}/images.done" --touch "${work}/images.done"
    DEPENDS ${targets} "${CMAKE_BINARY_DIR}/${work}/images.sets"
    DEPFILE "${done}.d"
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

# The linker's own means to keep a symbol that nothing refers to.
function(_buildstamp_keep_symbol target language)
  set(symbol buildstamp_stamp)
  if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(symbol _buildstamp_stamp)  # 32-bit Windows decorates C names
  endif()
  if(CMAKE_${language}_COMPILER_ID STREQUAL "MSVC"
      OR CMAKE_${language}_SIMULATE_ID STREQUAL "MSVC")
    target_link_options(${target} PRIVATE "LINKER:/INCLUDE:${symbol}")
  elseif(APPLE)
    target_link_options(${target} PRIVATE "LINKER:-u,_${symbol}")
  else()
    target_link_options(${target} PRIVATE "LINKER:--undefined=${symbol}")
  endif()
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
  # The flags every compile gets, for the languages whose sources include it.
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "")
  foreach(language C CXX)
    string(APPEND flags " ${CMAKE_${language}_FLAGS} ${CMAKE_${language}_FLAGS_${config}}")
  endforeach()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  _buildstamp_compile_dir("${target}" compile_dir)
  _buildstamp_check_dirs("${me}" "${target}" "${header}" "${dir}" "${source_dirs}"
    "${includes}" "${options};${flags}" "${compile_dir}")

  get_target_property(libraries ${target} LINK_LIBRARIES)
  if("${includes};${options}" MATCHES "\\$<" OR libraries)
    _buildstamp_check_in_build("${target}" "${header}" "${dir}" "${source_dirs}" "${me}")
  endif()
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

# Fails when a directory that a quoted include of <header> searches, other
# than the stamped one <dir>, holds a file of that name; a relative directory
# of an option is taken from <compile_dir>. Entries made by generator
# expressions are left to the check in the build.
function(_buildstamp_check_dirs me target header dir source_dirs includes options compile_dir)
  set(before ${source_dirs})
  set(after "")
  set(after_ours FALSE)
  foreach(include IN LISTS includes)
    if(include STREQUAL dir)
      set(after_ours TRUE)
    elseif(include MATCHES "\\$<")
    elseif(after_ours)
      list(APPEND after "${include}")
    else()
      list(APPEND before "${include}")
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
function(_buildstamp_check_in_build target header dir source_dirs me)
  _buildstamp_compile_dir("${target}" compile_dir)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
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
set(includes [==[$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>]==])
set(options [==[$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>]==])
set(CMAKE_BINARY_DIR [==[${CMAKE_BINARY_DIR}]==])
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
    _buildstamp_check_dirs("${me}" "${target}" "${header}" "${dir}" "${source_dirs}"
      "${includes}" "${options}" "${compile_dir}")
  endif()
endforeach()
file(TOUCH "${BUILDSTAMP_WORK}/includes.checked")
]==] @ONLY)
  add_custom_command(OUTPUT "${work}/includes.checked"
    COMMAND "${CMAKE_COMMAND}" "-DBUILDSTAMP_WORK=${work}" -P "${script}"
    DEPENDS ${data} "${script}"
    COMMENT "Checking the include directories of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${work}/includes.checked")
endfunction()

# Every stamp directory is ${CMAKE_BINARY_DIR}/buildstamp/<target>: a linked
# file of that path would be a file where the directory must be.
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
  if(output_dir MATCHES "\\$<")
    return()
  endif()
  get_filename_component(output "${output_dir}/${prefix}${name}${suffix}" ABSOLUTE)
  string(FIND "${output}" "${CMAKE_BINARY_DIR}/buildstamp/" inside)
  if(output STREQUAL "${CMAKE_BINARY_DIR}/buildstamp" OR inside EQUAL 0)
    message(FATAL_ERROR "${me}: ${target} would be linked to ${output}, where every "
      "stamp directory lies. Give it another OUTPUT_NAME or output directory.")
  endif()
endfunction()

# The one gen step of a version.cfg: made by the first target stamped from it.
# Gives the name of its target and the directory of its version.h and
# version.txt.
function(_buildstamp_gen_step config config_dir out_target out_dir)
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
      get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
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
  # Its lines show when it fails, or in a verbose build.
  set(quiet -q)
  if(CMAKE_VERBOSE_MAKEFILE)
    set(quiet "")
  endif()
  if(BUILDSTAMP_HOLD)
    # Held with a tool this configure cannot run yet (one the project itself
    # builds): gen runs in the build, only when its files are missing or
    # version.cfg changed.
    add_custom_command(OUTPUT "${stamps}/version.h" "${stamps}/version.txt"
      COMMAND buildstamp::buildstamp ${quiet} gen version.h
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
  add_custom_target(${name}
    COMMAND buildstamp::buildstamp ${quiet} ${once} gen version.h
    WORKING_DIRECTORY "${stamps}"
    DEPENDS "${stamps}/version.cfg"
    BYPRODUCTS "${stamps}/version.h" "${stamps}/version.txt"
    VERBATIM)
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
  execute_process(COMMAND "${tool}" -q gen version.h
    WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE failed
    OUTPUT_VARIABLE said
    ERROR_VARIABLE said)
  if(failed)
    message(FATAL_ERROR "buildstamp gen failed in ${dir} (BUILDSTAMP_HOLD):\n${said}")
  endif()
endfunction()

# Ninja does not follow the includes of a resource script: a .rc source that
# includes the header must be told that it depends on it. A multi-config
# generator is left out, as OBJECT_DEPENDS takes no $<CONFIG>.
function(_buildstamp_resource_depends target header)
  get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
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
