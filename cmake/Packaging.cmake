# Installation and packages: .tar.gz and .deb on Linux, .zip on Windows.
# The packages are reproducible: the same bytes from the same sources,
# whatever the folder, the time, the user and the umask of the build.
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
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The changelog's top entry must be this version; its date is the packages'
# date (SOURCE_DATE_EPOCH) when the environment gives none, as for Debian's
# own tools. CPack dates every archive entry with it, and strip the PE header.
file(STRINGS CHANGELOG changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^exercicios \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "CHANGELOG's top entry is not version ${PROJECT_VERSION}: ${changelog_top}")
endif()
file(STRINGS CHANGELOG changelog_trailer REGEX "^ -- " LIMIT_COUNT 1)
set(month_names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT changelog_trailer MATCHES
   ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([-+])([0-9][0-9])([0-9][0-9])$")
  message(FATAL_ERROR "CHANGELOG's first entry has no date as Debian writes it: ${changelog_trailer}")
endif()
set(day ${CMAKE_MATCH_1})
list(FIND month_names ${CMAKE_MATCH_2} month)
set(year ${CMAKE_MATCH_3})
if(month LESS 0)
  message(FATAL_ERROR "CHANGELOG: no month ${CMAKE_MATCH_2}")
endif()
# Days since 1970-01-01 of a civil date (the year taken from March, so that
# the leap day comes last).
math(EXPR month "${month} + 1")
if(month LESS_EQUAL 2)
  math(EXPR year "${year} - 1")
  math(EXPR month "${month} + 9")
else()
  math(EXPR month "${month} - 3")
endif()
math(EXPR days "${year} * 365 + ${year} / 4 - ${year} / 100 + ${year} / 400 + (153 * ${month} + 2) / 5 + ${day} - 1 - 719468")
math(EXPR changelog_epoch
  "${days} * 86400 + ${CMAKE_MATCH_4} * 3600 + ${CMAKE_MATCH_5} * 60 + ${CMAKE_MATCH_6} - (${CMAKE_MATCH_7}1) * (${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/CPackProjectConfig.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE} "\
# Written by cmake/Packaging.cmake. The packages' date: the top CHANGELOG entry's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${changelog_epoch})
endif()
")

# What only packages get, set up in CPack's staging folder, and the packages'
# last touches (see the scripts).
find_program(GZIP_COMMAND gzip)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staging.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_finish.cmake)
set(CPACK_EXERCICIOS_GZIP ${GZIP_COMMAND})
set(CPACK_EXERCICIOS_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_EXERCICIOS_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_EXERCICIOS_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_EXERCICIOS_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_EXERCICIOS_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_EXERCICIOS_DOCDIR .)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  # Depends from the C library versions the programs really need (dpkg-shlibdeps).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  if(CMAKE_CROSSCOMPILING AND EXERCICIOS_DEBIAN_ARCH)
    # A cross build (cmake/linux-*.cmake): the target's architecture, which
    # dpkg-shlibdeps also needs to read the target's C library
    # (libc6:<architecture>, installed after dpkg --add-architecture).
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${EXERCICIOS_DEBIAN_ARCH})
    file(APPEND ${CPACK_PROJECT_CONFIG_FILE} "set(ENV{DEB_HOST_ARCH} ${EXERCICIOS_DEBIAN_ARCH})\n")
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
  set(CPACK_EXERCICIOS_COPYRIGHT ${package_extras}/copyright)
endif()
# CPack installs the one component there is by its name, so that its list of
# the files it staged goes to install_manifest_Unspecified.txt and not over
# the install_manifest.txt of a `cmake --install`, which uninstalling reads.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
