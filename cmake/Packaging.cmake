# Installation, and the archives CPack makes of it: a .tar.gz on Linux, a
# .zip on Windows. (The Debian package is built from debian/.) The archives
# are reproducible: the same bytes from the same sources, whatever the
# folder, the time, the user and the umask of the build.
include(GNUInstallDirs)

install(TARGETS ${programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages, in every package: a page per program, and the rules they
# all share. Each page's .TH line gets the project's version here.
foreach(program IN LISTS programs)
  configure_file(man/${program}.1 man/${program}.1 @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${program}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
configure_file(man/exercicios.7 man/exercicios.7 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/man/exercicios.7 DESTINATION ${CMAKE_INSTALL_MANDIR}/man7)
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
  set(CPACK_NSIS_PACKAGE_NAME "${PROJECT_NAME} ${PROJECT_VERSION}")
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
