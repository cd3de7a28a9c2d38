# cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... [-DTOOLCHAIN=...] [-DCOMPILER=...] [-DAR=...]
#       -P check_reproducible.cmake
# Builds the packages twice from copies of the sources, as two people would:
# in other folders, the second later, under umask 077 and another time zone,
# neither with SOURCE_DATE_EPOCH set. Fails unless both give the same
# packages byte for byte, and unless the second build's archives hold
# folders and programs as 0755 and every other file as 0644, owned by root.
file(REMOVE_RECURSE ${WORK_DIR})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGN}\n${output}")
  endif()
  set(run_output "${output}" PARENT_SCOPE)
endfunction()

set(configure_options -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Release -DEXERCICIOS_TESTS=OFF)
if(TOOLCHAIN)
  list(APPEND configure_options -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN})
elseif(COMPILER)
  list(APPEND configure_options -DCMAKE_CXX_COMPILER=${COMPILER})
endif()

# One build: copy what the packages are built from, configure, build, pack.
function(build_packages folder umask time_zone)
  set(source ${folder}/exercicios)
  foreach(item IN ITEMS CMakeLists.txt CHANGELOG LICENSE README.md cmake common programs man)
    file(COPY ${SOURCE_DIR}/${item} DESTINATION ${source})
  endforeach()
  set(shell sh -c "umask ${umask} && exec \"$@\"" sh
      ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH TZ=${time_zone})
  run(${shell} ${CMAKE_COMMAND} -S ${source} -B ${folder}/build ${configure_options})
  run(${shell} ${CMAKE_COMMAND} --build ${folder}/build --parallel 4)
  run(${shell} ${CMAKE_CPACK_COMMAND} --config ${folder}/build/CPackConfig.cmake -B ${folder}/packages)
endfunction()

build_packages(${WORK_DIR}/first 022 UTC0)
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.5)
build_packages(${WORK_DIR}/second/later 077 BRT3)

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
    # As tar, dpkg-deb and ar list them: the mode, the owner (root, or 0 in a
    # .zip and in ar), ..., the path.
    if(NOT line MATCHES "^([-d]r[-w][-x]r[-w][-x]r[-w][-x]) +(0 +root +root|0 +0 +0|root/root|0/0) ")
      message(FATAL_ERROR "${package}: an entry not owned by root, or unreadable: ${line}")
    endif()
    set(mode ${CMAKE_MATCH_1})
    string(REGEX MATCH "[^ ]+$" path "${line}")
    if(mode MATCHES "^d" OR path MATCHES "(^|/)bin/")
      set(expected "rwxr-xr-x")
    else()
      set(expected "rw-r--r--")
    endif()
    if(NOT mode MATCHES "^.${expected}$")
      message(FATAL_ERROR "${package}: ${path} has mode ${mode}, expected ${expected}")
    endif()
  endforeach()
  list(LENGTH lines count)
  message(STATUS "${package}: ${count} entries, all owned by root with modes 0755 and 0644")
endfunction()

foreach(package IN LISTS second)
  set(path ${WORK_DIR}/second/later/packages/${package})
  if(package MATCHES "\\.deb$")
    run(dpkg-deb -c ${path})
    expect_modes(${package} "${run_output}")
    run(${AR} tv ${path})  # the ar members: modes as "rw-r--r--", owner "0/0"
    string(STRIP "${run_output}" members)
    string(REPLACE "\n" "\n-" members "-${members}")
    expect_modes("${package}'s members" "${members}")
  else()
    run(${CMAKE_COMMAND} -E tar tvf ${path})
    expect_modes(${package} "${run_output}")
  endif()
endforeach()
