# Cross-compiles for another Debian architecture with Debian's cross compiler
# (g++-<triplet>), and runs the tests under qemu-user, or directly where this
# machine runs the target's programs itself. Included by the toolchain file
# of each architecture, which sets triplet, processor, EXERCICIOS_DEBIAN_ARCH
# and, where this machine may run the programs, runs_on (host processors).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})

set(CMAKE_C_COMPILER ${triplet}-gcc)
set(CMAKE_CXX_COMPILER ${triplet}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's dynamic loader where its programs look for it: the target's
# own Debian libraries are installed (libc6:<architecture>).
set(libraries_here OFF)
if(EXISTS ${loader})
  set(libraries_here ON)
endif()
if(libraries_here AND CMAKE_HOST_SYSTEM_PROCESSOR IN_LIST runs_on)
  set(EXERCICIOS_RUNS_NATIVELY ON)
  # Run as they are, but without the build machine's preloaded libraries
  # (stdbuf's), which are of another class than the target's programs.
  set(CMAKE_CROSSCOMPILING_EMULATOR env -u LD_PRELOAD)
else()
  find_program(QEMU_USER_EXECUTABLE NAMES ${qemu})
  if(QEMU_USER_EXECUTABLE AND libraries_here)
    # The target's own libraries (libc6, libstdc++6 of its architecture). The
    # build machine's preloaded libraries (stdbuf's) cannot load into the
    # target's programs: they stay out of the target's environment.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_USER_EXECUTABLE} -U LD_PRELOAD)
  elseif(QEMU_USER_EXECUTABLE)
    # The cross compiler's copy of the target's libraries: enough for the
    # programs, but threaded programs (the unit tests) hang or crash under
    # qemu-user 7.2 with them.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_USER_EXECUTABLE} -U LD_PRELOAD -L /usr/${triplet})
  endif()
endif()
