# Run by CPack in its staging folder, after the install and before packing.
# Linux: drops the compilers' .comment notes from the stripped programs,
# compresses the manual pages as Debian wants them (gzip -9n: best
# compression, no name or time stamp), and gives the .deb Debian's copyright
# file, which carries the license, and the changelog of a native package.
# Windows: README.md and LICENSE with CR LF line ends, which every Notepad
# shows as lines. Then every file and folder gets its mode whatever the umask.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(compress file)
  execute_process(COMMAND ${CPACK_EXERCICIOS_GZIP} -9nf ${file} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed")
  endif()
endfunction()

if(CPACK_GENERATOR STREQUAL "ZIP")
  foreach(name IN ITEMS README.md LICENSE)
    file(READ "${root}/${CPACK_EXERCICIOS_DOCDIR}/${name}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${root}/${CPACK_EXERCICIOS_DOCDIR}/${name}" "${text}")
  endforeach()
else()
  if(NOT CPACK_EXERCICIOS_GZIP)
    message(FATAL_ERROR "gzip is needed to compress the manual pages of the packages")
  endif()

  file(GLOB programs "${root}/${CPACK_EXERCICIOS_BINDIR}/*")
  foreach(program IN LISTS programs)
    execute_process(COMMAND ${CPACK_EXERCICIOS_OBJCOPY} --remove-section=.comment ${program} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objcopy --remove-section=.comment ${program} failed")
    endif()
  endforeach()

  file(GLOB pages "${root}/${CPACK_EXERCICIOS_MANDIR}/man1/*.1")
  if(NOT pages)
    message(FATAL_ERROR "no manual pages in ${root}/${CPACK_EXERCICIOS_MANDIR}/man1")
  endif()
  foreach(page IN LISTS pages)
    compress(${page})
  endforeach()

  if(CPACK_GENERATOR STREQUAL "DEB")
    set(doc "${root}/${CPACK_EXERCICIOS_DOCDIR}")
    file(REMOVE ${doc}/LICENSE)
    file(COPY_FILE ${CPACK_EXERCICIOS_COPYRIGHT} ${doc}/copyright)
    file(COPY_FILE ${CPACK_EXERCICIOS_CHANGELOG} ${doc}/changelog)
    compress(${doc}/changelog)
  endif()
endif()

# 0755 for folders and programs, 0644 for the rest: copies and compressed
# files keep their source's mode, and new folders get the umask's.
file(CHMOD_RECURSE "${CPACK_TEMPORARY_DIRECTORY}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(GLOB programs "${root}/${CPACK_EXERCICIOS_BINDIR}/*")
file(CHMOD ${programs}
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
