# Installation, and the archives CPack makes of it: a .tar.gz on Linux, a
# .zip on Windows. (The Debian package is built from debian/.) The archives
# are reproducible: the same bytes from the same sources, whatever the
# folder, the time, the user and the umask of the build.
include(GNUInstallDirs)

install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages, in every package: a page per program, and the rules they
# all share. Each page's .TH line gets the project's version here.
set(manual_pages "")
foreach(program IN LISTS programs)
  list(APPEND manual_pages ${program}.1)
endforeach()
list(APPEND manual_pages exercicios.7)
# exercicios(7)'s SEE ALSO: a line for each program's page, from the list.
list(TRANSFORM programs PREPEND ".BR " OUTPUT_VARIABLE see_also)
list(TRANSFORM see_also APPEND " (1)")
list(JOIN see_also ",\n" EXERCICIOS_SEE_ALSO)
foreach(page IN LISTS manual_pages)
  configure_file(man/${page} man/${page} @ONLY)
endforeach()
if(WIN32)
  # On Windows, where nothing reads roff, the pages as HTML, made by mandoc,
  # whose pages carry no date but their .TH line's, in manual/ (the Start
  # menu's manual entry opens exercicios.html).
  find_program(MANDOC mandoc)
  if(NOT MANDOC)
    message(FATAL_ERROR "mandoc is missing, which makes the Windows build's manual pages into HTML "
                        "(Debian: the windows line of .ci/packages)")
  endif()
  set(html_pages "")
  foreach(page IN LISTS manual_pages)
    string(REGEX REPLACE "\\.[0-9]$" ".html" html ${page})
    add_custom_command(OUTPUT manual/${html}
      COMMAND sh -c "\"$0\" -Thtml -Wwarning,stop \"$1\" > \"$2\"" ${MANDOC} ${CMAKE_BINARY_DIR}/man/${page}
              ${CMAKE_BINARY_DIR}/manual/${html}
      DEPENDS ${CMAKE_BINARY_DIR}/man/${page} VERBATIM)
    list(APPEND html_pages ${CMAKE_BINARY_DIR}/manual/${html})
  endforeach()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/manual)
  add_custom_target(manual ALL DEPENDS ${html_pages})
  install(FILES ${html_pages} DESTINATION manual)
  set(CPACK_EXERCICIOS_NSIS_MANUAL "manual\\exercicios.html")
else()
  foreach(page IN LISTS manual_pages)
    string(REGEX MATCH "[0-9]$" section ${page})
    install(FILES ${CMAKE_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
endif()
if(WIN32)
  # README.md and LICENSE with CR LF line ends, which every Notepad shows as lines.
  foreach(name IN ITEMS README.md LICENSE)
    file(READ ${name} text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${CMAKE_BINARY_DIR}/crlf/${name} "${text}")
    install(FILES ${CMAKE_BINARY_DIR}/crlf/${name} DESTINATION .)
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md LICENSE)
else()
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

# The changelog's top entry must be this version.
file(STRINGS debian/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^exercicios \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "debian/changelog's top entry is not version ${PROJECT_VERSION}: ${changelog_top}")
endif()

set(CPACK_PACKAGE_NAME exercicios)
set(CPACK_PACKAGE_VENDOR exercicios)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
# The archives' date (see the scripts), and their last touches.
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_config.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_finish.cmake)
set(CPACK_EXERCICIOS_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win32)
  # The installer beside the .zip, where makensis is installed: CPack's NSIS
  # generator with the project's own script (cmake/NSIS.template.in), which
  # cmake/package_staged.cmake completes.
  find_program(MAKENSIS makensis)
  if(MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
    set(CPACK_NSIS_EXECUTABLE ${MAKENSIS})
  else()
    message(STATUS "No Windows installer: makensis is missing (Debian: apt-get install nsis)")
  endif()
  set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/cmake)
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_staged.cmake)
  set(CPACK_PACKAGE_INSTALL_DIRECTORY ${PROJECT_NAME})
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${PROJECT_NAME})
  set(CPACK_EXERCICIOS_COPYRIGHT "${EXERCICIOS_COPYRIGHT}")
  # The Start menu: an entry per program, named after it.
  set(CPACK_PACKAGE_EXECUTABLES "")
  foreach(program IN LISTS programs)
    list(APPEND CPACK_PACKAGE_EXECUTABLES ${program} ${program})
  endforeach()
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY ${CMAKE_INSTALL_BINDIR})
else()
  set(CPACK_GENERATOR TGZ)
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
endif()
# CPack installs the one component there is by its name, so that its list of
# the files it staged goes to install_manifest_Unspecified.txt and not over
# the install_manifest.txt of a `cmake --install`, which uninstalling reads.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};Unspecified;/")
include(CPack)
