# Run by CPack once it has staged the files, before it packs them. For the
# Windows installer (NSIS): the lines of cmake/NSIS.template.in that name
# the staged files and the Start menu entries, in a fixed order, so that the
# same files give the same installer. (CPack's own lists follow the order
# the file system gives.)
cmake_policy(VERSION 3.25)  # CPack runs its scripts with none set
if(NOT CPACK_GENERATOR STREQUAL "NSIS")
  return()
endif()

set(staged "${CPACK_TEMPORARY_DIRECTORY}")
file(GLOB_RECURSE files RELATIVE "${staged}" "${staged}/*")
list(SORT files)

set(install "")
set(each_file "")
set(folders "")
set(folder "-")
set(size 0)
foreach(file IN LISTS files)
  get_filename_component(parent "${file}" DIRECTORY)
  if(NOT parent STREQUAL folder)
    set(folder "${parent}")
    set(windows_folder "")
    if(folder)
      string(REPLACE "/" "\\" windows_folder "\\${folder}")
    endif()
    string(APPEND install "  SetOutPath \"$INSTDIR${windows_folder}\"\n")
    # The folder and those above it, for the uninstaller to remove when empty.
    while(parent AND NOT parent IN_LIST folders)
      list(APPEND folders "${parent}")
      get_filename_component(parent "${parent}" DIRECTORY)
    endwhile()
  endif()
  string(REPLACE "/" "\\" windows_file "${file}")
  string(APPEND install "  File \"${staged}/${file}\"\n")
  string(APPEND each_file "  !insertmacro \${MACRO} \"$INSTDIR\\${windows_file}\"\n")
  file(SIZE "${staged}/${file}" bytes)
  math(EXPR size "${size} + ${bytes}")
endforeach()
# A folder before the one that holds it.
set(remove_folders "")
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  string(APPEND remove_folders "  RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()

# An entry per program (CPACK_PACKAGE_EXECUTABLES: program, entry name, ...).
set(shortcuts "")
set(unshortcuts "")
set(executables ${CPACK_PACKAGE_EXECUTABLES})
while(executables)
  list(POP_FRONT executables program name)
  string(APPEND shortcuts "  CreateShortCut \"\${MENU}\\${name}.lnk\" \"$INSTDIR\\${CPACK_NSIS_EXECUTABLES_DIRECTORY}\\${program}.exe\"\n")
  string(APPEND unshortcuts "    Delete \"\${MENU}\\${name}.lnk\"\n")
endwhile()

set(CPACK_EXERCICIOS_NSIS_INSTALL "${install}")
set(CPACK_EXERCICIOS_NSIS_FILES "${each_file}")
set(CPACK_EXERCICIOS_NSIS_FOLDERS "${remove_folders}")
set(CPACK_EXERCICIOS_NSIS_SHORTCUTS "${shortcuts}")
set(CPACK_EXERCICIOS_NSIS_UNSHORTCUTS "${unshortcuts}")
# In bytes: the installer adds its uninstaller's.
set(CPACK_EXERCICIOS_NSIS_SIZE ${size})
