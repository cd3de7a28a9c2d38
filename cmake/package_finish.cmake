# Run by CPack after it has written each package, before it copies it to the
# packages folder: what CPack leaves to chance, made the same on every build.
# - .tar.gz and .zip: CPack adds files in the order the file system lists
#   them; written again here, files only, sorted by name, in UTC (a .zip
#   holds local times).
# - .deb: CPack gives its three ar members the umask's mode; they get 0644,
#   as dpkg-deb gives them.
set(package "${CPACK_PACKAGE_FILES}")

if(package MATCHES "\\.(tar\\.gz|zip)$")
  set(mode cf)
  set(format zip)
  if(package MATCHES "\\.tar\\.gz$")
    set(mode czf)
    set(format gnutar)
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${CPACK_TOPLEVEL_DIRECTORY}"
       "${CPACK_TEMPORARY_DIRECTORY}/*")
  list(SORT files)
  list(JOIN files "\n" file_list)
  file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/sorted-files" "${file_list}\n")
  file(REMOVE "${package}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${CMAKE_COMMAND} -E tar ${mode} "${package}" --format=${format}
            "--files-from=${CPACK_TOPLEVEL_DIRECTORY}/sorted-files"
    WORKING_DIRECTORY "${CPACK_TOPLEVEL_DIRECTORY}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "could not write ${package} again in a fixed order")
  endif()
elseif(package MATCHES "\\.deb$")
  # ar: "!<arch>\n", then per member a 60-byte header (the mode at byte 40,
  # 8 bytes) and its data, padded to an even length.
  set(mode_field "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
  file(WRITE "${mode_field}" "100644  ")
  file(SIZE "${package}" end)
  set(offset 8)
  while(offset LESS end)
    file(READ "${package}" header OFFSET ${offset} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${offset}")
    endif()
    math(EXPR mode_offset "${offset} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_offset} count=8 conv=notrunc status=none
                    INPUT_FILE "${mode_field}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "could not set the mode of an ar member of ${package}")
    endif()
    math(EXPR offset "${offset} + 60 + ${size} + ${size} % 2")
  endwhile()
endif()
