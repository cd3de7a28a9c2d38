# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DWINDOWS=ON|OFF [-DTOOLCHAIN=...]
#       [-DCOMPILER=...] [-DDEBIAN_ARCH=...] -P check_reproducible.cmake
# Builds the packages twice from copies of the sources, as two people would:
# in other folders, the second later, under umask 077 and another time zone
# (and, when the test runs as root, as another user), neither with
# SOURCE_DATE_EPOCH set. Each build makes the archive (CPack: the .tar.gz,
# or the .zip of a Windows build) and, on Linux, the Debian packages
# (dpkg-buildpackage, for DEBIAN_ARCH when it is a cross build). Fails
# unless both give the same packages byte for byte, and unless the second
# build's packages hold folders and programs as 0755 and every other file
# as 0644, owned by root.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/first ${WORK_DIR}/second)

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian_package.cmake)

# The second build as user and group 65534 (nobody) where the test runs as
# root and that user can work in the second build's folder: an archive
# whose owner came from the files would then differ.
set(other_user "")
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(SETPRIV setpriv)
if(uid STREQUAL "0" AND SETPRIV)
  execute_process(COMMAND chown 65534:65534 ${WORK_DIR}/second)
  execute_process(COMMAND ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups test -w ${WORK_DIR}/second
                  RESULT_VARIABLE result)
  if(result EQUAL 0)
    set(other_user ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups)
    message(STATUS "the second build runs as user 65534")
  else()
    message(STATUS "the second build runs as root: user 65534 cannot write in ${WORK_DIR}/second")
  endif()
endif()

set(configure_options -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release -DEXERCICIOS_TESTS=OFF)
if(COMPILER AND NOT TOOLCHAIN)
  list(APPEND configure_options -DCMAKE_CXX_COMPILER=${COMPILER})
endif()

if(NOT WINDOWS AND NOT DEBIAN_ARCH)
  run(dpkg --print-architecture)
  string(STRIP "${run_output}" DEBIAN_ARCH)
endif()

# One build: copy the sources, configure, build and pack the archive, build
# the Debian packages (beside the copy); all of them then in <folder>/packages.
function(build_packages folder umask time_zone)
  set(source ${folder}/exercicios)
  copy_sources(${SOURCE_DIR} ${source})
  set(options ${configure_options})
  if(TOOLCHAIN)
    # The copy's own toolchain file, where the sources hold it.
    string(REPLACE "${SOURCE_DIR}/" "${source}/" toolchain "${TOOLCHAIN}")
    list(APPEND options -DCMAKE_TOOLCHAIN_FILE=${toolchain})
  endif()
  set(shell sh -c "umask ${umask} && exec \"$@\"" sh)
  if(ARGN)
    execute_process(COMMAND chown -R 65534:65534 ${folder})
    set(shell ${ARGN} ${shell})
  endif()
  list(APPEND shell ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH TZ=${time_zone} HOME=${folder})
  run(${shell} ${CMAKE_COMMAND} -S ${source} -B ${folder}/build ${options})
  run(${shell} ${CMAKE_COMMAND} --build ${folder}/build --parallel 4)
  run(${shell} ${CMAKE_CPACK_COMMAND} --config ${folder}/build/CPackConfig.cmake -B ${folder}/packages)
  if(NOT WINDOWS)
    build_deb(${source} ${DEBIAN_ARCH} ${shell})
    file(GLOB debs ${folder}/*.deb)
    file(COPY ${debs} DESTINATION ${folder}/packages)
  endif()
endfunction()

build_packages(${WORK_DIR}/first 022 UTC0)
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.5)
file(MAKE_DIRECTORY ${WORK_DIR}/second/later)
build_packages(${WORK_DIR}/second/later 077 BRT3 ${other_user})

file(GLOB first RELATIVE ${WORK_DIR}/first/packages ${WORK_DIR}/first/packages/*.*)
file(GLOB second RELATIVE ${WORK_DIR}/second/later/packages ${WORK_DIR}/second/later/packages/*.*)
if(NOT first OR NOT first STREQUAL second)
  message(FATAL_ERROR "the two builds made different packages:\n  ${first}\n  ${second}")
endif()
set(failed "")
foreach(package IN LISTS first)
  file(SHA256 ${WORK_DIR}/first/packages/${package} one)
  file(SHA256 ${WORK_DIR}/second/later/packages/${package} other)
  if(one STREQUAL other)
    message(STATUS "${package}: the same bytes, SHA-256 ${one}")
  else()
    list(APPEND failed ${package})
    message(STATUS "${package}: DIFFERS")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "not reproducible: ${failed} (the builds are in ${WORK_DIR})")
endif()

# The modes and owners, from the umask 077 build: the same bytes under
# another umask would not show a mode taken from the umask.
function(expect_modes package listing)
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    # As tar and dpkg-deb list them: the mode, the owner (root, or 0 in a
    # .zip), ..., the path (and a symbolic link's target).
    string(REGEX REPLACE " -> .*" "" line "${line}")
    if(NOT line MATCHES "^([-dl]r[-w][-x]r[-w][-x]r[-w][-x]) +(0 +root +root|0 +0 +0|root/root|0/0) ")
      message(FATAL_ERROR "${package}: an entry not owned by root, or unreadable: ${line}")
    endif()
    set(mode ${CMAKE_MATCH_1})
    string(REGEX MATCH "[^ ]+$" path "${line}")
    if(mode MATCHES "^l")
      continue()  # a link's own mode means nothing
    elseif(mode MATCHES "^d" OR path MATCHES "(^|/)bin/")
      set(expected "rwxr-xr-x")
    else()
      set(expected "rw-r--r--")
    endif()
    if(NOT mode MATCHES "^.${expected}$")
      message(FATAL_ERROR "${package}: ${path} has mode ${mode}, expected ${expected}")
    endif()
  endforeach()
  list(LENGTH lines count)
  message(STATUS "${package}: ${count} entries, all owned by root with modes 0755 and 0644 (or links)")
endfunction()

foreach(package IN LISTS second)
  set(path ${WORK_DIR}/second/later/packages/${package})
  if(package MATCHES "\\.deb$")
    run(dpkg-deb -c ${path})
  else()
    run(${CMAKE_COMMAND} -E tar tvf ${path})
  endif()
  expect_modes(${package} "${run_output}")
endforeach()
