# Installation and packages: .tar.gz and .deb on Linux, .zip on Windows.
include(GNUInstallDirs)

install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(WIN32)
  install(FILES README.md LICENSE DESTINATION .)
else()
  foreach(program IN LISTS programs)
    install(FILES man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME exercicios)
set(CPACK_PACKAGE_VENDOR "exercicios")
set(CPACK_PACKAGE_CONTACT "exercicios maintainers <maintainers@exercicios.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
exercicio1 to exercicio5 read integers from standard input and write
Portuguese lines of text or numbers: whether each of five values is at least
20, a running sum, a total with 23% tax, which sign is in the majority. One
of them, exercicio2, creates a directory or opens a web search page in the
default browser by the option it reads.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends from the C library versions the programs really need (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

  # The changelog's top entry must be this version.
  file(STRINGS CHANGELOG changelog_top LIMIT_COUNT 1)
  if(NOT changelog_top MATCHES "^exercicios \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "CHANGELOG's top entry is not version ${PROJECT_VERSION}: ${changelog_top}")
  endif()
  # Debian's copyright file, in its machine-readable format, from LICENSE.
  file(STRINGS LICENSE license_lines)
  set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
  string(APPEND copyright "Upstream-Name: exercicios\n\nFiles: *\nCopyright: 2026 the exercicios authors\nLicense: Expat\n")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      string(APPEND copyright " .\n")
    else()
      string(APPEND copyright " ${line}\n")
    endif()
  endforeach()
  set(package_extras ${CMAKE_BINARY_DIR}/package-extras)
  file(WRITE ${package_extras}/copyright "${copyright}")

  # What only packages get, set up in CPack's staging folder (see the script).
  find_program(GZIP_COMMAND gzip)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
  set(CPACK_EXERCICIOS_GZIP ${GZIP_COMMAND})
  set(CPACK_EXERCICIOS_OBJCOPY ${CMAKE_OBJCOPY})
  set(CPACK_EXERCICIOS_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(CPACK_EXERCICIOS_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  set(CPACK_EXERCICIOS_MANDIR ${CMAKE_INSTALL_MANDIR})
  set(CPACK_EXERCICIOS_COPYRIGHT ${package_extras}/copyright)
  set(CPACK_EXERCICIOS_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG)
endif()
include(CPack)
