# Cross-builds the Linux arm64 (aarch64) executable with Debian's
# g++-aarch64-linux-gnu. Where QEMU's user-mode emulator is at hand (Debian's
# qemu-user), the build's programs (the tests) run under it.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT in_try_compile AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(QEMU_AARCH64 qemu-aarch64)
  if(QEMU_AARCH64)
    # -L: where a dynamically linked test program finds its loader and libraries.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L /usr/aarch64-linux-gnu)
  endif()
endif()
