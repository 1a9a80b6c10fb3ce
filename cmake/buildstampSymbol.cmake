# The stamp as a symbol, buildstamp_stamp: the source that defines it, the
# object each target links, and the linker's means to keep it.
include_guard(GLOBAL)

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

# The text of the stamp source the package ships (share/buildstamp/stamp.c,
# where these files are share/cmake/buildstamp/), which every integration
# compiles; in a source tree of the tool, the text its build installs.
function(_buildstamp_stamp_text out)
  set(shipped "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../buildstamp/stamp.c")
  if(EXISTS "${shipped}")
    file(READ "${shipped}" text)
  else()
    file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/stamp_source.h" text)
    string(REGEX REPLACE ".*R\"buildstamp\\(" "" text "${text}")
    string(REGEX REPLACE "\\)buildstamp\".*" "" text "${text}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The source that defines buildstamp_stamp, including the header as
# `include` names it. It includes the header, so a new stamp recompiles it and
# relinks the target, and it is never batched with other sources, so that
# nothing else recompiles. With SHARED, the target takes it at the end of the
# project, where the targets whose compile settings agree share one object.
function(_buildstamp_symbol_source target base include language)
  if(language STREQUAL "C")
    set(source "${base}.c")
  else()
    set(source "${base}.cpp")
  endif()
  set_property(TARGET ${target} PROPERTY _BUILDSTAMP_SOURCE "${source}")
  _buildstamp_stamp_text(text)
  string(REPLACE "#include \"version.h\"" "#include \"${include}\"" text "${text}")
  file(CONFIGURE OUTPUT "${source}" CONTENT "${text}" @ONLY)
  set_source_files_properties("${source}" PROPERTIES
    SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
  if(ARGC GREATER 4 AND ARGV4 STREQUAL "SHARED")
    set_property(GLOBAL APPEND PROPERTY _BUILDSTAMP_SHAREABLE "${target}")
    _buildstamp_call_at_end(_buildstamp_share_symbol_objects)
  else()
    target_sources(${target} PRIVATE "${source}")
  endif()
endfunction()

# What a compile of the stamp source takes from its target, as far as it can
# change the object: the language's flags of the target's directory, and the
# target's own settings and linked libraries (whose usage requirements add
# options and definitions). Include directories are left out: the source
# names its header by its path.
function(_buildstamp_compile_settings target out)
  get_target_property(language ${target} _BUILDSTAMP_SYMBOL)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(type ${target} TYPE)
  get_target_property(source ${target} _BUILDSTAMP_SOURCE)
  _buildstamp_directory_flags("${source_dir}" "${language}" flags)
  set(settings "${source}" "${type}" ${flags})
  _buildstamp_compile_properties("${language}" properties)
  foreach(property IN LISTS properties)
    get_target_property(value ${target} ${property})
    list(APPEND settings "${property}=${value}")
  endforeach()
  set(${out} "${settings}" PARENT_SCOPE)
endfunction()

# The language's flags that a directory gives every compile in it.
function(_buildstamp_directory_flags dir language out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(flags "")
  foreach(variable CMAKE_${language}_FLAGS CMAKE_${language}_FLAGS_${config})
    get_directory_property(value DIRECTORY "${dir}" DEFINITION ${variable})
    list(APPEND flags "${variable}=${value}")
  endforeach()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# The target properties that can change the stamp's object.
function(_buildstamp_compile_properties language out)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  set(${out} COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS COMPILE_FEATURES
    LINK_LIBRARIES POSITION_INDEPENDENT_CODE INTERPROCEDURAL_OPTIMIZATION
    INTERPROCEDURAL_OPTIMIZATION_${config} ${language}_STANDARD
    ${language}_STANDARD_REQUIRED ${language}_EXTENSIONS ${language}_VISIBILITY_PRESET
    MSVC_RUNTIME_LIBRARY MSVC_DEBUG_INFORMATION_FORMAT OSX_ARCHITECTURES PARENT_SCOPE)
endfunction()

# At the end of the project, with Ninja and one configuration: the targets of
# one version.cfg whose compile settings agree, and whose directory compiles as
# the top one does, share one object of the stamp source, compiled once, so a
# build with nothing new reads one compile step where it read one a target,
# and a new stamp compiles it once. The object is the same bytes each would
# compile (the same source under the same settings); each target links its
# own copy, with its own symbol. Any other target compiles the source itself.
function(_buildstamp_share_symbol_objects)
  _buildstamp_wait_for_project(_buildstamp_share_symbol_objects "" waiting)
  if(waiting)
    return()
  endif()
  get_property(shareable GLOBAL PROPERTY _BUILDSTAMP_SHAREABLE)
  set(groups "")
  foreach(target IN LISTS shareable)
    get_target_property(language ${target} _BUILDSTAMP_SYMBOL)
    get_target_property(source_dir ${target} SOURCE_DIR)
    _buildstamp_directory_flags("${source_dir}" "${language}" flags)
    _buildstamp_directory_flags("${CMAKE_SOURCE_DIR}" "${language}" top_flags)
    if(NOT flags STREQUAL top_flags)
      get_target_property(source ${target} _BUILDSTAMP_SOURCE)
      target_sources(${target} PRIVATE "${source}")
      continue()
    endif()
    _buildstamp_compile_settings(${target} settings)
    string(MD5 group "${settings}")
    string(SUBSTRING "${group}" 0 12 group)
    list(APPEND members_${group} ${target})
    list(APPEND groups ${group})
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    list(GET members_${group} 0 first)
    get_target_property(source ${first} _BUILDSTAMP_SOURCE)
    list(LENGTH members_${group} count)
    if(count EQUAL 1)
      target_sources(${first} PRIVATE "${source}")
      continue()
    endif()
    set(objects buildstamp_stamp_${group})
    add_library(${objects} OBJECT EXCLUDE_FROM_ALL "${source}")
    get_target_property(language ${first} _BUILDSTAMP_SYMBOL)
    # A shared library's POSITION_INDEPENDENT_CODE, which CMake sets on it,
    # comes with the rest.
    _buildstamp_compile_properties("${language}" properties)
    foreach(property IN LISTS properties ITEMS INCLUDE_DIRECTORIES)
      get_target_property(value ${first} ${property})
      if(NOT value STREQUAL "value-NOTFOUND")
        set_property(TARGET ${objects} PROPERTY ${property} "${value}")
      endif()
    endforeach()
    set_source_files_properties("${source}" PROPERTIES
      SKIP_UNITY_BUILD_INCLUSION ON SKIP_PRECOMPILE_HEADERS ON)
    get_target_property(gen_target ${first} _BUILDSTAMP_GEN_TARGET)
    if(gen_target)
      add_dependencies(${objects} ${gen_target})
    endif()
    foreach(member IN LISTS members_${group})
      target_sources(${member} PRIVATE "$<TARGET_OBJECTS:${objects}>")
    endforeach()
  endforeach()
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
