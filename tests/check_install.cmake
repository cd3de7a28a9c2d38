# cmake -DSOURCE_DIR=... -DSOURCES=a;b -DBUILD_DIR=... -DWORK_DIR=... -DPROGRAMS=a;b -DWINDOWS=ON|OFF
#       -DVERSION=x.y.z [-DDEBIAN_ARCH=arm64] [-DRUNS=ON] ["-DEMULATOR=qemu-aarch64-static -U LD_PRELOAD"]
#       -P check_install.cmake
#       [-DDEBS=FOLDER]
# (SOURCES: what the packages are built from, in SOURCE_DIR. DEBIAN_ARCH: a
# cross build's Debian architecture; the build machine's otherwise. RUNS:
# this machine runs the build's programs, through EMULATOR for a cross
# build. DEBS: where the Debian packages of these sources are built already,
# by packages.reproducible; without it they are built here.)
# Installs into a staging folder (DESTDIR) and checks what lands there; packs
# the build's archive with CPack and checks what it holds; on Linux builds
# the Debian package from a copy of the sources with dpkg-buildpackage,
# checks it, and runs one of its programs. Nothing goes into the system,
# nothing into the source tree.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

function(expect_same what found expected)
  list(SORT found)
  list(SORT expected)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${what} holds:\n  ${found}\nexpected:\n  ${expected}")
  endif()
  message(STATUS "${what}: ${found}")
endfunction()

# README.md and LICENSE as in the sources, with CR LF line ends for Windows.
function(expect_text file)
  get_filename_component(name ${file} NAME)
  file(READ ${SOURCE_DIR}/${name} expected HEX)
  if(WINDOWS)
    string(REGEX REPLACE "(..)" "\\1 " expected "${expected}")  # a byte, its two hex digits
    string(REPLACE "0a " "0d0a" expected "${expected}")
    string(REPLACE " " "" expected "${expected}")
    set(line_ends "CR LF")
  else()
    set(line_ends LF)
  endif()
  file(READ ${file} found HEX)
  if(NOT found STREQUAL expected)
    message(FATAL_ERROR "${file} is not the sources' ${name} with ${line_ends} line ends")
  endif()
endfunction()

# Every entry of a package owned by root, folders and programs 0755 and the
# rest 0644, whoever built it and under whatever umask, from its listing by
# tar or dpkg-deb (the mode, the owner (root, or 0 in a .zip), ..., the path,
# and a symbolic link's target).
function(expect_modes package listing)
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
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

set(programs ${PROGRAMS})
set(staging ${WORK_DIR}/staging)
set(ENV{DESTDIR} ${staging})
# By the one component's name, so that the list of what it installed goes to
# install_manifest_Unspecified.txt: install_manifest.txt is the user's own
# install's, which uninstalling reads.
set(manifest ${BUILD_DIR}/install_manifest.txt)
set(manifest_before "(none)")
if(EXISTS ${manifest})
  file(READ ${manifest} manifest_before)
endif()
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix /usr/local --component Unspecified)
unset(ENV{DESTDIR})

# What each way of installing holds, by file: cmake --install and the
# archive (its one top folder), the .deb.
if(WINDOWS)
  set(installed README.md LICENSE share/man/man7/exercicios.7)
  foreach(program IN LISTS programs)
    list(APPEND installed bin/${program}.exe share/man/man1/${program}.1)
  endforeach()
  set(extension zip)
  set(generator ZIP)  # the installer beside it is installer.package's (tests/CMakeLists.txt)
else()
  set(installed share/doc/exercicios/README.md share/doc/exercicios/LICENSE share/man/man7/exercicios.7)
  set(deb usr/share/doc/exercicios/README.md.gz usr/share/doc/exercicios/copyright usr/share/doc/exercicios/changelog.gz
          usr/share/man/man7/exercicios.7.gz)
  foreach(program IN LISTS programs)
    list(APPEND installed bin/${program} share/man/man1/${program}.1)
    list(APPEND deb usr/bin/${program} usr/share/man/man1/${program}.1.gz)
  endforeach()
  set(extension tar.gz)
  set(generator TGZ)
endif()
file(GLOB_RECURSE found RELATIVE ${staging}/usr/local ${staging}/*)
expect_same("the staging install" "${found}" "${installed}")
file(GLOB_RECURSE texts ${staging}/*/README.md ${staging}/*/LICENSE)
foreach(file IN LISTS texts)
  expect_text(${file})
endforeach()

run(${CMAKE_CPACK_COMMAND} -G ${generator} -B ${WORK_DIR}/packages --config ${BUILD_DIR}/CPackConfig.cmake)
file(GLOB package ${WORK_DIR}/packages/*.${extension})
list(LENGTH package count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one .${extension} package, found: ${package}")
endif()
set(unpacked ${WORK_DIR}/unpacked)
file(ARCHIVE_EXTRACT INPUT ${package} DESTINATION ${unpacked})
file(GLOB top ${unpacked}/*)  # the archive's one top folder
file(GLOB_RECURSE found RELATIVE ${top} ${top}/*)
expect_same("${package}" "${found}" "${installed}")
run(${CMAKE_COMMAND} -E tar tvf ${package})
expect_modes(${package} "${run_output}")
file(GLOB_RECURSE texts ${top}/*README.md ${top}/*LICENSE)
foreach(file IN LISTS texts)
  expect_text(${file})
endforeach()

# Neither this install nor packing touches the list of what the user's own
# `cmake --install` installed, which uninstalling reads.
set(manifest_after "(none)")
if(EXISTS ${manifest})
  file(READ ${manifest} manifest_after)
endif()
if(NOT manifest_after STREQUAL manifest_before)
  message(FATAL_ERROR "install_manifest.txt changed: it was\n${manifest_before}\nand is\n${manifest_after}")
endif()
message(STATUS "install_manifest.txt: as it was")

if(WINDOWS)
  return()
endif()
find_program(DPKG_BUILDPACKAGE dpkg-buildpackage)
if(NOT DPKG_BUILDPACKAGE)
  message(STATUS "SKIPPED the .deb: dpkg-buildpackage is missing (not a Debian system)")
  return()
endif()
set(profiles -Pnocheck)
if(DEBIAN_ARCH)
  set(profiles -a ${DEBIAN_ARCH} -Pcross,nocheck)
else()
  run(dpkg --print-architecture)
  string(STRIP "${run_output}" DEBIAN_ARCH)
endif()
if(NOT DEBS)
  # The binary packages of a copy of the sources, built beside it, without
  # their test suite (this test is part of it); for a cross build with the
  # cross profile.
  set(DEBS ${WORK_DIR}/deb)
  set(source ${DEBS}/exercicios)
  set(sources ${SOURCES})
  foreach(item IN LISTS sources)
    file(COPY ${SOURCE_DIR}/${item} DESTINATION ${source})
  endforeach()
  run(${CMAKE_COMMAND} -E env DEB_BUILD_OPTIONS=nocheck ${CMAKE_COMMAND} -E chdir ${source}
      dpkg-buildpackage -b -us -uc ${profiles})
endif()
set(package ${DEBS}/exercicios_${VERSION}_${DEBIAN_ARCH}.deb)
if(NOT EXISTS ${package})
  file(GLOB built ${DEBS}/*.deb)
  message(FATAL_ERROR "no ${package}, but: ${built}")
endif()
set(unpacked ${WORK_DIR}/unpacked-deb)
run(dpkg-deb -x ${package} ${unpacked})
file(GLOB_RECURSE found RELATIVE ${unpacked} ${unpacked}/*)
expect_same("${package}" "${found}" "${deb}")
run(dpkg-deb -c ${package})
expect_modes(${package} "${run_output}")

run(dpkg-deb -f ${package} Depends)
if(NOT run_output MATCHES "(^|, )libc6 \\(>= [0-9.]+\\)")
  message(FATAL_ERROR "${package}: Depends has no C library version: ${run_output}")
endif()
message(STATUS "Depends: ${run_output}")
run(dpkg-deb -f ${package} Architecture)
string(STRIP "${run_output}" architecture)
if(NOT architecture STREQUAL DEBIAN_ARCH)
  message(FATAL_ERROR "${package}: Architecture ${architecture}; expected ${DEBIAN_ARCH}")
endif()
message(STATUS "Architecture: ${architecture}")
# The packaged program runs, and gives its lines.
if(RUNS)
  separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
  file(WRITE ${WORK_DIR}/input "1 2 -3 0 0\n")
  execute_process(COMMAND ${emulator} ${unpacked}/usr/bin/exercicio5 INPUT_FILE ${WORK_DIR}/input
                  OUTPUT_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "existem mais numeros positivos que negativos\n")
    message(FATAL_ERROR "the packaged exercicio5 (run by: ${EMULATOR}): exit status ${result}, output \"${output}\"")
  endif()
  message(STATUS "the packaged exercicio5 gives its line (run by: ${EMULATOR})")
else()
  message(STATUS "the packaged programs are not run: nothing here runs ${DEBIAN_ARCH} programs")
endif()
run(gzip -dc ${unpacked}/usr/share/doc/exercicios/changelog.gz)
if(NOT run_output MATCHES "^exercicios \\(${VERSION}\\) ")
  message(FATAL_ERROR "the changelog's top entry is not version ${VERSION}:\n${run_output}")
endif()
