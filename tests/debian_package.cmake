# For the package tests: a copy of the sources, and the Debian package built
# from it. Needs run() (run_command.cmake).

# copy_sources(FROM TO): what the packages are built from, copied into TO.
function(copy_sources from to)
  foreach(item IN ITEMS CMakeLists.txt LICENSE README.md cmake common programs man debian)
    file(COPY ${from}/${item} DESTINATION ${to})
  endforeach()
endfunction()

# build_deb(SOURCE ARCH [COMMAND...]): the binary packages of the copy in
# SOURCE, built by dpkg-buildpackage for the Debian architecture ARCH (a
# cross build when it is not this machine's), run through COMMAND (a user,
# a umask). They land beside SOURCE, in its parent folder. Built without
# their test suite: the tests that call this are part of it.
function(build_deb source arch)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(arch STREQUAL build_arch)
    set(profiles -Pnocheck)
  else()
    set(profiles -a ${arch} -Pcross,nocheck)
  endif()
  cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
  run(${ARGN} ${CMAKE_COMMAND} -E env "DEB_BUILD_OPTIONS=nocheck parallel=${jobs}"
      ${CMAKE_COMMAND} -E chdir ${source} dpkg-buildpackage -b -us -uc ${profiles})
endfunction()
